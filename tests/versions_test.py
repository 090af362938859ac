"""The version of the build, project(VERSION), is the one that each document of a release
names: the top section of CHANGELOG.md, the top entry of the Debian changelog and the
manual page's title line; and the two changelogs date the release alike. The README names
the release's files at that version too."""

import email.utils
import os
import re
import unittest


VERSION = os.environ.get("PACKAGE_VERSION", "")
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")


def _read(name):
    with open(os.path.join(SOURCE_DIR, name), encoding="utf-8") as file:
        return file.read()


class versions_test(unittest.TestCase):
    def test_documents_name_the_version_of_the_build(self):
        self.assertRegex(VERSION, r"^[0-9]+\.[0-9]+\.[0-9]+$")
        changelog = re.search(r"^## \[([^]]+)\] - ([0-9]{4}-[0-9]{2}-[0-9]{2})$",
                              _read("CHANGELOG.md"), re.M)
        debian = re.match(r"digit-report \(([^)]+)\) .*?\n -- .*?  (.*?)\n",
                          _read("packaging/changelog"), re.S)
        manual = re.match(r'\.TH DIGIT-REPORT 1 \S+ "digit-report ([^"]+)"', _read("man/digit-report.1"))
        self.assertEqual((changelog[1], debian[1], manual[1]), (VERSION,) * 3)
        released = email.utils.parsedate_to_datetime(debian[2]).date().isoformat()
        self.assertEqual(changelog[2], released)

    def test_readme_names_the_files_of_this_version(self):
        named = re.findall(r"digit-report[-_]([0-9]+\.[0-9]+\.[0-9]+)", _read("README.md"))
        self.assertNotEqual(named, [])
        self.assertEqual(set(named), {VERSION})


if __name__ == "__main__":
    unittest.main()
