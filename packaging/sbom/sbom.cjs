// Writes and checks the CycloneDX 1.6 SBOMs of a release, with the CycloneDX JavaScript
// library, and their package URLs with packageurl-js.
//
// usage: node packaging/sbom/sbom.cjs write TOOLS OUT MANIFEST...
//        node packaging/sbom/sbom.cjs check TOOLS FILE.cdx.json...
//
// TOOLS is the folder that packaging/bin/node-tools installs the packages into. `write` writes
// OUT/ARTIFACT.cdx.json for each MANIFEST, and checks it as `check` does, from what the
// manifest recorded and nothing else:
// - a build folder, build/<preset>: its build-record.json (written at configure: the version
//   and the kind of package, and for the Debian package the shared libraries installed),
//   third-party.json (at link: every package whose files the program took) and packed.json (at
//   pack: the artifact, the program in it, and the Debian package's Depends), each with its
//   digests;
// - a tar's manifest, written with the tar (release_tools/archives.py): the .debs of the
//   sysroots, or the npm packages' registry tarballs, each as its lock names it.
// The manifests carry each package's URL and licence as the Python tools made them; nothing
// here makes either. Each manifest is held to its JSON Schema (packaging/data/schemas/) with ajv,
// and one that breaks it stops the writer with one line naming the file and the field. The same
// manifests give the same bytes: the time is SOURCE_DATE_EPOCH, and the serial number follows
// from the artifact's digest.
// `check` validates each SBOM against the CycloneDX 1.6 JSON schema, strictly, and holds it to
// what a release's SBOM must say: specVersion 1.6, the artifact's SHA-256 and SHA-512, a licence
// and a version for every component, and package URLs that parse. It names each file and fault,
// and exits 1 if there is any.
'use strict'
const fs = require('node:fs')
const path = require('node:path')
const crypto = require('node:crypto')

const [command, tools, ...files] = process.argv.slice(2)
if (!['write', 'check'].includes(command) || !tools || (command === 'write' && files.length < 2)) {
  console.error('usage: sbom.cjs write TOOLS OUT MANIFEST...  |  sbom.cjs check TOOLS FILE...')
  process.exit(2)
}
const modules = path.join(path.resolve(tools), 'node_modules')
const CDX = require(path.join(modules, '@cyclonedx/cyclonedx-library'))
// The version of the CycloneDX format that is written and checked here, and the library's
// description of that version, which its normalizer follows.
const FORMAT = '1.6'
const formatRules = CDX.Spec.SpecVersionDict[FORMAT]
const { PackageURL } = require(path.join(modules, 'packageurl-js'))
// Who makes digit-report, who supplies what it is built from, and the distribution of the
// Debian packages, as every view of a release names them.
const NAMES = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'data', 'identity.json'), 'utf8'))

// The manifests read here, each with its JSON Schema, which states its version.
const Ajv2020 = require(path.join(modules, 'ajv', 'dist', '2020')).default
// Strict, but a `then` may require what its `if` does not define (a Linux row's own fields),
// and a field may be of two types (an object, or null). Every fault is gathered, and the one
// named is the shallowest, as python3-jsonschema's best_match names it.
const ajv = new Ajv2020({ strict: true, strictRequired: false, allowUnionTypes: true, allErrors: true })
function contract (name) {
  const schema = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'data', 'schemas', name + '.schema.json'), 'utf8'))
  return { version: schema.properties.schema.const, valid: ajv.compile(schema) }
}
const BUILD_RECORD = { file: 'build-record.json', ...contract('build-record') }
const FACTS = { file: 'third-party.json', ...contract('third-party') }
const PACKED = { file: 'packed.json', ...contract('packed') }
const TAR = contract('tar-manifest')

class Fault extends Error {}

// A field's place, as the Python tools name it: keys joined by dots, and an entry of a list by
// its name where it has one.
function place (document, pointer) {
  let shown = ''
  let value = document
  for (const part of pointer.split('/').slice(1).map((key) => key.replace(/~1/g, '/').replace(/~0/g, '~'))) {
    if (Array.isArray(value)) {
      const entry = value[Number(part)]
      shown += `[${(entry && typeof entry === 'object' && (entry.name || entry.package)) || part}]`
    } else {
      shown += (shown ? '.' : '') + part
    }
    value = value[Array.isArray(value) ? Number(part) : part]
  }
  return shown
}

function read (file, { version, valid }) {
  let found
  try {
    found = JSON.parse(fs.readFileSync(file, 'utf8'))
  } catch (error) {
    throw new Fault(`${file} cannot be read: ${error.message}`)
  }
  if (found === null || typeof found !== 'object' || !('schema' in found)) {
    throw new Fault(`${file} has no schema, and this tree reads schema ${version}`)
  }
  if (found.schema !== version) {
    throw new Fault(`${file} is of schema ${JSON.stringify(found.schema)}, and this tree reads schema ${version}`)
  }
  if (!valid(found)) {
    const depth = (error) => error.instancePath.split('/').length
    const [error] = valid.errors.filter((each) => each.keyword !== 'if').sort((a, b) => depth(a) - depth(b))
    const at = place(found, error.instancePath)
    if (error.keyword === 'required') throw new Fault(`${file} has no ${at ? at + '.' : ''}${error.params.missingProperty}`)
    throw new Fault(`${file}: ${at || 'the whole file'}: ${error.message}`)
  }
  return found
}

function timestamp () {
  const epoch = process.env.SOURCE_DATE_EPOCH
  if (!/^[0-9]+$/.test(epoch || '')) throw new Fault('SOURCE_DATE_EPOCH is not set to the release\'s time')
  return Number(epoch)
}

// An npm integrity string ("sha512-BASE64") as CycloneDX's name of its algorithm and the digest.
function fromIntegrity (integrity) {
  const [algorithm, value] = integrity.split(/-(.*)/s)
  return { [algorithm.toUpperCase().replace('SHA', 'SHA-')]: Buffer.from(value, 'base64').toString('hex') }
}

function digests (recorded) {
  return { 'SHA-256': recorded.sha256, 'SHA-512': recorded.sha512 }
}

function debComponent (name, version, architecture, licence, purl, source, properties, sha256) {
  return {
    ref: `deb:${name}:${architecture}`,
    type: 'Library',
    name,
    version,
    licence,
    supplier: NAMES.supplier,
    purl,
    hashes: sha256 ? { 'SHA-256': sha256 } : {},
    properties: [['digit-report:debian-source', source], ...properties]
  }
}

// A JavaScript package that the web page carries, at its lock file's version.
function npmComponent (entry) {
  return {
    ref: 'npm:' + entry.package,
    type: 'Library',
    name: entry.package,
    version: entry.version,
    licence: entry.spdx,
    supplier: entry.supplier,
    purl: entry.purl,
    hashes: fromIntegrity(entry.integrity),
    properties: [['digit-report:carried', 'by the web page, as JavaScript']]
  }
}

// One component for each package that the link took files from, from the facts' entries; one
// package may give files to more than one component.
function linkedComponents (entries) {
  const merged = new Map()
  for (const entry of entries) {
    const key = `${entry.package}\0${entry.architecture}`
    if (!merged.has(key)) merged.set(key, { ...entry, files: [], components: [] })
    const package_ = merged.get(key)
    package_.files.push(...entry.files)
    package_.components.push(entry.component)
    if (package_.spdx !== entry.spdx) package_.spdx = `(${package_.spdx}) AND (${entry.spdx})`
  }
  const all = [...merged.values()]
  return all.filter((entry) => entry.origin === 'npm').map(npmComponent).concat(
    all.filter((entry) => entry.origin !== 'npm').map((entry) => debComponent(
      entry.package, entry.version, entry.architecture, entry.spdx, entry.purl, `${entry.source} ${entry.source_version}`,
      [['digit-report:linked', 'statically'], ['digit-report:component', entry.components.join('; ')],
        ['digit-report:linked-files', [...new Set(entry.files)].sort().join(', ')]],
      entry.deb_sha256)))
}

// The shared libraries that the Debian package's Depends names, at the versions that its build
// recorded as installed.
function dependsComponents (control, shared, file) {
  return control.Depends.split(',').map((part) => part.trim()).filter(Boolean).map((alternative) => {
    const name = (/^[a-z0-9][a-z0-9+.-]*/.exec(alternative) || [alternative])[0]
    const installed = shared[name]
    if (!installed) throw new Fault(`${file}: the Debian package depends on ${name}, which its build record does not name`)
    return debComponent(name, installed.version, control.Architecture, installed.spdx, installed.purl,
      `${installed.source} ${installed.source_version}`,
      [['digit-report:linked', 'dynamically'], ['digit-report:depends', alternative]])
  })
}

// The Debian releases that the Debian packages among the components came from, as their
// package URLs name them (distro=debian-12): one operating-system component each, by which a
// scanner matches those packages against that release's security tracker. A distribution has
// no one licence, and none is given.
function systemsOf (components) {
  const distros = new Set(components.filter((entry) => entry.purl && entry.purl.startsWith('pkg:deb/'))
    .map((entry) => PackageURL.fromString(entry.purl).qualifiers.distro))
  return [...distros].sort().map((distro) => {
    const [name, version] = distro.split(/-(.*)/s)
    return {
      ref: `os:${distro}`,
      type: 'OperatingSystem',
      name,
      version,
      supplier: NAMES.supplier,
      properties: [['digit-report:holds', 'the Debian packages whose package URLs name ' + distro]]
    }
  })
}

function artifactOf (recorded, version, licence, properties = []) {
  return {
    type: 'File',
    name: NAMES.project,
    version,
    hashes: digests(recorded),
    licence,
    properties: [['bsi:component:filename', recorded.name], ['bsi:component:archive', 'archive'], ...properties]
  }
}

// The SBOM of the artifact that a build folder wrote, from its three manifests.
function describeBuild (folder) {
  const record = read(path.join(folder, BUILD_RECORD.file), BUILD_RECORD)
  const packedFile = path.join(folder, PACKED.file)
  const packed = read(packedFile, PACKED)
  const description = {
    creator: NAMES.creator,
    timestamp: timestamp(),
    artifact: artifactOf(packed.artifact, record.version, 'MIT'),
    complete: true
  }
  if (record.package === 'SOURCE') { // the source archive: the source itself
    description.components = [{
      ref: 'source',
      type: 'Application',
      name: NAMES.project,
      version: record.version,
      licence: 'MIT',
      supplier: NAMES.creator,
      properties: [['digit-report:form', 'source: every file of the release\'s commit']]
    }]
    return description
  }
  if (!packed.program) throw new Fault(`${packedFile} has no program.path`)
  const components = [{
    ref: 'program',
    type: 'Application',
    name: NAMES.project,
    version: record.version,
    licence: 'MIT',
    supplier: NAMES.creator,
    hashes: digests(packed.program),
    properties: [['bsi:component:filename', packed.program.path], ['bsi:component:executable', 'executable']]
  }]
  if (record.package === 'DEB') {
    if (!packed.control) throw new Fault(`${packedFile} has no control.Depends`)
    components.push(...dependsComponents(packed.control, record.shared, packedFile))
    // The shared libraries' own dependencies are not listed.
    description.complete = false
  }
  const facts = read(path.join(folder, FACTS.file), FACTS)
  components.push(...linkedComponents(facts.packages))
  description.components = components
  return description
}

// The SBOM of a tar that the release carries for its rebuild: the packages it holds, side by
// side, of which it uses none.
function describeTar (file) {
  const manifest = read(file, TAR)
  let components, holds
  if (manifest.kind === 'npm') {
    holds = 'the registry tarballs of the npm packages that the builds install'
    components = manifest.packages.map((held) => ({
      ref: `npm:${held.package}@${held.version}`,
      type: 'Library',
      name: held.package,
      version: held.version,
      licence: held.licence,
      supplier: NAMES.npm_supplier,
      purl: held.purl,
      hashes: fromIntegrity(held.integrity),
      properties: [['bsi:component:filename', held.file]]
    }))
  } else if (manifest.kind === 'sysroots') {
    holds = 'the Debian packages that the Linux archives\' sysroots were made from'
    components = manifest.packages.map((held) => debComponent(
      held.package, held.version, held.architecture, held.spdx, held.purl,
      `${held.source} ${held.source_version}`, [['bsi:component:filename', held.file]], held.sha256))
  } else {
    throw new Fault(`${file} is of the kind ${JSON.stringify(manifest.kind)}, neither npm nor sysroots`)
  }
  const licences = [...new Set(components.map((component) => component.licence))].sort()
  const licence = licences.map((each) => (each.includes(' ') ? `(${each})` : each)).join(' AND ')
  return {
    creator: NAMES.creator,
    timestamp: timestamp(),
    artifact: artifactOf(manifest.artifact, manifest.version, licence, [['digit-report:holds', holds]]),
    complete: true,
    bundle: true,
    components
  }
}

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
  const systems = systemsOf(description.components)
  for (const entry of [...description.components, ...systems]) {
    // The package URL is in packageurl-js's canonical form, which release_tools/purl.py
    // writes for the provenance too; it must read back the same.
    const purl = entry.purl && PackageURL.fromString(entry.purl)
    if (purl && purl.toString() !== entry.purl) {
      throw new Error(`${entry.name}: the package URL ${entry.purl} is not in the canonical form ${purl.toString()}`)
    }
    const component = new CDX.Models.Component(CDX.Enums.ComponentType[entry.type], entry.name, {
      bomRef: entry.ref,
      version: entry.version,
      licenses: entry.licence ? licences(entry.licence) : undefined,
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
    assemblies: ['artifact', ...[...description.components, ...systems].map((entry) => entry.ref)].sort()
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
    // Every component has a licence but an operating system, a distribution of many.
    if (!(component.licenses || []).length && component.type !== 'operating-system') faults.push(`${name} has no licence`)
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
    const [out, ...manifests] = files
    for (const manifest of manifests) {
      const description = fs.statSync(manifest).isDirectory() ? describeBuild(manifest) : describeTar(manifest)
      const target = path.join(out, description.artifact.properties[0][1] + '.cdx.json')
      fs.writeFileSync(target + '.partial', write(description))
      const faults = await check(target + '.partial')
      if (faults.length) throw new Fault(faults.join('\n'))
      fs.renameSync(target + '.partial', target)
    }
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
