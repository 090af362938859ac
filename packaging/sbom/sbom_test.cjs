// The SBOM writer (packaging/sbom/sbom.cjs) on small fixture manifests (packaging/sbom/fixtures), with
// no build: what each kind of artifact's SBOM says, that the same manifests give the same bytes,
// and the one line that a manifest of another schema, or without a field, stops it with.
//
// usage: node --test packaging/sbom/sbom_test.cjs    (DIGIT_REPORT_NODE_TOOLS: packaging/bin/node-tools's
//        folder, build/tools by default)
'use strict'
const assert = require('node:assert/strict')
const { spawnSync } = require('node:child_process')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const test = require('node:test')

const SCRIPT = path.join(__dirname, 'sbom.cjs')
const FIXTURES = path.join(__dirname, 'fixtures')
const TOOLS = process.env.DIGIT_REPORT_NODE_TOOLS || path.join(__dirname, '..', '..', 'build', 'tools')
const EPOCH = '1700000000'

// The writer runs on the release tools' node packages, which packaging/bin/node-tools installs.
if (!fs.existsSync(path.join(TOOLS, 'node_modules'))) {
  console.error('sbom_test: the release tools\' node packages are not installed in ' + TOOLS +
    ': run packaging/bin/node-tools first')
  process.exit(1)
}

function sbom (args, env = { SOURCE_DATE_EPOCH: EPOCH }) {
  const done = spawnSync(process.execPath, [SCRIPT, ...args], {
    encoding: 'utf8', timeout: 60000, env: { PATH: process.env.PATH, ...env }
  })
  assert.equal(done.error, undefined)
  return done
}

// Writes the SBOMs of the manifests into a new folder; returns it.
function write (manifests, env) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'sbom-test-'))
  const done = sbom(['write', TOOLS, out, ...manifests], env)
  assert.equal(done.status, 0, done.stderr)
  return out
}

function fixture (name) {
  return path.join(FIXTURES, name)
}

function written (manifest, artifact) {
  const out = write([fixture(manifest)])
  return JSON.parse(fs.readFileSync(path.join(out, artifact + '.cdx.json'), 'utf8'))
}

function component (bom, ref) {
  const found = bom.components.find((each) => each['bom-ref'] === ref)
  assert.ok(found, `no component ${ref}`)
  return found
}

const property = (entry, name) => (entry.properties.find((each) => each.name === name) || {}).value
const hashes = (entry) => Object.fromEntries((entry.hashes || []).map((hash) => [hash.alg, hash.content]))
const licence = (entry) => entry.licenses[0].expression
const aggregate = (bom) => bom.compositions[0].aggregate
// The digest that the fixtures' npm integrity strings name: the bytes 0 to 63.
const INTEGRITY = { 'SHA-512': Buffer.from([...Array(64).keys()]).toString('hex') }

test('an archive names its program and each linked package, by what its build recorded', () => {
  const bom = written('linux-aarch64', 'digit-report-1.2.0-linux-aarch64.tar.gz')
  assert.equal(bom.metadata.timestamp, '2023-11-14T22:13:20.000Z')
  assert.deepEqual(hashes(bom.metadata.component), { 'SHA-256': 'a'.repeat(64), 'SHA-512': 'b'.repeat(128) })
  assert.equal(aggregate(bom), 'complete')
  const program = component(bom, 'program')
  assert.deepEqual(hashes(program), { 'SHA-256': 'd'.repeat(64), 'SHA-512': 'e'.repeat(128) })
  assert.equal(property(program, 'bsi:component:filename'), 'digit-report-1.2.0-linux-aarch64/bin/digit-report')
  // One package that gave files to two components is one component, under both licences.
  const libc = component(bom, 'deb:libc6-dev:arm64')
  assert.equal(libc.supplier.name, 'Debian')
  assert.equal(licence(libc), '(LGPL-2.1-or-later) AND (MIT)')
  assert.equal(libc.purl, 'pkg:deb/debian/libc6-dev@2.36-9+deb12u14?arch=arm64&distro=debian-12')
  assert.deepEqual(hashes(libc), { 'SHA-256': 'c'.repeat(64) })
  assert.equal(property(libc, 'digit-report:linked-files'), 'crt1.o, libc.a')
  assert.equal(property(libc, 'digit-report:debian-source'), 'glibc 2.36-9+deb12u14')
  assert.equal(bom.components.length, 3) // the program, libc6-dev and Debian 12
})

test('each Debian release that the Debian packages came from is an operating-system component', () => {
  // The Debian package built on Debian 13: its start files from there, its libraries of Debian 12.
  const { manifest } = planted('deb', 'third-party.json', (found) => {
    found.packages[0].purl = found.packages[0].purl.replace('distro=debian-12', 'distro=debian-13')
    return found
  })
  const out = write([manifest])
  const bom = JSON.parse(fs.readFileSync(path.join(out, 'digit-report_1.2.0_amd64.deb.cdx.json'), 'utf8'))
  const systems = bom.components.filter((each) => each.type === 'operating-system')
  assert.deepEqual(systems.map((each) => [each['bom-ref'], each.name, each.version, each.licenses]),
    [['os:debian-12', 'debian', '12', undefined], ['os:debian-13', 'debian', '13', undefined]])
  // No package depends on a release, and the check takes a release without a licence.
  assert.ok(bom.dependencies.every((each) => !(each.dependsOn || []).some((ref) => ref.startsWith('os:'))))
  assert.equal(sbom(['check', TOOLS, path.join(out, 'digit-report_1.2.0_amd64.deb.cdx.json')]).status, 0)
  // The source and the npm packages' tar hold no Debian package.
  for (const [manifest, artifact] of [['source', 'digit-report-1.2.0.tar.gz'], ['npm.json', 'digit-report-1.2.0-npm.tar']]) {
    assert.ok(!written(manifest, artifact).components.some((each) => each.type === 'operating-system'), manifest)
  }
})

test('the web archive names the page\'s npm packages with their digests', () => {
  const bom = written('web', 'digit-report-1.2.0-web.tar.gz')
  const xterm = component(bom, 'npm:@xterm/xterm')
  assert.deepEqual([xterm.purl, xterm.supplier.name, licence(xterm)],
    ['pkg:npm/%40xterm/xterm@6.0.0', 'the npm registry', 'MIT'])
  assert.deepEqual(hashes(xterm), INTEGRITY)
  assert.equal(property(component(bom, 'program'), 'bsi:component:filename'), 'digit-report-1.2.0-web/digit-report.wasm')
  assert.ok(component(bom, 'deb:wasi-libc:all'))
})

test('the Debian package lists the shared libraries that its Depends names, and is not complete', () => {
  const bom = written('deb', 'digit-report_1.2.0_amd64.deb')
  assert.equal(aggregate(bom), 'incomplete_first_party_only')
  const libc6 = component(bom, 'deb:libc6:amd64')
  const libstdcxx = component(bom, 'deb:libstdc++6:amd64')
  assert.deepEqual([licence(libc6), libc6.purl, property(libc6, 'digit-report:depends')],
    ['LGPL-2.1-or-later', 'pkg:deb/debian/libc6@2.36-9+deb12u14?arch=amd64&distro=debian-12', 'libc6 (>= 2.34)'])
  assert.deepEqual([licence(libstdcxx), libstdcxx.purl],
    ['GPL-3.0-or-later WITH GCC-exception-3.1', 'pkg:deb/debian/libstdc%2B%2B6@12.2.0-14+deb12u1?arch=amd64&distro=debian-12'])
  assert.equal(property(libc6, 'digit-report:linked'), 'dynamically')
  assert.ok(component(bom, 'deb:libc6-dev:amd64'))
})

test('the source archive is the source itself', () => {
  const bom = written('source', 'digit-report-1.2.0.tar.gz')
  assert.deepEqual(bom.components.map((each) => [each['bom-ref'], each.supplier.name]),
    [['source', 'The digit-report authors']])
})

test('the tars name each package they hold, side by side, under its own licence', () => {
  const npm = written('npm.json', 'digit-report-1.2.0-npm.tar')
  assert.equal(licence(npm.metadata.component), 'MIT AND (MIT OR Apache-2.0)')
  assert.deepEqual(npm.components.map((each) => [each['bom-ref'], each.purl, hashes(each), property(each, 'bsi:component:filename')]), [
    ['npm:@xterm/xterm@6.0.0', 'pkg:npm/%40xterm/xterm@6.0.0', INTEGRITY, 'xterm-xterm-6.0.0.tgz'],
    ['npm:ajv@8.17.1', 'pkg:npm/ajv@8.17.1', INTEGRITY, 'ajv-8.17.1.tgz'],
    ['npm:shim@0.4.2', 'pkg:npm/shim@0.4.2', INTEGRITY, 'shim-0.4.2.tgz']])
  // A bundle: the artifact holds each; none uses another.
  assert.deepEqual(npm.dependencies.find((each) => each.ref === 'artifact').dependsOn.length, 3)
  const sysroots = written('sysroots.json', 'digit-report-1.2.0-sysroots.tar')
  const debs = sysroots.components.filter((each) => each.type !== 'operating-system')
  assert.deepEqual(debs.map((each) => [each['bom-ref'], licence(each), hashes(each)['SHA-256']]), [
    ['deb:libc6:arm64', 'LGPL-2.1-or-later', '1'.repeat(64)],
    ['deb:libstdc++6:arm64', 'GPL-3.0-or-later WITH GCC-exception-3.1', '2'.repeat(64)],
    ['deb:linux-libc-dev:arm64', 'GPL-2.0-only WITH Linux-syscall-note', '3'.repeat(64)]])
  assert.ok(component(sysroots, 'os:debian-12'))
  assert.equal(licence(sysroots.metadata.component),
    '(GPL-2.0-only WITH Linux-syscall-note) AND (GPL-3.0-or-later WITH GCC-exception-3.1) AND LGPL-2.1-or-later')
})

test('the same manifests give the same bytes, each SBOM valid', () => {
  const manifests = ['linux-aarch64', 'web', 'deb', 'source', 'npm.json', 'sysroots.json'].map(fixture)
  const first = write(manifests)
  const second = write([...manifests].reverse())
  const names = fs.readdirSync(first).sort()
  assert.equal(names.length, 6)
  assert.deepEqual(fs.readdirSync(second).sort(), names)
  for (const name of names) {
    assert.ok(fs.readFileSync(path.join(first, name)).equals(fs.readFileSync(path.join(second, name))), name)
  }
  const checked = sbom(['check', TOOLS, ...names.map((name) => path.join(first, name))])
  assert.deepEqual([checked.status, checked.stdout], [0, '6 SBOMs are valid CycloneDX 1.6\n'])
})

// A copy of a fixture with one manifest changed, in a new folder.
function planted (name, file, change) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sbom-fixture-'))
  const from = fixture(name)
  const copy = path.join(folder, name)
  if (fs.statSync(from).isDirectory()) fs.cpSync(from, copy, { recursive: true })
  else fs.copyFileSync(from, copy)
  const target = file ? path.join(copy, file) : copy
  fs.writeFileSync(target, JSON.stringify(change(JSON.parse(fs.readFileSync(target, 'utf8')))))
  return { manifest: copy, target }
}

test('a manifest of another schema, or without a field, stops it with one line naming the file and the field', () => {
  const without = (field) => (found) => { delete found[field]; return found }
  const cases = [
    ['linux-aarch64', 'packed.json', (found) => ({ ...found, schema: 1 }), 'is of schema 1, and this tree reads schema 2'],
    ['linux-aarch64', 'packed.json', without('program'), 'has no program'],
    ['linux-aarch64', 'packed.json', (found) => { delete found.artifact.sha512; return found }, 'has no artifact.sha512'],
    ['linux-aarch64', 'build-record.json', without('version'), 'has no version'],
    ['linux-aarch64', 'third-party.json', without('schema'), 'has no schema, and this tree reads schema 2'],
    ['linux-aarch64', 'third-party.json', (found) => { found.packages[0].purl = 5; return found },
      ': packages[libc6-dev].purl: must be string'],
    ['deb', 'build-record.json', (found) => { delete found.shared.libc6.spdx; return found }, 'has no shared.libc6.spdx'],
    ['deb', 'packed.json', (found) => ({ ...found, control: null }), 'has no control.Depends'],
    ['npm.json', null, without('packages'), 'has no packages'],
    ['sysroots.json', null, (found) => ({ ...found, kind: 'debs' }), ': kind: must be equal to one of the allowed values']
  ]
  for (const [name, file, change, said] of cases) {
    const { manifest, target } = planted(name, file, change)
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'sbom-out-'))
    const done = sbom(['write', TOOLS, out, manifest])
    assert.deepEqual([done.status, done.stderr], [1, `sbom.cjs: ${target}${said.startsWith(':') ? '' : ' '}${said}\n`],
      `${name} ${file}: ${said}`)
    assert.deepEqual(fs.readdirSync(out), [])
  }
})

test('what the SBOM cannot name truly stops it: a dependency not recorded, no time', () => {
  const cases = [
    [planted('deb', 'packed.json', (found) => { found.control.Depends += ', libfoo1'; return found }).manifest,
      'the Debian package depends on libfoo1, which its build record does not name']
  ]
  for (const [manifest, said] of cases) {
    const done = sbom(['write', TOOLS, fs.mkdtempSync(path.join(os.tmpdir(), 'sbom-out-')), manifest])
    assert.equal(done.status, 1)
    assert.ok(done.stderr.endsWith(said + '\n'), done.stderr)
  }
  const timeless = sbom(['write', TOOLS, os.tmpdir(), fixture('source')], {})
  assert.deepEqual([timeless.status, timeless.stderr], [1, 'sbom.cjs: SOURCE_DATE_EPOCH is not set to the release\'s time\n'])
})

test('the check names each fault planted in a valid SBOM', () => {
  const out = write([fixture('linux-aarch64')])
  const file = path.join(out, 'digit-report-1.2.0-linux-aarch64.tar.gz.cdx.json')
  const good = JSON.parse(fs.readFileSync(file, 'utf8'))
  const faults = [
    [(bom) => { bom.metadata.component.hashes.pop() }, 'the artifact has no SHA-512'],
    [(bom) => { delete bom.components[0].licenses }, 'has no licence'],
    [(bom) => { bom.components[0].purl = 'deb/debian/libc6' }, 'does not parse'],
    [(bom) => { bom.specVersion = '1.5' }, 'specVersion 1.5, not 1.6']
  ]
  for (const [plant, said] of faults) {
    const bom = structuredClone(good)
    plant(bom)
    fs.writeFileSync(file, JSON.stringify(bom))
    const done = sbom(['check', TOOLS, file])
    assert.equal(done.status, 1, said)
    assert.ok(done.stderr.includes(`${file}: `) && done.stderr.includes(said), done.stderr)
  }
})
