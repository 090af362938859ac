"""The relinking that each static Linux archive's notices describe, followed word for word: the
source archive and the sysroots' .debs of the gathered release unpacked, the workflow, then the
program linked again against a C library under a prefix, which must give the release's program
to the byte and pass its dialogue under its emulator. Each archive is relinked on the Debian
release that it is built on (packaging/data/platforms.json), as the notices say their commands
run: the native one, and one cross-built; and one archive of the other release, from here, by
the notices' form for any other Debian (packaging/bin/build), in that release's build
environment beside this one.

Run after the release is gathered (packaging/bin/release --no-build, as tests/release_test.py
does), in each release's build environment: `/usr/bin/python3 -m pytest tests/relink_test.py`.
"""

import glob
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
# The name of a Cortex-A53 erratum 843419 veneer, numbered by ld's input section.
VENEER = re.compile(rb"e843419@[0-9a-f]{4}_")


def _run(*command, **options):
    return subprocess.run(command, capture_output=True, timeout=DEADLINE, check=False, **options)


def _release():
    """This machine's Debian release, from its os-release."""
    with open("/etc/os-release", encoding="utf-8") as file:
        return re.search(r'^VERSION_ID="?([0-9]+)', file.read(), re.M)[1]


def _presets_here():
    """The released presets that are built on this machine's Debian release."""
    listed = _run("/usr/bin/python3", PRESETS, "release", "--debian", _release())
    assert listed.returncode == 0, listed.stderr.decode()
    return listed.stdout.decode().split()


def _gathered():
    """The release folder that packaging/bin/release gathered of the builds' version."""
    with open(os.path.join(ROOT, "build", "source", "build-record.json"), encoding="utf-8") as file:
        version = json.load(file)["version"]
    return os.path.join(ROOT, "build", ("snapshot-" if version.endswith("+dev") else "release-") + version), version


class relink_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.gathered, version = _gathered()
        assert os.path.isfile(os.path.join(cls.gathered, "SHA256SUMS")), "no release is gathered in %s" % cls.gathered
        cls.linux = sorted(name for name in os.listdir(cls.gathered) if re.fullmatch(
            r"digit-report-%s-linux-.+\.tar\.gz" % re.escape(version), name))

    def test_the_notices_relink_works_word_for_word(self):
        # Of the archives built on this machine's Debian release, the native one and one
        # cross-built, big-endian where there is one, whose relinked program runs under its
        # emulator: a preset that names a toolchain file is a cross build.
        resolved = _run("/usr/bin/python3", PRESETS, "resolved")
        self.assertEqual(resolved.returncode, 0, resolved.stderr.decode())
        configured = json.loads(resolved.stdout)
        here = _presets_here()
        chosen = {}
        for name in sorted(self.linux, key=lambda name: "s390x" not in name):
            with tarfile.open(os.path.join(self.gathered, name)) as archive:
                notices = archive.extractfile(name[: -len(".tar.gz")] + "/THIRD-PARTY-NOTICES.txt").read().decode()
            preset = re.search(r"^    cmake --workflow --preset (\S+)$", notices, re.M)[1]
            if preset not in here:
                continue
            kind = "cross" if "toolchainFile" in configured[preset] else "native"
            chosen.setdefault(kind, (preset, notices))
        wanted = {"cross" if "toolchainFile" in configured[preset] else "native"
                  for preset in here if preset.startswith("linux-")}
        if not wanted:
            self.skipTest("no Linux archive is built on Debian %s" % _release())
        self.assertEqual(set(chosen), wanted)
        for kind, (preset, notices) in sorted(chosen.items()):
            with self.subTest(preset), tempfile.TemporaryDirectory() as work:
                self._relink(work, preset, notices)

    def test_the_notices_relink_works_from_the_other_debian_release(self):
        # An archive of the other release, relinked from this one by the notices' form for any
        # other Debian, in the other release's build environment that CI or the release made
        # beside this one (named, and reused as it was made: the one thing the notices' words
        # leave to packaging/bin/build's defaults).
        for name in sorted(self.linux, key=lambda name: "s390x" not in name):
            with tarfile.open(os.path.join(self.gathered, name)) as archive:
                notices = archive.extractfile(name[: -len(".tar.gz")] + "/THIRD-PARTY-NOTICES.txt").read().decode()
            release = re.search(r"^They run as written on Debian (\d+), ", notices, re.M)[1]
            if release != _release():
                break
        else:
            self.skipTest("every Linux archive is built on Debian %s" % _release())
        environments = [os.path.join(ROOT, "build", kind + "-debian-" + release) for kind in ("ci", "release")]
        environment = next((folder for folder in environments if os.path.isfile(os.path.join(folder, "stamp.json"))), None)
        if environment is None:
            self.skipTest("no build environment of Debian %s beside this one (%s)" % (release, ", ".join(environments)))
        preset = re.search(r"^    cmake --workflow --preset (\S+)$", notices, re.M)[1]
        with tempfile.TemporaryDirectory() as work:
            self._relink(work, preset, notices, elsewhere=environment)

    def _relink(self, work, preset, notices, elsewhere=None):
        # Every command of the relink section, in its order: the source and the sysroots'
        # .debs unpacked, the workflow, then the configure and the build with the prefix, in a
        # folder that the workflow has already configured. From another release (ELSEWHERE,
        # the build environment of the archive's), the notices' form for it: the same unpacking,
        # then packaging/bin/build for the workflow and for the relink.
        section = notices[notices.index("Relinking against a changed GNU C Library"):].split("=" * 78)[0]
        own, other = section.split("Where these commands run")
        commands = re.findall(r"^    (\S.*)$", own, re.M)
        self.assertEqual([" ".join(c.split()[:2]) for c in commands],
                         ["tar -xzf", "cd " + commands[1].split()[1], "tar -xf",
                          "export DIGIT_REPORT_DEBS=$PWD/" + commands[2].split("/")[-1][: -len(".tar")],
                          "cmake --workflow", "cmake --preset", "cmake --build"])
        self.assertIn("-DDIGIT_REPORT_RELINK_PREFIX=PREFIX", commands[5])
        if elsewhere:
            built = re.findall(r"^    (\S.*)$", other, re.M)
            self.assertEqual(built, ["packaging/bin/build %s" % preset,
                                     "packaging/bin/build %s --build-only -- -DDIGIT_REPORT_RELINK_PREFIX=PREFIX" % preset])
            commands = commands[:4] + [command.replace("packaging/bin/build %s" % preset, "packaging/bin/build %s "
                                                       "--environment-folder %s --reuse" % (preset, elsewhere))
                                       for command in built]
        # The prefix holds the C library that the program was linked from, as glibc installed
        # under a prefix has it: its static libraries and start files.
        sysroot_tree = os.path.join(ROOT, "build", preset, "sysroot", "tree")
        with open(os.path.join(ROOT, "build", preset, "digit-report.map"), encoding="utf-8", errors="replace") as file:
            libc = os.path.realpath(re.search(r"(/\S+/libc\.a)\(", file.read())[1])
        prefix = os.path.join(work, "prefix")
        os.makedirs(os.path.join(prefix, "lib"))
        copied = set()
        for path in glob.glob(os.path.join(os.path.dirname(libc), "*.[ao]")):
            shutil.copy(path, os.path.join(prefix, "lib"))
            copied.add(os.path.basename(path))
        # A linker script among them (x86-64's libm.a) names its files where glibc's own
        # install puts them: under the prefix.
        for name in copied:
            with open(os.path.join(prefix, "lib", name), "rb") as file:
                script = file.read()
            if script.startswith(b"/* GNU ld script"):
                script = re.sub(rb"/[^\s()]+", lambda m: os.path.join(prefix, "lib", os.path.basename(m[0].decode())).encode()
                                if os.path.basename(m[0].decode()) in copied else m[0], script)
                with open(os.path.join(prefix, "lib", name), "wb") as file:
                    file.write(script)
        self.assertTrue(os.path.realpath(libc).startswith(os.path.realpath(sysroot_tree)))
        # And libc.so as Debian's package holds it, as a prefix copied from the unpacked .debs
        # has it: a linker script that names the system's own files, which need not be there.
        # A static link takes none of it, and keeps every protection.
        shutil.copy(os.path.join(os.path.dirname(libc), "libc.so"), os.path.join(prefix, "lib"))
        # The download: the source archive, and the sysroots' .debs beside it.
        for name in (commands[0].split()[2], commands[2].split()[2][len("../"):]):
            shutil.copy(os.path.join(self.gathered, name), work)
        environment = dict(os.environ)
        environment.pop("DIGIT_REPORT_DEBS", None)
        tree = work  # where the notices' commands run: the unpacked source, once they cd there
        for command in commands:
            words = re.sub(r"(?<!\w)PREFIX(?!\w)", prefix, command).replace("$PWD", tree).split()
            if words[0] == "cd":
                tree = os.path.join(tree, words[1])
                continue
            if words[0] == "export":
                name, value = words[1].split("=", 1)
                environment[name] = value
                continue
            # The workflow builds and tests the whole platform, under its emulator.
            done = subprocess.run(words, cwd=tree, env=environment, capture_output=True, check=False,
                                  timeout=4 * DEADLINE if "--workflow" in words else DEADLINE)
            self.assertEqual(done.returncode, 0, (command, done.stdout.decode()[-3000:], done.stderr.decode()[-3000:]))
            if words[:2] == ["cmake", "--preset"] or "-DDIGIT_REPORT_RELINK_PREFIX=%s" % prefix in words:
                self.assertIn("-- digit-report: relinked against the C library in %s/lib;" % prefix,
                              done.stdout.decode())
        with open(os.path.join(tree, "build", preset, "digit-report.map"), encoding="utf-8", errors="replace") as file:
            linked = file.read()
        own = os.path.join(prefix, "lib")
        for file in ("libc.a(", "crti.o", "crtn.o"):
            self.assertIn(os.path.join(own, file), linked, "the prefix's %s is not in the link" % file.rstrip("("))
        self.assertRegex(linked, re.escape(own) + r"/r?crt1\.o", "the prefix's start file is not in the link")
        self.assertNotRegex(linked, r"/sysroot/tree/\S*/(libc\.a\(|r?crt[1in]\.o)",
                            "the link takes the C library of the build's own tree")
        # Nothing of the cross compiler's own copies, or of the machine's C library and C++
        # runtime: every other file of the toolchain is the build's sysroot's.
        self.assertIsNone(re.search(r"(?<![\w/.-])(/usr/lib/gcc-cross/|/usr/[a-z0-9_]+-linux-gnu\w*/lib/|"
                                    r"/usr/lib/[a-z0-9_]+-linux-gnu\w*/|/usr/lib/gcc/[a-z0-9_]+-linux-gnu\w*/)", linked),
                          "the link takes files of the compiler's or the machine's own")
        # The same program, to the byte, as the release's: nothing was lost on the way. On
        # 64-bit ARM, ld names each veneer that works around the Cortex-A53 erratum 843419 in
        # the symbol table after the number of the input section it patches, which counts every
        # file that the link opened, the prefix's among them: that number alone may differ.
        with open(os.path.join(tree, "build", preset, "digit-report"), "rb") as again, \
                open(os.path.join(ROOT, "build", preset, "digit-report"), "rb") as released:
            ours, theirs = (VENEER.sub(b"e843419@____", program.read()) for program in (again, released))
            self.assertTrue(ours == theirs, "the relinked program differs from the release's")
        if elsewhere:
            return  # the release's program to the byte, whose dialogue its own workflow passed
        dialogue = _run("ctest", "--test-dir", os.path.join(tree, "build", preset), "-R", "^dialogue$",
                        "--output-on-failure", env=environment)
        self.assertEqual(dialogue.returncode, 0, dialogue.stdout.decode()[-3000:])
        self.assertIn(b"100% tests passed", dialogue.stdout)



if __name__ == "__main__":
    unittest.main()
