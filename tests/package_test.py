"""The release package that this build writes, taken apart: its name, its checksum file, what it
holds, its fields where it is a Debian package, and the program and manual page inside it.

CPack writes the package afresh into a temporary folder, as `cpack --preset` would into the
build folder, so that the package step of a workflow writes what was tested here.
"""

import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import tarfile
import sys
import tempfile
import time
import unittest
import zipfile
from typing import Any

from release_tools import archive_readme  # the archive README's own renderer
from release_tools import notices as notices_facts  # which files of the toolchain a link map names

from binary_facts import elf_facts, foreign_dlls, pe_facts, wasm_facts
from harness import DEADLINE, EMULATOR, PROMPT, report

GENERATOR = os.environ.get("PACKAGE_GENERATOR", "")
CPACK = os.environ.get("CPACK", "cpack")
CPACK_CONFIG = os.environ.get("CPACK_CONFIG", "")
VERSION = os.environ.get("PACKAGE_VERSION", "")
# The newest release, which the Debian changelog's top entry names; VERSION is it, or
# RELEASED+dev for a tree with unreleased work.
RELEASED = os.environ.get("RELEASED_VERSION", "")
ARCHIVE_NAME = os.environ.get("ARCHIVE_NAME", "")  # the archive's name without its extension
OBJDUMP = os.environ.get("OBJDUMP", "objdump")
READELF = os.environ.get("READELF", "readelf")
# How the preset says its program is linked: static-pie, static or dynamic.
LINK = os.environ.get("RELEASE_LINK", "")
# The machine, word size and byte order that readelf must read from a cross-built Linux
# program, separated by "|", as its toolchain file gives them; empty for a native build, whose
# program is for the machine that builds and tests it.
ELF_MACHINE = os.environ.get("ELF_MACHINE", "")
# The compiler command of the build, its words separated by ";", for -print-file-name.
COMPILER = [word for word in os.environ.get("COMPILER", "").split(";") if word]
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
INSTALLED_PROGRAM = os.environ.get("INSTALLED_PROGRAM", "")  # within the archive's top folder
INSTALLED_MANUAL = os.environ.get("INSTALLED_MANUAL", "")
# The family of platforms whose README the archive carries: linux, windows, wasm or web.
FAMILY = os.environ.get("ARCHIVE_FAMILY", "")
PRESET = os.environ.get("PRESET", "")  # the platform's, whose security updates its README states
# The site of the web archive, beside the module and the documents.
SITE = ["index.html", "boot.js", "app.js", "engine.js", "worker.js", "style.css", "favicon.svg", "LICENSE.txt",
        "vendor/xterm/xterm.mjs", "vendor/xterm/addon-unicode11.mjs",
        "vendor/xterm/xterm.css", "vendor/browser_wasi_shim/index.js"]  # the same; empty where none is


# The program's own object files, and the toolchain's nm, to read the stack protector's
# canary check from the code that the project compiled itself: a static program has the
# protector's runtime from the C library whether its own code uses it or not.
PROGRAM_OBJECTS = [path for path in os.environ.get("PROGRAM_OBJECTS", "").split(";") if path]
NM = os.environ.get("NM", "nm")
STACK_PROTECTOR = os.environ.get("STACK_PROTECTOR", "") in ("1", "ON", "TRUE")
# The commit's time, which every member of a package takes, where the build was given it.
EPOCH = os.environ.get("SOURCE_DATE_EPOCH", "")

MAINTAINER = "The digit-report authors <maintainers@digit-report.invalid>"
ARCHIVE_EXTENSIONS = {"TGZ": ".tar.gz", "ZIP": ".zip"}


def _source(name):
    with open(os.path.join(SOURCE_DIR, name), "rb") as file:
        return file.read()


def _output(*command):
    return subprocess.run(command, check=True, capture_output=True, timeout=120).stdout


def _is_stripped(path):
    if path.endswith(".wasm"):  # no function names, no debugging sections
        return not [name for name in wasm_facts(path)["custom"]
                    if name == "name" or name.startswith(".debug")]
    return "SYMBOL TABLE:\nno symbols" in _output(OBJDUMP, "-t", path).decode()


# The sysroot that a cross build linked from, with its record of every package in it; empty
# where the build linked what the machine has installed.
SYSROOT = os.environ.get("SYSROOT", "")
LINK_MAP = os.environ.get("LINK_MAP", "")  # the program's link map
_RECORD: dict[str, Any] = {"packages": {}, "files": {}}
if SYSROOT:
    with open(os.path.join(SYSROOT, "record.json"), encoding="utf-8") as _file:
        _RECORD = json.load(_file)


def _version_used(package, architecture):
    """The version of the package that the build used: the sysroot's, where the record has it
    for that architecture, else the one installed for that architecture."""
    recorded = _RECORD["packages"].get(package)
    if recorded and recorded["architecture"] == architecture:
        return recorded["version"]
    name = package if architecture == "all" else package + ":" + architecture
    return _output("dpkg-query", "-W", "-f=${Version}", name).decode()


def _package_of(path):
    """The Debian package that a file of the toolchain came from, its version and its
    architecture."""
    tree = os.path.realpath(os.path.join(SYSROOT, "tree")) if SYSROOT else None
    if tree and os.path.realpath(path).startswith(tree + os.sep):
        facts = _RECORD["packages"][_RECORD["files"][os.path.relpath(path, tree)]]
        return facts["package"], facts["version"], facts["architecture"]
    owner = _output("dpkg-query", "-S", path).decode().split(": ")[0].split(", ")[0]
    name = owner.partition(":")[0]
    fields = _output("dpkg-query", "-W", "-f=${Version}\t${Architecture}", owner).decode()
    version, architecture = fields.split("\t")
    return name, version, architecture


class package_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.work.name, "out")
        packed = subprocess.run([CPACK, "-G", GENERATOR, "--config", CPACK_CONFIG, "-B", cls.out],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300,
                                check=False)
        if packed.returncode != 0:
            raise RuntimeError("cpack failed:\n" + packed.stdout.decode(errors="replace"))
        cls.files = sorted(n for n in os.listdir(cls.out) if not n.startswith("_CPack"))
        cls.package = os.path.join(cls.out, cls.files[0])
        cls.unpacked = os.path.join(cls.work.name, "unpacked")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def _renders(self, manual_bytes):
        groff = shutil.which("groff")
        if groff is None:
            self.skipTest("groff is not installed")
        done = subprocess.run([groff, "-man", "-ww", "-z"], input=manual_bytes,
                              capture_output=True, timeout=60, check=False)
        self.assertEqual((done.stderr, done.returncode), (b"", 0))

    def _runs(self, program):
        done = subprocess.run([*EMULATOR, program], input=b"407\n1\n", capture_output=True,
                              timeout=DEADLINE, check=False)
        self.assertEqual((done.stdout, done.stderr, done.returncode),
                         (PROMPT + report([4, 0, 7], 11), b"", 0))

    def _assert_hardened(self, program):
        """The protections that the README claims for the program, as its headers show them."""
        if program.endswith(".exe"):
            facts = pe_facts(OBJDUMP, program)
            # ASLR with a 64-bit range, no code run from data pages, and the relocations that
            # let the loader move the image.
            self.assertLessEqual({"HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"},
                                 facts["characteristics"])
            self.assertIn(".reloc", facts["sections"])
            self.assertIn("KERNEL32.dll", facts["imports"])
            self.assertEqual(foreign_dlls(facts["imports"]), [])
            self._assert_stack_protector()
            if EPOCH:  # the linker's time stamp is the commit's
                stamp = re.search(r"^Time/Date\s+(.*)$", _output(OBJDUMP, "-p", program).decode(), re.M)
                self.assertEqual(stamp[1].strip(), time.ctime(int(EPOCH)))
            return
        if program.endswith(".wasm"):
            # A WASI command: it needs nothing but the system interface, and starts at _start.
            facts = wasm_facts(program)
            self.assertEqual(facts["import_modules"], {"wasi_snapshot_preview1"})
            self.assertLessEqual({"_start", "memory"}, facts["exports"])
            return
        facts = elf_facts(READELF, program)
        self._assert_stack_protector()
        if ELF_MACHINE:
            machine = tuple(ELF_MACHINE.split("|"))
        else:
            host = elf_facts(READELF, os.path.realpath(sys.executable))
            machine = (host["machine"], host["class"], host["byte_order"])
        self.assertEqual((facts["machine"], facts["class"], facts["byte_order"]), machine)
        self.assertEqual(facts["stack"], "RW")  # a stack that holds no code
        self.assertFalse(facts["textrel"])
        self.assertIn("GNU_RELRO", facts["segments"])
        self.assertIn(LINK, ("static-pie", "static", "dynamic"), "the preset names no link")
        if LINK == "static":
            self.assertEqual(facts["type"], "EXEC")
        else:
            self.assertEqual(facts["type"], "DYN")
            self.assertLessEqual({"FLAGS_1:PIE", "FLAGS:BIND_NOW"}, facts["flags"])
        if LINK == "dynamic":
            self.assertIn("INTERP", facts["segments"])
            self.assertNotEqual(facts["needed"], [])
        else:  # no dynamic loader, no shared library
            self.assertNotIn("INTERP", facts["segments"])
            self.assertEqual(facts["needed"], [])

    def _assert_stack_protector(self):
        """The program's own code checks a stack canary: main() has a local whose address it
        passes on, which -fstack-protector-strong guards."""
        self.assertTrue(STACK_PROTECTOR, "the toolchain links no stack protector")
        self.assertNotEqual(PROGRAM_OBJECTS, [])
        symbols = b"".join(_output(NM, "--undefined-only", path) for path in PROGRAM_OBJECTS)
        # 32-bit x86 position-independent code calls it through a local alias.
        self.assertRegex(symbols, rb"\b__stack_chk_fail(_local)?\b")

    def _assert_commit_time(self, times):
        """Each member's modification time, as a number of seconds, is the commit's."""
        if not EPOCH:
            self.skipTest("the build was given no SOURCE_DATE_EPOCH")
        self.assertNotEqual(times, {})
        self.assertEqual(set(times.values()), {int(EPOCH)}, times)

    def test_checksum_file_is_what_sha256sum_checks(self):
        # The package, its .sha256, and packed.json, which records the package that CPack wrote.
        name = self.files[0]
        self.assertEqual(self.files, [name, name + ".sha256", "packed.json"])
        with open(self.package, "rb") as package:
            digest = hashlib.sha256(package.read()).hexdigest()
        with open(self.package + ".sha256", "rb") as checksum:
            self.assertEqual(checksum.read(), ("%s  %s\n" % (digest, name)).encode())
        with open(self.package, "rb") as package:
            digest512 = hashlib.sha512(package.read()).hexdigest()
        self.assertEqual(self.packed()["artifact"], {"name": name, "sha256": digest, "sha512": digest512})

    def packed(self):
        """What the pack recorded of the package (packed.json)."""
        with open(os.path.join(os.path.dirname(self.package), "packed.json"), encoding="utf-8") as packed:
            return json.load(packed)

    def assert_program_recorded(self, path):
        """The pack recorded the program where the package holds it, unpacked here, with its digests."""
        with open(os.path.join(self.unpacked, path), "rb") as program:
            data = program.read()
        self.assertEqual(self.packed()["program"], {"path": path, "sha256": hashlib.sha256(data).hexdigest(),
                                                    "sha512": hashlib.sha512(data).hexdigest()})


@unittest.skipUnless(GENERATOR == "DEB", "this build writes no Debian package")
class deb_test(package_test):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        subprocess.run(["dpkg-deb", "-x", cls.package, cls.unpacked], check=True, timeout=60)

    def test_name_and_fields(self):
        architecture = _output("dpkg", "--print-architecture").decode().strip()
        self.assertEqual(self.files[0], "digit-report_%s_%s.deb" % (VERSION, architecture))
        fields = {}
        for line in _output("dpkg-deb", "-f", self.package).decode().splitlines():
            if not line:
                continue
            if not line.startswith(" "):
                key, value = line.split(":", 1)
                fields[key] = value.strip()
            else:
                fields[key] += "\n" + line
        self.assertEqual(
            {k: fields.get(k) for k in ("Package", "Version", "Architecture", "Section", "Priority",
                                        "Maintainer")},
            {"Package": "digit-report", "Version": VERSION, "Architecture": architecture,
             "Section": "utils", "Priority": "optional", "Maintainer": MAINTAINER})
        # The dependencies come from the scan of the dynamically linked program.
        self.assertRegex(fields["Depends"], r"(^|, )libc6 \(>= [0-9.]+\)")
        self.assertRegex(fields["Depends"], r"(^|, )libstdc\+\+6 \(>= [0-9.]+\)")
        # The pack recorded them as the package has them, and where its program lies.
        self.assertEqual(self.packed()["control"], {k: fields[k] for k in ("Architecture", "Depends")})
        self.assert_program_recorded("usr/bin/digit-report")
        synopsis, *extended = fields["Description"].split("\n")
        self.assertTrue(synopsis and len(synopsis) < 80)
        self.assertGreater(len(extended), 1)

    def test_contents(self):
        listing = _output("dpkg-deb", "-c", self.package).decode().splitlines()
        entries = {line.split()[-1]: (line.split()[0], line.split()[1]) for line in listing}
        files = {path: mode for path, (mode, _) in entries.items() if not path.endswith("/")}
        self.assertEqual(files, {
            "./usr/bin/digit-report": "-rwxr-xr-x",
            "./usr/share/man/man1/digit-report.1.gz": "-rw-r--r--",
            "./usr/share/doc/digit-report/copyright": "-rw-r--r--",
            "./usr/share/doc/digit-report/changelog.gz": "-rw-r--r--",
        })
        self.assertEqual({owner for _, owner in entries.values()}, {"root/root"})
        self.assertEqual({mode for path, (mode, _) in entries.items() if path.endswith("/")},
                         {"drwxr-xr-x"})

    def test_unpacked_program_runs_and_is_a_hardened_dynamic_pie(self):
        program = os.path.join(self.unpacked, "usr", "bin", "digit-report")
        self._runs(program)
        self._assert_hardened(program)
        self.assertTrue(_is_stripped(program))

    def test_documents(self):
        docs = os.path.join(self.unpacked, "usr", "share")
        for name, source in (("man/man1/digit-report.1.gz", "man/digit-report.1"),
                             ("doc/digit-report/changelog.gz", "packaging/deb/changelog")):
            with open(os.path.join(docs, name), "rb") as file:
                compressed = file.read()
            with self.subTest(name):
                # As gzip -9n writes it: no file name, no time, maximum compression.
                self.assertEqual(compressed[3:9], b"\x00\x00\x00\x00\x00\x02")
                self.assertEqual(gzip.decompress(compressed), _source(source))
        with open(os.path.join(docs, "man/man1/digit-report.1.gz"), "rb") as file:
            self._renders(gzip.decompress(file.read()))
        with open(os.path.join(docs, "doc/digit-report/changelog.gz"), "rb") as file:
            top = gzip.decompress(file.read()).split(b"\n", 1)[0].decode()
        self.assertTrue(top.startswith("digit-report (%s) " % RELEASED), top)
        with open(os.path.join(docs, "doc/digit-report/copyright"), "rb") as file:
            copyright_file = file.read()
        self.assertTrue(copyright_file.startswith(
            b"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))

    def test_every_member_takes_the_commit_time(self):
        times = {}
        for part in ("--fsys-tarfile", "--ctrl-tarfile"):
            tar = _output("dpkg-deb", part, self.package)
            with tarfile.open(fileobj=io.BytesIO(tar)) as members:
                times.update({part + ":" + m.name: m.mtime for m in members.getmembers()})
        with open(self.package, "rb") as deb:  # the ar headers of its three parts
            data = deb.read()
        offset = 8  # past "!<arch>\n"; each header is 60 bytes, each member padded to even
        while offset < len(data):
            header = data[offset:offset + 60]
            size = int(header[48:58])
            times["ar:" + header[:16].decode().strip().rstrip("/")] = int(header[16:28])
            offset += 60 + size + size % 2
        self.assertEqual(sorted(name for name in times if name.startswith("ar:")),
                         ["ar:control.tar.gz", "ar:data.tar.gz", "ar:debian-binary"])
        self._assert_commit_time(times)

    def test_lintian_finds_no_error_or_warning(self):
        lintian = shutil.which("lintian")
        if lintian is None:
            self.skipTest("lintian is not installed")
        done = subprocess.run([lintian, "--fail-on", "error,warning", self.package],
                              capture_output=True, timeout=300, check=False)
        print(done.stdout.decode(), end="")  # what it says at info level, which may pass
        self.assertEqual(done.returncode, 0)


@unittest.skipUnless(GENERATOR in ARCHIVE_EXTENSIONS, "this build writes no release archive")
class archive_test(package_test):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if cls.package.endswith(".zip"):
            with zipfile.ZipFile(cls.package) as archive:
                cls.members = archive.namelist()
                archive.extractall(cls.unpacked)
        else:
            with tarfile.open(cls.package) as archive:
                cls.members = archive.getnames()
                archive.extractall(cls.unpacked)
        cls.top = os.path.join(cls.unpacked, ARCHIVE_NAME)

    def _read(self, name):
        with open(os.path.join(self.top, name), "rb") as file:
            return file.read()

    def test_layout(self):
        self.assertEqual(self.files[0], ARCHIVE_NAME + ARCHIVE_EXTENSIONS[GENERATOR])
        files = {m for m in self.members if os.path.isfile(os.path.join(self.unpacked, m))}
        expected = {os.path.normpath(p) for p in (INSTALLED_PROGRAM, INSTALLED_MANUAL, "README.md",
                                                  "LICENSE", "CHANGELOG.md",
                                                  "THIRD-PARTY-NOTICES.txt") if p}
        if FAMILY == "web":  # the site, and the rest of the WASI shim's modules
            expected |= set(SITE)
            expected |= {m.split("/", 1)[1] for m in files
                         if m.startswith(ARCHIVE_NAME + "/vendor/browser_wasi_shim/")
                         and m.endswith(".js")}
        self.assertEqual(files, {ARCHIVE_NAME + "/" + p for p in expected})
        self.assertEqual({m.split("/")[0] for m in self.members}, {ARCHIVE_NAME})
        self.assert_program_recorded(ARCHIVE_NAME + "/" + os.path.normpath(INSTALLED_PROGRAM))
        self.assertIsNone(self.packed()["control"])
        for name in ("LICENSE", "CHANGELOG.md"):
            self.assertEqual(self._read(name), _source(name), name)
        if FAMILY == "web":
            self.assertEqual(self._read("LICENSE.txt"), _source("LICENSE"))

    @unittest.skipUnless(FAMILY == "web", "the site is the web archive's")
    def test_the_page_names_only_files_of_the_site_and_preloads_every_module(self):
        page = self._read("index.html").decode()
        named = set(re.findall(r'(?:href|src)="([^"#:]+)"', page))
        missing = {name for name in named if not os.path.isfile(os.path.join(self.top, name))}
        self.assertEqual(missing, set(), "the page names files that the archive lacks")
        preloaded = set(re.findall(r'<link rel="modulepreload" href="([^"]+)"', page))
        modules = {os.path.relpath(os.path.join(folder, name), self.top)
                   for folder, _, names in os.walk(self.top) for name in names
                   if name.endswith((".js", ".mjs")) and name != "boot.js"}
        self.assertEqual(preloaded, modules, "every module is fetched side by side with the rest")
        # The module's size and SHA-256, which the page checks its download against, are the
        # archive's own module's.
        module = self._read("digit-report.wasm")
        self.assertIn('<link rel="preload" href="digit-report.wasm" as="fetch" crossorigin data-size="%d" '
                      'data-sha256="%s">' % (len(module), hashlib.sha256(module).hexdigest()), page)

    def test_readme_is_the_archive_readme_for_this_platform(self):
        says = {"windows": ["digit-report.exe", "Get-FileHash", "Ctrl-Z"],
                "wasm": ["digit-report.wasm", "wasmtime", "What it reads"],
                "web": ["index.html", "python3 -m http.server", "file://", "What it reads"],
                "linux": ["bin/digit-report", "man -l share/man/man1/digit-report.1"]}[FAMILY]
        readme = self._read("README.md").decode()
        self.assertEqual(readme, archive_readme.render(_source("packaging/data/archive-README.md").decode(),
                                                       FAMILY, VERSION, ARCHIVE_NAME, archive_readme.security_note(PRESET)))
        for text in [*says, "SHA256SUMS", "digit-report-%s.tar.gz" % VERSION, ARCHIVE_NAME]:
            self.assertIn(text, readme)
        # Written for an unpacked archive: no clone, no markers left, nothing of another family.
        markers = {"linux": "bin/digit-report", "windows": "digit-report.exe",
                   "wasm": "wasmtime", "web": "index.html"}
        for text in ["<!--", "@", "repository root",
                     *(marker for other, marker in markers.items() if other != FAMILY)]:
            self.assertNotIn(text, readme)

    def test_the_readmes_node_command_runs_the_module(self):
        # Word for word, from the archive's folder, with whatever node the machine has: the
        # README says which versions it works with.
        if FAMILY != "wasm":
            self.skipTest("only the WebAssembly archive's README runs the module under node")
        readme = self._read("README.md").decode()
        (command,) = re.findall(r"^(node .*?;')$", readme, re.M | re.S)
        done = subprocess.run(["sh", "-c", command], cwd=self.top, input=b"407\n1\n", capture_output=True,
                              timeout=DEADLINE, check=False)
        self.assertEqual((done.stdout, done.stderr, done.returncode), (PROMPT + report([4, 0, 7], 11), b"", 0))

    def test_program_runs_from_the_unpacked_archive(self):
        program = os.path.join(self.top, INSTALLED_PROGRAM)
        self._runs(program)
        self.assertTrue(_is_stripped(program))
        self._assert_hardened(program)

    def test_notices_name_the_linked_runtime_at_the_version_used(self):
        notices = self._read("THIRD-PARTY-NOTICES.txt").decode()
        named = re.findall(r"^  Debian package: (\S+) (\S+) \((\S+)\)", notices, re.M)
        self.assertNotEqual(named, [])
        for package, version, architecture in named:
            self.assertEqual(version, _version_used(package, architecture), package)
        # The sources named are those that built the files, never a package that only carries
        # them for a cross compiler.
        sources = re.findall(r"^  Source: the Debian source package (\S+), version (\S+):",
                             notices, re.M)
        self.assertEqual(len(sources), len(named))
        for source, _ in sources:
            self.assertNotRegex(source, r"cross|^gcc-mingw-w64$")
        gpl_3 = "                    GNU GENERAL PUBLIC LICENSE\n" \
                "                       Version 3, 29 June 2007"
        if INSTALLED_PROGRAM.endswith(".exe"):
            libraries = ["libmsvcrt.a", "libpthread.a", "libstdc++.a"]
            texts = ["Files: mingw-w64-libraries/winpthreads/*", "Copyright: 2010 Lockless Inc.",
                     "License: ZPL-2.1", "License: Lucent", gpl_3]
        elif INSTALLED_PROGRAM.endswith(".wasm"):
            libraries = ["libc.a", "libc++.a"]  # libc++abi gives the program nothing
            if FAMILY == "web":  # and the page's own packages, at the lock file's versions
                with open(os.path.join(SOURCE_DIR, "web", "package-lock.json"), encoding="utf-8") as file:
                    lock = json.load(file)["packages"]
                named = re.findall(r"^\* JavaScript package (\S+) (\S+)$", notices, re.M)
                self.assertEqual(sorted(named), sorted(
                    (path.rsplit("node_modules/", 1)[1], entry["version"])
                    for path, entry in lock.items() if path))
                self.assertIn("Licence: MIT OR Apache-2.0", notices)
            texts = ["Files: libc-top-half/musl/*", "License: APACHE-2-LLVM-EXCEPTIONS",
                     "                                 Apache License\n"
                     "                           Version 2.0, January 2004"]
        else:  # the C library's licence, and the way to relink against a changed one
            libraries = ["libc.a", "libstdc++.a"]
            texts = ["                  GNU LESSER GENERAL PUBLIC LICENSE\n"
                     "                       Version 2.1, February 1999",
                     "tar -xzf digit-report-%s.tar.gz" % VERSION, gpl_3,
                     "folder sources/ of this release"]
            # The source in the release is that of the glibc linked.
            glibc = re.search(r"^\* GNU C Library.*?^  Source: the Debian source package "
                              r"glibc, version (\S+):", notices, re.M | re.S)
            self.assertIn("glibc %s, as its .dsc file" % glibc[1], notices)
        # The libraries that the compiler links, found as it finds them, each with the package
        # that installed it.
        for library in libraries:
            path = _output(*COMPILER, "-print-file-name=" + library).decode().strip()
            if SYSROOT:  # the tree's own, never the cross compiler's copy
                self.assertTrue(os.path.realpath(path).startswith(os.path.realpath(SYSROOT)),
                                "%s is not the sysroot's: %s" % (library, path))
            entry = "  Debian package: %s %s (%s)" % _package_of(os.path.realpath(path))
            self.assertTrue(entry in notices, "%s: no %r in the notices" % (library, entry))
        for text in texts:
            self.assertTrue(text in notices, "no %r in the notices" % text)
        if SYSROOT and LINK_MAP:
            # Every file of the toolchain that went into the program is the tree's.
            with open(LINK_MAP, encoding="utf-8", errors="replace") as file:
                linked = notices_facts.linked_files(file.read(), os.path.dirname(LINK_MAP),
                                                    os.path.join(SYSROOT, "tree"))
            outside = sorted(path for path in linked
                             if not os.path.realpath(path).startswith(os.path.realpath(SYSROOT) + os.sep))
            self.assertEqual(outside, [], "the program links files from outside its sysroot")

    def test_every_member_takes_the_commit_time(self):
        if self.package.endswith(".zip"):
            with zipfile.ZipFile(self.package) as archive:
                # A zip holds the local time, to two seconds.
                times = {i.filename: int(time.mktime(i.date_time + (0, 0, -1)))
                         for i in archive.infolist()}
            if EPOCH:
                times = {name: int(EPOCH) if abs(t - int(EPOCH)) < 2 else t
                         for name, t in times.items()}
        else:
            with tarfile.open(self.package) as archive:
                times = {m.name: m.mtime for m in archive.getmembers()}
        self._assert_commit_time(times)

    def test_manual_page(self):
        if not INSTALLED_MANUAL:
            self.skipTest("this platform has no manual pages")
        self.assertEqual(self._read(INSTALLED_MANUAL), _source("man/digit-report.1"))
        self._renders(self._read(INSTALLED_MANUAL))


del package_test  # its tests run in the class for this build's package


if __name__ == "__main__":
    unittest.main()
