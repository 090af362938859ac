// Writes and checks CycloneDX 1.6 SBOMs with the CycloneDX JavaScript library, and reads their
// package URLs with packageurl-js.
//
// usage: node packaging/sbom.cjs write TOOLS < DESCRIPTION.json > ARTIFACT.cdx.json
//        node packaging/sbom.cjs check TOOLS FILE.cdx.json...
//
// TOOLS is the folder that packaging/node-tools installs the packages into. `write` takes the
// description that packaging/sbom.py gathers for one artifact (the artifact, the program in
// it, the components, and whether that list is complete) and writes its SBOM, the same bytes
// for the same description. `check` validates each SBOM against the CycloneDX 1.6 JSON schema,
// strictly, and holds it to what a release's SBOM must say: specVersion 1.6, the artifact's
// SHA-256 and SHA-512, a licence and a version for every component, and package URLs that
// parse. It names each file and fault, and exits 1 if there is any.
'use strict'
const path = require('node:path')
const crypto = require('node:crypto')

const [command, tools, ...files] = process.argv.slice(2)
if (!['write', 'check'].includes(command) || !tools) {
  console.error('usage: sbom.cjs write TOOLS <DESCRIPTION  |  sbom.cjs check TOOLS FILE...')
  process.exit(2)
}
const modules = path.join(path.resolve(tools), 'node_modules')
const CDX = require(path.join(modules, '@cyclonedx/cyclonedx-library'))
// The version of the CycloneDX format that is written and checked here, and the library's
// description of that version, which its normalizer follows.
const FORMAT = '1.6'
const formatRules = CDX.Spec.SpecVersionDict[FORMAT]
const { PackageURL } = require(path.join(modules, 'packageurl-js'))

function licences (expression) {
  const repository = new CDX.Models.LicenseRepository()
  repository.add(new CDX.Models.LicenseExpression(expression))
  return repository
}

function properties (pairs) {
  return new CDX.Models.PropertyRepository(
    pairs.map(([name, value]) => new CDX.Models.Property(name, value)))
}

function hashes (digests) {
  const dictionary = new CDX.Models.HashDictionary()
  for (const [algorithm, value] of Object.entries(digests)) dictionary.set(algorithm, value)
  return dictionary
}

// A serial number that is the same for the same artifact: a name-based UUID of its digest.
function serialNumber (digest) {
  const bytes = crypto.createHash('sha256').update('digit-report SBOM ' + digest).digest()
  bytes[6] = (bytes[6] & 0x0f) | 0x50
  bytes[8] = (bytes[8] & 0x3f) | 0x80
  const hex = bytes.subarray(0, 16).toString('hex')
  return `urn:uuid:${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

function write (description) {
  const creator = new CDX.Models.OrganizationalEntity({ name: description.creator })
  const artifact = description.artifact
  const top = new CDX.Models.Component(CDX.Enums.ComponentType[artifact.type], artifact.name, {
    bomRef: 'artifact',
    version: artifact.version,
    hashes: hashes(artifact.hashes),
    licenses: licences(artifact.licence),
    supplier: creator,
    properties: properties(artifact.properties)
  })
  const bom = new CDX.Models.Bom({ serialNumber: serialNumber(artifact.hashes['SHA-256']) })
  bom.metadata.timestamp = new Date(description.timestamp * 1000)
  bom.metadata.component = top
  bom.metadata.manufacture = creator
  bom.metadata.supplier = creator
  const refs = {}
  for (const entry of description.components) {
    // The package URL comes made (release_tools/purl.py), the provenance's form too; it must
    // be the one that packageurl-js reads and writes back the same.
    const purl = entry.purl && PackageURL.fromString(entry.purl)
    if (purl && purl.toString() !== entry.purl) {
      throw new Error(`${entry.name}: the package URL ${entry.purl} is not in the canonical form ${purl.toString()}`)
    }
    const component = new CDX.Models.Component(CDX.Enums.ComponentType[entry.type], entry.name, {
      bomRef: entry.ref,
      version: entry.version,
      licenses: licences(entry.licence),
      supplier: new CDX.Models.OrganizationalEntity({ name: entry.supplier }),
      purl,
      hashes: hashes(entry.hashes || {}),
      properties: properties(entry.properties || [])
    })
    refs[entry.ref] = component
    bom.components.add(component)
  }
  // The artifact holds the first component, which uses every other; a bundle (the npm tar)
  // holds each component side by side.
  const [first, ...rest] = description.components.map((entry) => refs[entry.ref])
  if (description.bundle) {
    for (const component of [first, ...rest].filter(Boolean)) top.dependencies.add(component.bomRef)
  } else if (first) {
    top.dependencies.add(first.bomRef)
    for (const component of rest) first.dependencies.add(component.bomRef)
  }
  const normalizer = new CDX.Serialize.JSON.Normalize.Factory(formatRules).makeForBom()
  const normalized = normalizer.normalize(bom, { sortLists: true })
  normalized.compositions = [{
    aggregate: description.complete ? 'complete' : 'incomplete_first_party_only',
    assemblies: ['artifact', ...description.components.map((entry) => entry.ref)].sort()
  }]
  return JSON.stringify(normalized, null, 2) + '\n'
}

async function check (file) {
  const fs = require('node:fs')
  const faults = []
  const text = fs.readFileSync(file, 'utf8')
  const validator = new CDX.Validation.JsonStrictValidator(FORMAT)
  const invalid = await validator.validate(text)
  if (invalid !== null) faults.push(`not valid CycloneDX ${FORMAT}: ` + JSON.stringify(invalid))
  const bom = JSON.parse(text)
  if (bom.specVersion !== FORMAT) faults.push(`specVersion ${bom.specVersion}, not ${FORMAT}`)
  const top = (bom.metadata || {}).component || {}
  const algorithms = (top.hashes || []).map((hash) => hash.alg)
  for (const algorithm of ['SHA-256', 'SHA-512']) {
    if (!algorithms.includes(algorithm)) faults.push(`the artifact has no ${algorithm}`)
  }
  for (const component of [top, ...(bom.components || [])]) {
    const name = component.name || '(no name)'
    if (!component.version) faults.push(`${name} has no version`)
    if (!(component.licenses || []).length) faults.push(`${name} has no licence`)
    if (component.purl !== undefined) {
      try {
        PackageURL.fromString(component.purl)
      } catch (error) {
        faults.push(`${name}: its package URL ${component.purl} does not parse: ${error.message}`)
      }
    }
  }
  return faults.map((fault) => `${file}: ${fault}`)
}

async function main () {
  if (command === 'write') {
    const chunks = []
    for await (const chunk of process.stdin) chunks.push(chunk)
    process.stdout.write(write(JSON.parse(Buffer.concat(chunks).toString('utf8'))))
    return
  }
  let faults = []
  for (const file of files) faults = faults.concat(await check(file))
  for (const fault of faults) console.error(fault)
  if (faults.length) process.exit(1)
  console.log(`${files.length} SBOMs are valid CycloneDX ${FORMAT}`)
}

main().catch((error) => {
  console.error(`sbom.cjs: ${error.message}`)
  process.exit(1)
})
