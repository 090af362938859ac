"""digit-report.exe needs no DLL that Windows itself does not ship."""

import os
import unittest

from binary_facts import foreign_dlls, pe_facts
from harness import PROGRAM

OBJDUMP = os.environ.get("OBJDUMP", "objdump")


class windows_imports_test(unittest.TestCase):
    def test_imports_only_windows_own_dlls(self):
        imports = pe_facts(OBJDUMP, PROGRAM)["imports"]
        self.assertIn("KERNEL32.dll", imports)  # the table was read, not merely found empty
        self.assertEqual(foreign_dlls(imports), [])


if __name__ == "__main__":
    unittest.main()
