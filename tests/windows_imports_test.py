"""digit-report.exe needs no DLL that Windows itself does not ship."""

import os
import subprocess
import unittest

from harness import PROGRAM

OBJDUMP = os.environ.get("OBJDUMP", "objdump")
# Windows' own: the kernel, and the C runtime as msvcrt or as the Universal CRT.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll"}


def _imported_dlls(path):
    done = subprocess.run([OBJDUMP, "-p", path], capture_output=True, check=True, timeout=60)
    return [line.split(b":", 1)[1].strip().decode()
            for line in done.stdout.splitlines() if line.strip().startswith(b"DLL Name:")]


class windows_imports_test(unittest.TestCase):
    def test_imports_only_windows_own_dlls(self):
        dlls = _imported_dlls(PROGRAM)
        self.assertIn("KERNEL32.dll", dlls)  # the table was read, not merely found empty
        foreign = [dll for dll in dlls
                   if dll.lower() not in WINDOWS_DLLS and not dll.lower().startswith("api-ms-win-crt-")]
        self.assertEqual(foreign, [])


if __name__ == "__main__":
    unittest.main()
