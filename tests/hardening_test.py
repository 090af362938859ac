"""The configure stops rather than link a program without the protections that a release
claims: a relink against a prefix whose C library cannot link them, and a release preset
whose probes fail, stop with one message that names what would be lost and why; a
development build goes on, warned. The project is configured afresh in a temporary folder
with the machine's own compiler, against a C library made broken on purpose: an empty libc.a
beside Debian's libc.so, a linker script that names the machine's own files."""

import os
import shutil
import subprocess
import tempfile
import unittest

CMAKE = os.environ.get("CMAKE", "cmake")
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
COMPILER = os.environ.get("CXX_COMPILER", "g++")
GENERATOR = os.environ.get("GENERATOR", "Ninja")
MAKE_PROGRAM = os.environ.get("MAKE_PROGRAM", "")
DEADLINE = 300


def _file_of_compiler(name):
    return subprocess.run([COMPILER, "-print-file-name=" + name], capture_output=True, text=True, check=True,
                          timeout=60).stdout.strip()


class hardening_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        # A prefix as a relink takes it, whose libc.a links nothing, and whose libc.so is
        # Debian's linker script, naming the machine's own shared C library.
        cls.lib = os.path.join(cls.work, "prefix", "lib")
        os.makedirs(cls.lib)
        for name in ("crt1.o", "crti.o", "crtn.o", "rcrt1.o", "libc.so"):
            shutil.copy(_file_of_compiler(name), cls.lib)
        with open(os.path.join(cls.lib, "libc.a"), "wb") as file:
            file.write(b"!<arch>\n")
        with open(os.path.join(cls.lib, "libc.so"), encoding="utf-8") as file:
            cls.script_names = next(word for word in file.read().split() if word.startswith("/") and "libc.so" in word)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def _configure(self, name, *options):
        build = os.path.join(self.work, name)
        command = [CMAKE, "-S", SOURCE_DIR, "-B", build, "-G", GENERATOR, "-DBUILD_TESTING=OFF",
                   "-DCMAKE_CXX_COMPILER=" + COMPILER, *options]
        if MAKE_PROGRAM:
            command.append("-DCMAKE_MAKE_PROGRAM=" + MAKE_PROGRAM)
        done = subprocess.run(command, capture_output=True, timeout=DEADLINE, check=False)
        # CMake folds its messages' lines; the words are what count.
        return done.returncode, " ".join(done.stdout.decode().split()), " ".join(done.stderr.decode().split())

    def test_a_claimed_protection_that_a_probe_cannot_link_stops_the_configure(self):
        prefix = os.path.dirname(self.lib)
        for name, options in [("a relink", ["-DDIGIT_REPORT_RELINK_PREFIX=" + prefix]),
                              ("a release preset's relink", ["-DDIGIT_REPORT_RELINK_PREFIX=" + prefix,
                                                             "-DDIGIT_REPORT_RELEASE_LINK=static-pie"])]:
            with self.subTest(name):
                status, out, errors = self._configure(name.replace(" ", "-").replace("'", ""), *options)
                self.assertNotEqual(status, 0, out)
                self.assertIn("digit-report: the program would be linked without the stack protector "
                              "(-fstack-protector-strong)", errors)
                self.assertIn("the probes' links failed against the C library in %s" % self.lib, errors)
                self.assertIn("its libc.so names %s, outside the prefix" % self.script_names, errors)
                self.assertNotIn("Generating done", out)
        status, out, errors = self._configure("a-release-preset", "-DDIGIT_REPORT_RELEASE_LINK=static-pie",
                                              "-DCMAKE_EXE_LINKER_FLAGS=-L" + self.lib)
        self.assertNotEqual(status, 0, out)
        self.assertIn("digit-report: the program would be linked without the stack protector", errors)
        self.assertIn("the static-pie link, with what it carries (it would be dynamic)", errors)

    def test_a_development_build_goes_on_warned(self):
        # The same C library found by the linker's search alone: no relink, and no release link.
        status, out, errors = self._configure("development", "-DCMAKE_EXE_LINKER_FLAGS=-L" + self.lib)
        self.assertEqual(status, 0, errors)
        self.assertIn("CMake Warning", errors)
        self.assertIn("digit-report: the program is linked without the stack protector (-fstack-protector-strong)",
                      errors)
        self.assertIn("-- digit-report: linked as dynamic", out)


if __name__ == "__main__":
    unittest.main()
