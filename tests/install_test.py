"""`cmake --install` into a temporary prefix, and the installed program and manual page."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import DEADLINE, EMULATOR, PROMPT, report

CMAKE = os.environ.get("CMAKE", "cmake")
BUILD_DIR = os.environ.get("BUILD_DIR", "")
MANUAL = os.environ.get("MANUAL", "")
INSTALLED_PROGRAM = os.environ.get("INSTALLED_PROGRAM", "")  # relative to the prefix
INSTALLED_MANUAL = os.environ.get("INSTALLED_MANUAL", "")  # the same; empty where none is


class install_test(unittest.TestCase):
    def test_installs_the_program_and_its_manual(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(
                [CMAKE, "--install", BUILD_DIR, "--prefix", prefix],
                check=True, capture_output=True, timeout=60,
            )
            if INSTALLED_MANUAL:
                manual = os.path.join(prefix, INSTALLED_MANUAL)
                with open(manual, "rb") as installed, open(MANUAL, "rb") as source:
                    self.assertEqual(installed.read(), source.read())

            done = subprocess.run(
                [*EMULATOR, os.path.join(prefix, INSTALLED_PROGRAM)],
                input=b"407\n1\n", capture_output=True, timeout=DEADLINE, check=False,
            )
            self.assertEqual(done.stdout, PROMPT + report([4, 0, 7], 11))
            self.assertEqual((done.stderr, done.returncode), (b"", 0))

    def test_manual_renders_without_a_warning(self):
        groff = shutil.which("groff")
        if groff is None:
            self.skipTest("groff is not installed")
        done = subprocess.run(
            [groff, "-man", "-ww", "-z", MANUAL], capture_output=True, timeout=60, check=False
        )
        self.assertEqual((done.stderr, done.returncode), (b"", 0))


if __name__ == "__main__":
    unittest.main()
