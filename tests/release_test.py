"""packaging/bin/release, gathering the artifacts that the release workflows have written: the
folder it makes, with the source of each GNU C Library that the archives carry; its SHA256SUMS
as sha256sum checks it; and its signature, made with a throwaway key in a keyring of its own,
as gpg verifies it and as a changed byte breaks it. The key is published as a maintainer
publishes one, in a commit that adds it to packaging/release-keys.asc, in a clone of the
tree; and the release refuses, before it does anything, a key that is not published and a
tree that differs from its commit.

Run after the workflows of every artifact: `/usr/bin/python3 -m pytest tests/release_test.py`. The
artifacts and their platforms are the ones that the presets name (packaging/bin/presets.py).
"""

import base64
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRESETS = os.path.join(ROOT, "packaging", "bin", "presets.py")
DEADLINE = 300


def _run(*command, **options):
    return subprocess.run(command, capture_output=True, timeout=DEADLINE, check=False, **options)


def _presets():
    """The release's presets, and each one's artifact as its build wrote it."""
    listed = _run("/usr/bin/python3", PRESETS, "release")
    assert listed.returncode == 0, listed.stderr.decode()
    return listed.stdout.decode().split()


def _version():
    """The version that the builds recorded (the source archive's build, for one)."""
    with open(os.path.join(ROOT, "build", "source", "build-record.json"), encoding="utf-8") as file:
        return json.load(file)["version"]


def _sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def _unreleased(version):
    """Whether the version is that of a tree with unreleased work, X.Y.Z+dev."""
    return version.endswith("+dev")


class release_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.keyring = os.path.join(cls.work.name, "keyring")
        os.mkdir(cls.keyring, 0o700)
        cls.gpg_env = dict(os.environ, GNUPGHOME=cls.keyring)
        made = _run("gpg", "--batch", "--passphrase", "", "--quick-generate-key",
                    "digit-report releases <releases@digit-report.invalid>",
                    "ed25519", "sign", "1d", env=cls.gpg_env)
        assert made.returncode == 0, made.stderr.decode()
        listed = _run("gpg", "--batch", "--with-colons", "--list-secret-keys", env=cls.gpg_env)
        cls.key = re.search(r"^fpr:+([0-9A-F]+):", listed.stdout.decode(), re.M)[1]
        # A clone whose last commit publishes the key, with the artifacts built here.
        cls.clone = os.path.join(cls.work.name, "clone")
        cloned = _run("git", "clone", "--quiet", "--no-hardlinks", ROOT, cls.clone)
        assert cloned.returncode == 0, cloned.stderr.decode()
        public = _run("gpg", "--batch", "--armor", "--export", cls.key, env=cls.gpg_env).stdout
        with open(os.path.join(cls.clone, "packaging", "release-keys.asc"), "ab") as keys:
            keys.write(b"\n" + public)
        committed = _run("git", "-C", cls.clone, "-c", "user.name=digit-report",
                         "-c", "user.email=releases@digit-report.invalid", "commit", "--quiet",
                         "-m", "Publish the release test's key", "--", "packaging/release-keys.asc")
        assert committed.returncode == 0, committed.stderr.decode()
        # And one that publishes no key, as this tree's own keys file may.
        cls.bare = os.path.join(cls.work.name, "unpublished")
        cloned = _run("git", "clone", "--quiet", "--no-hardlinks", cls.clone, cls.bare)
        assert cloned.returncode == 0, cloned.stderr.decode()
        _run("git", "-C", cls.bare, "reset", "--quiet", "--hard", "HEAD~1")
        for tree in (cls.clone, cls.bare):
            os.symlink(os.path.join(ROOT, "build"), os.path.join(tree, "build"))
        cls.version = _version()
        # Between releases, main's version is X.Y.Z+dev, and what the release makes of it is a
        # snapshot, in a folder of its own; it is signed and checked as a release is.
        cls.kind = ["--snapshot"] if _unreleased(cls.version) else []
        cls.out = os.path.join(ROOT, "build", ("snapshot-" if cls.kind else "release-") + cls.version)
        # The signed release, kept apart for the tests that read it.
        cls.signing = _run(os.path.join(cls.clone, "packaging", "bin", "release"), "--no-build", *cls.kind,
                           "--sign", cls.key, env=cls.gpg_env)
        assert cls.signing.returncode == 0, cls.signing.stderr.decode()
        cls.signed = os.path.join(cls.work.name, "signed")
        shutil.copytree(cls.out, cls.signed)
        # The static Linux archives, whichever machines the presets build them for.
        cls.linux = sorted(name for name in os.listdir(cls.signed) if re.fullmatch(
            r"digit-report-%s-linux-.+\.tar\.gz" % re.escape(cls.version), name))
        assert cls.linux, "the release holds no Linux archive"
        tools = _run(os.path.join(ROOT, "packaging", "bin", "node-tools"))
        assert tools.returncode == 0, tools.stderr.decode()
        cls.tools = tools.stdout.decode().strip()

    @classmethod
    def tearDownClass(cls):
        _run("gpgconf", "--kill", "all", env=cls.gpg_env)
        cls.work.cleanup()

    def _release(self, tree, *args):
        return _run(os.path.join(tree, "packaging", "bin", "release"), "--no-build", *self.kind, *args,
                    env=self.gpg_env)

    def _released(self, *args):
        done = self._release(self.clone, *args)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def _verify(self, folder, *options):
        return _run(os.path.join(self.clone, "packaging", "bin", "verify-release"), folder, *options)

    def _check_sboms(self, *files):
        return _run("node", os.path.join(ROOT, "packaging", "sbom", "sbom.cjs"), "check", self.tools,
                    *files)

    def test_signed_release(self):
        said = self.signing.stdout.decode()
        self.assertIn("signed by " + self.key, said)
        if self.kind:  # a snapshot says so, and gives no tag to make
            self.assertIn("is a snapshot of unreleased work (%s), not a release" % self.version, said)
            self.assertNotIn("git tag", said)
        else:
            self.assertIn("tag its commit: git tag -s -u %s v%s " % (self.key, self.version), said)
        self.out = self.signed
        # One artifact of each release preset, as its own workflow wrote it and its package
        # test checked its name.
        presets = _presets()
        self.assertLessEqual({"deb", "source"}, set(presets))
        artifacts = []
        for preset in presets:  # each as its build recorded it, and there
            with open(os.path.join(ROOT, "build", preset, "build-record.json"), encoding="utf-8") as file:
                made = json.load(file)
            self.assertEqual((made["preset"], made["version"]), (preset, self.version))
            # The file that CPack wrote, as its pack recorded it, by name and SHA-256.
            with open(os.path.join(ROOT, "build", preset, "packed.json"), encoding="utf-8") as file:
                packed = json.load(file)
            written = packed["artifact"]
            self.assertEqual(_sha256(os.path.join(ROOT, "build", preset, written["name"])), written["sha256"])
            artifacts.append(written["name"])
        provenance = "digit-report-%s.intoto.jsonl" % self.version
        sysroots = "digit-report-%s-sysroots.tar" % self.version
        npm_packages = "digit-report-%s-npm.tar" % self.version
        self.assertEqual(sorted(os.listdir(self.out)), sorted(
            artifacts + [a + ".sha256" for a in artifacts] + [a + ".cdx.json" for a in artifacts]
            + [provenance, sysroots, sysroots + ".cdx.json", npm_packages, npm_packages + ".cdx.json",
               "SHA256SUMS", "SHA256SUMS.asc", "sources"]))
        # The npm packages: the registry tarball of each one that a lock installs, by the
        # integrity that the lock names; the optional ones, which no install takes, left out.
        wanted = {}
        for lock_file in ("packaging/tools/package-lock.json", "web/package-lock.json", ".ci/eslint/package-lock.json"):
            with open(os.path.join(ROOT, lock_file), encoding="utf-8") as file:
                for where, entry in json.load(file)["packages"].items():
                    if where and not entry.get("optional"):
                        wanted[entry["integrity"]] = where
        with tarfile.open(os.path.join(self.out, npm_packages)) as archive:
            held = set()
            for member in archive.getmembers():
                algorithm, digest = "sha512", hashlib.sha512(archive.extractfile(member).read()).digest()
                held.add("%s-%s" % (algorithm, base64.b64encode(digest).decode()))
        self.assertEqual(held, set(wanted), [wanted.get(i, i) for i in held ^ set(wanted)])
        # Its SBOM names each of them, by the same integrity, and the tar by its SHA-256, which
        # the provenance covers too.
        with open(os.path.join(self.out, npm_packages + ".cdx.json"), encoding="utf-8") as file:
            bom = json.load(file)
        named = {"sha512-" + base64.b64encode(bytes.fromhex(h["content"])).decode()
                 for c in bom["components"] for h in c.get("hashes", []) if h["alg"] == "SHA-512"}
        self.assertEqual(named, set(wanted))
        self.assertIn({"alg": "SHA-256", "content": _sha256(os.path.join(self.out, npm_packages))},
                      bom["metadata"]["component"]["hashes"])
        # The sysroots' .debs: each one that the lock names for an architecture that a
        # released archive links, by its SHA-256.
        # The lock names them by Debian release: each architecture's of its platform's release.
        with open(os.path.join(ROOT, "packaging", "data", "sysroot.lock.json"), encoding="utf-8") as file:
            lock = json.load(file)
        with open(os.path.join(ROOT, "packaging", "data", "platforms.json"), encoding="utf-8") as file:
            release_of = {row["debian_arch"]: row["debian"] for row in json.load(file)["platforms"]
                          if row["kind"] == "linux" and row["sysroot"]}
        with tarfile.open(os.path.join(self.out, sysroots)) as archive:
            held = {os.path.basename(m.name): hashlib.sha256(archive.extractfile(m).read()).hexdigest()
                    for m in archive.getmembers()}
        arches = {deb.rsplit("_", 1)[1][: -len(".deb")] for deb in held} - {"all"}
        self.assertEqual(arches, set(release_of))
        for arch in arches:
            for name, entry in lock[release_of[arch]][arch].items():
                self.assertEqual(held.get(entry["deb"]), entry["sha256"], (arch, name))
        # Its SBOM names each of them by the same SHA-256, and the tar by its own.
        with open(os.path.join(self.out, sysroots + ".cdx.json"), encoding="utf-8") as file:
            bom = json.load(file)
        named = {}
        for component in (c for c in bom["components"] if c["type"] == "library"):
            filename = [p["value"] for p in component["properties"] if p["name"] == "bsi:component:filename"]
            named[filename[0]] = {h["alg"]: h["content"] for h in component["hashes"]}["SHA-256"]
        self.assertEqual(named, held)
        # And the Debian releases that they came from, by which a scanner matches them.
        self.assertLessEqual({("operating-system", "debian", release) for release in release_of.values()},
                             {(c["type"], c["name"], c.get("version")) for c in bom["components"]})
        self.assertIn({"alg": "SHA-256", "content": _sha256(os.path.join(self.out, sysroots))},
                      bom["metadata"]["component"]["hashes"])
        # The complete source of each C library: the .dsc that the lock names, by its SHA-256,
        # and every file that it lists, of every release: the sysroots' and the build
        # environments' (whose start files the Debian package links).
        locked_sources = {pin: entry for section in lock.values() for pin, entry in section["sources"].items()}
        sources = sorted(os.listdir(os.path.join(self.out, "sources")))
        dscs = [name for name in sources if name.endswith(".dsc")]
        self.assertEqual(sorted(dscs), sorted(entry["dsc"] for entry in locked_sources.values()))
        for entry in locked_sources.values():
            with open(os.path.join(self.out, "sources", entry["dsc"]), "rb") as file:
                self.assertEqual(hashlib.sha256(file.read()).hexdigest(), entry["sha256"], entry["dsc"])
        for dsc in dscs:
            with open(os.path.join(self.out, "sources", dsc), encoding="utf-8") as file:
                listed_files = re.search(r"^Files:\n((?: .*\n)+)", file.read(), re.M)[1]
            self.assertLessEqual({line.split()[2] for line in listed_files.splitlines()},
                                 set(sources))
        with open(os.path.join(self.out, "SHA256SUMS"), encoding="utf-8") as sums:
            self.assertEqual(sorted(line.split("  ", 1)[1] for line in sums.read().splitlines()),
                             sorted(artifacts + [a + ".sha256" for a in artifacts] + [a + ".cdx.json" for a in artifacts]
                                    + [provenance, sysroots, sysroots + ".cdx.json", npm_packages,
                                       npm_packages + ".cdx.json"]
                                    + ["sources/" + name for name in sources]))
        checked = _run("sha256sum", "-c", "SHA256SUMS", cwd=self.out)
        self.assertEqual(checked.returncode, 0, checked.stdout.decode())
        verified = _run("gpg", "--batch", "--verify", "SHA256SUMS.asc", "SHA256SUMS",
                        cwd=self.out, env=self.gpg_env)
        self.assertEqual(verified.returncode, 0, verified.stderr.decode())

        with tempfile.TemporaryDirectory() as place:
            for name in ("SHA256SUMS", "SHA256SUMS.asc"):
                shutil.copy(os.path.join(self.out, name), place)
            with open(os.path.join(place, "SHA256SUMS"), "r+b") as sums:
                first = sums.read(1)
                sums.seek(0)
                sums.write(b"0" if first != b"0" else b"1")
            tampered = _run("gpg", "--batch", "--verify", "SHA256SUMS.asc", "SHA256SUMS",
                            cwd=place, env=self.gpg_env)
            self.assertNotEqual(tampered.returncode, 0)
            self.assertIn(b"BAD signature", tampered.stderr)

    def test_sboms_are_valid_and_each_planted_fault_is_caught(self):
        sboms = sorted(glob.glob(os.path.join(self.signed, "*.cdx.json")))
        self.assertGreater(len(sboms), 10)
        checked = self._check_sboms(*sboms)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode()[-3000:])
        with open(os.path.join(self.signed, self.linux[0] + ".cdx.json"), encoding="utf-8") as file:
            good = json.load(file)

        def no_hash(bom):
            bom["metadata"]["component"]["hashes"] = [
                h for h in bom["metadata"]["component"]["hashes"] if h["alg"] != "SHA-512"]

        def bad_purl(bom):
            bom["components"][-1]["purl"] = "deb/debian/libc6-dev@2.36"

        def old_schema(bom):
            bom["specVersion"] = "1.5"

        for plant, said in ((no_hash, "the artifact has no SHA-512"),
                            (bad_purl, "does not parse"), (old_schema, "specVersion 1.5")):
            with self.subTest(plant.__name__), tempfile.TemporaryDirectory() as place:
                bom = json.loads(json.dumps(good))
                plant(bom)
                path = os.path.join(place, "planted.cdx.json")
                with open(path, "w", encoding="utf-8") as file:
                    json.dump(bom, file)
                checked = self._check_sboms(path)
                self.assertEqual(checked.returncode, 1)
                self.assertIn(said, checked.stderr.decode())
                self.assertIn("planted.cdx.json", checked.stderr.decode())

    def test_each_linux_archives_sbom_and_notices_name_the_same_packages(self):
        for name in self.linux:
            with self.subTest(name):
                with tarfile.open(os.path.join(self.signed, name)) as archive:
                    top = name[: -len(".tar.gz")]
                    notices = archive.extractfile(top + "/THIRD-PARTY-NOTICES.txt").read()
                    program = archive.extractfile(top + "/bin/digit-report").read()
                named = set(re.findall(r"^  Debian package: (\S+) (\S+) \((\S+)\)$", notices.decode(), re.M))
                with open(os.path.join(self.signed, name + ".cdx.json"), encoding="utf-8") as file:
                    bom = json.load(file)
                listed = {(c["name"], c["version"], re.search(r"arch=([^&]+)", c["purl"])[1])
                          for c in bom["components"] if c["type"] == "library"}
                self.assertNotEqual(named, set())
                self.assertEqual(listed, named)
                self.assertEqual({c["supplier"]["name"] for c in bom["components"] if c["type"] == "library"},
                                 {"Debian"})
                (own,) = [c for c in bom["components"] if c["bom-ref"] == "program"]
                self.assertIn({"alg": "SHA-256", "content": hashlib.sha256(program).hexdigest()},
                              own["hashes"])

    def test_each_build_record_names_the_packages_of_its_build_environment(self):
        # Every package installed where the build ran, the toolchain's at the versions that
        # the record gives them.
        for preset in _presets():
            with self.subTest(preset), open(os.path.join(ROOT, "build", preset, "build-record.json"),
                                            encoding="utf-8") as file:
                made = json.load(file)
            self.assertIn("dpkg:amd64", made["environment"])
            self.assertNotEqual(made["toolchain"], [])
            for used in made["toolchain"]:
                named = "%s:%s" % (used["package"], used["architecture"])
                self.assertEqual(made["environment"].get(named), used["version"], named)

    def test_the_provenance_names_exactly_the_locks_debs_and_runtimes(self):
        with open(os.path.join(self.signed, "digit-report-%s.intoto.jsonl" % self.version), encoding="utf-8") as file:
            dependencies = json.loads(file.readline())["predicate"]["buildDefinition"]["resolvedDependencies"]
        with open(os.path.join(ROOT, "packaging", "data", "sysroot.lock.json"), encoding="utf-8") as file:
            lock = json.load(file)
        with open(os.path.join(ROOT, "packaging", "data", "platforms.json"), encoding="utf-8") as file:
            rows = json.load(file)["platforms"]
        # Each released archive's sysroot, from its platform's Debian release, as the lock's
        # section of that release names it; the machine's own architecture of a release whose
        # environment alone it is locked for is no sysroot of the release.
        named = {(d["uri"].split("/")[2].split("@")[0], d["annotations"]["architecture"], d["annotations"]["version"],
                  d["digest"]["sha256"], re.search(r"[?&]distro=([^&]+)", d["uri"])[1]) for d in dependencies
                 if d.get("annotations", {}).get("kind") == "sysroot"}
        # A package of every architecture (Debian 13's linux-libc-dev) is named once, as such.
        locked = {(re.sub("[+]", "%2B", name), "all" if entry["deb"].endswith("_all.deb") else row["debian_arch"],
                   entry["version"], entry["sha256"], "debian-" + row["debian"])
                  for row in rows if row["kind"] == "linux" and row["released"] and row["sysroot"]
                  for name, entry in lock[row["debian"]][row["debian_arch"]].items()}
        self.assertEqual(named, locked)
        # The runtimes that the Windows program and the WebAssembly module carry, at the lock's
        # versions, as the links recorded them.
        toolchain = {d["name"]: d["annotations"]["version"] for d in dependencies
                     if d.get("annotations", {}).get("kind") == "toolchain"}
        installed = {name: entry for section in lock.values() for name, entry in section.get("installed", {}).items()}
        carried = {name: toolchain.get(name) for name in installed if name in toolchain}
        self.assertNotEqual(carried, {})
        self.assertEqual(carried, {name: installed[name]["version"] for name in carried})
        # The toolchain of each Debian release that artifacts were built on, apart: cmake of each.
        compilers = {re.search(r"[?&]distro=([^&]+)", d["uri"])[1] for d in dependencies
                     if d.get("annotations", {}).get("kind") == "toolchain" and d["name"] == "cmake"}
        self.assertEqual(compilers, {"debian-" + row["debian"] for row in rows})

    def test_the_web_page_runs_the_wasm32_wasi_module_byte_for_byte(self):
        modules = []
        for suffix in ("web", "wasm32-wasi"):
            name = "digit-report-%s-%s" % (self.version, suffix)
            with tarfile.open(os.path.join(self.signed, name + ".tar.gz")) as archive:
                modules.append(archive.extractfile(name + "/digit-report.wasm").read())
        self.assertGreater(len(modules[0]), 1000)
        self.assertEqual(modules[0], modules[1])
        with open(os.path.join(self.signed, "digit-report-%s-web.tar.gz.cdx.json" % self.version),
                  encoding="utf-8") as file:
            bom = json.load(file)
        # The page's own packages, at the versions of its lock file.
        with open(os.path.join(ROOT, "web", "package-lock.json"), encoding="utf-8") as file:
            lock = json.load(file)["packages"]
        scripts = sorted((c["name"], c["version"]) for c in bom["components"]
                         if c.get("purl", "").startswith("pkg:npm/"))
        self.assertEqual(scripts, sorted((path.rsplit("node_modules/", 1)[1], entry["version"])
                                         for path, entry in lock.items() if path))

    def test_verify_release_passes_the_release_and_names_a_changed_file(self):
        verified = self._verify(self.signed)
        self.assertEqual(verified.returncode, 0, verified.stdout.decode())
        self.assertIn(b"signed by the published key " + self.key.encode(), verified.stdout)
        with tempfile.TemporaryDirectory() as place:
            changed = os.path.join(place, "release")
            shutil.copytree(self.signed, changed)
            artifact = os.path.join(changed, self.linux[-1])
            with open(artifact, "r+b") as file:
                file.seek(100)
                byte = file.read(1)
                file.seek(100)
                file.write(bytes([byte[0] ^ 1]))
            refused = self._verify(changed)
            self.assertEqual(refused.returncode, 1)
            self.assertIn(self.linux[-1].encode() + b": its SHA-256",
                          refused.stdout)
            os.unlink(os.path.join(changed, "SHA256SUMS.asc"))
            shutil.copy(os.path.join(self.signed, os.path.basename(artifact)), artifact)
            unsigned = self._verify(changed)
            self.assertEqual(unsigned.returncode, 1)
            self.assertIn(b"the release is not signed", unsigned.stdout)
            self.assertEqual(self._verify(changed, "--unsigned").returncode, 0)

    def test_unsigned_release_says_so(self):
        said = self._released()
        self.assertIn("is unsigned", said)
        self.assertNotIn("SHA256SUMS.asc", os.listdir(self.out))
        self.assertIn("SHA256SUMS", os.listdir(self.out))

    def test_refuses_an_unpublished_key_a_key_of_another_name_and_a_changed_tree_before_anything(self):
        shutil.rmtree(self.out, ignore_errors=True)
        unpublished = self._release(self.bare, "--sign", self.key)
        self.assertNotEqual(unpublished.returncode, 0)
        self.assertIn(b"is not published in packaging/release-keys.asc", unpublished.stderr)
        made = _run("gpg", "--batch", "--passphrase", "", "--quick-generate-key",
                    "another name <another@digit-report.invalid>", "ed25519", "sign", "1d", env=self.gpg_env)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        misnamed = self._release(self.clone, "--sign", "another@digit-report.invalid")
        self.assertNotEqual(misnamed.returncode, 0)
        self.assertIn(b'has no user ID "digit-report releases"', misnamed.stderr)
        readme = os.path.join(self.clone, "README.md")
        with open(readme, "a", encoding="utf-8") as file:
            file.write("\nA change that no commit holds.\n")
        try:
            changed = self._release(self.clone, "--sign", self.key)
        finally:
            _run("git", "-C", self.clone, "checkout", "--quiet", "--", "README.md")
        self.assertNotEqual(changed.returncode, 0)
        self.assertIn(b"tracked files differ from the commit", changed.stderr)
        self.assertFalse(os.path.exists(self.out))

    def _offline(self):
        """unshare -n, where this machine lets the test take the network away."""
        if _run("unshare", "-n", "true").returncode != 0:
            self.skipTest("unshare -n is not permitted here (CI runs as root)")
        return ["unshare", "-n"]

    def _carried(self, place, name):
        """A tar that the signed release carries, unpacked into PLACE; the folder of its files."""
        tar = os.path.join(self.signed, "digit-report-%s-%s.tar" % (self.version, name))
        with tarfile.open(tar) as archive:
            archive.extractall(place)
        return os.path.join(place, os.path.basename(tar)[: -len(".tar")])

    def test_the_release_is_gathered_again_from_its_own_files_with_no_network(self):
        offline = self._offline()
        with tempfile.TemporaryDirectory() as place:
            environment = dict(self.gpg_env, DIGIT_REPORT_NPM=self._carried(place, "npm"),
                               DIGIT_REPORT_SOURCES=os.path.join(self.signed, "sources"))
            again = subprocess.run([*offline, os.path.join(self.clone, "packaging", "bin", "release"), "--no-build",
                                    *self.kind], capture_output=True, timeout=DEADLINE, check=False, env=environment)
        self.assertEqual(again.returncode, 0, again.stderr.decode())
        self.assertIn(b"from %s, none fetched" % os.path.join(self.signed, "sources").encode(), again.stderr)
        for name in os.listdir(self.signed):  # the same files, signature and provenance aside
            if name not in ("SHA256SUMS", "SHA256SUMS.asc", "sources") and not name.endswith(".intoto.jsonl"):
                self.assertEqual(_sha256(os.path.join(self.out, name)), _sha256(os.path.join(self.signed, name)), name)

    def test_an_archive_is_built_again_to_the_byte_with_no_network(self):
        """The s390x workflow, in a fresh clone, with the release's time and sysroots tar."""
        offline = self._offline()
        archive = "digit-report-%s-linux-s390x.tar.gz" % self.version
        if archive not in os.listdir(self.signed):
            self.skipTest("this release has no s390x archive")
        with open(os.path.join(self.signed, "digit-report-%s.intoto.jsonl" % self.version), encoding="utf-8") as file:
            epoch = json.loads(file.readline())["predicate"]["buildDefinition"]["externalParameters"]["sourceDateEpoch"]
        with tempfile.TemporaryDirectory() as place:
            tree = os.path.join(place, "tree")
            cloned = _run("git", "clone", "--quiet", "--no-hardlinks", ROOT, tree)
            self.assertEqual(cloned.returncode, 0, cloned.stderr.decode())
            environment = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch), DIGIT_REPORT_DEBS=self._carried(place, "sysroots"))
            built = subprocess.run([*offline, "cmake", "--workflow", "--preset", "linux-s390x"], cwd=tree,
                                   capture_output=True, timeout=1200, check=False, env=environment)
            self.assertEqual(built.returncode, 0, built.stdout.decode()[-3000:] + built.stderr.decode()[-3000:])
            self.assertIn(b"none fetched", built.stderr + built.stdout)
            self.assertEqual(_sha256(os.path.join(tree, "build", "linux-s390x", archive)),
                             _sha256(os.path.join(self.signed, archive)))

    def test_each_version_is_released_once_and_unreleased_work_is_no_release(self):
        """Planted in clones and run with no --no-build, so that a refusal that came late would
        start the builds, which the deadline ends."""
        planted = os.path.join(self.work.name, "planted")
        cloned = _run("git", "clone", "--quiet", "--no-hardlinks", self.clone, planted)
        self.assertEqual(cloned.returncode, 0, cloned.stderr.decode())
        git = ["git", "-C", planted, "-c", "user.name=digit-report", "-c", "user.email=releases@digit-report.invalid"]
        changelog = os.path.join(planted, "CHANGELOG.md")
        with open(changelog, encoding="utf-8") as file:
            text = file.read()
        if not re.search(r"^## \[Unreleased\]$", text, re.M):
            with open(changelog, "w", encoding="utf-8") as file:
                file.write(re.sub(r"^## \[", "## [Unreleased]\n\n- A change.\n\n## [", text, count=1, flags=re.M))
            _run(*git, "commit", "--quiet", "-am", "A change")

        def release(*args):
            return subprocess.run([os.path.join(planted, "packaging", "bin", "release"), *args], capture_output=True,
                                  timeout=120, check=False, env=self.gpg_env)

        unreleased = release("--sign", self.key)
        self.assertEqual(unreleased.returncode, 1)
        self.assertIn(b"release: CHANGELOG.md's top section is [Unreleased], so this tree is no release: "
                      b"run packaging/bin/bump.py VERSION and commit, or give --snapshot\n", unreleased.stderr)
        bumped = _run("/usr/bin/python3", os.path.join(planted, "packaging", "bin", "bump.py"), "99.0.0", "--date", "2027-01-02")
        self.assertEqual(bumped.returncode, 0, bumped.stderr.decode())
        _run(*git, "commit", "--quiet", "-am", "Release 99.0.0")
        _run(*git, "tag", "v99.0.0", "HEAD~1")
        tagged = release("--sign", self.key)
        self.assertEqual(tagged.returncode, 1)
        self.assertRegex(tagged.stderr.decode(), r"^release: the tag v99\.0\.0 names the commit [0-9a-f]{12}, not this "
                                                 r"one: 99\.0\.0 is released already; run packaging/bin/bump\.py\n$")
        snapshot = release("--snapshot")
        self.assertEqual(snapshot.returncode, 1)
        self.assertIn(b"CHANGELOG.md's top section is the release 99.0.0, so this commit is that release: "
                      b"make it without --snapshot", snapshot.stderr)
        self.assertEqual(glob.glob(os.path.join(planted, "build*")), [])  # nothing built


if __name__ == "__main__":
    unittest.main()
