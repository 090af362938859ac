"""The version of the build comes from cmake/version.cmake: the newest release's, or that with
"+dev" after it while CHANGELOG.md's top section is [Unreleased]. Every document names the
newest release alike: CHANGELOG.md's newest dated section, the top entry of the Debian
changelog, the manual page's title line (the three dated alike), and every file that names
the release's files or SECURITY.md's supported release. packaging/bin/bump.py moves them all."""

import email.utils
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest


VERSION = os.environ.get("PACKAGE_VERSION", "")
RELEASED = os.environ.get("RELEASED_VERSION", "")
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
# Where a file names a release: an artifact's name, the manual's title, SECURITY.md's line.
MENTION = re.compile(r"(?:digit-report[-_ ]|today, )([0-9]+\.[0-9]+\.[0-9]+)(?![0-9])")
# The changelogs name every release; the tests' fixtures and the npm locks keep their own.
NOT_HELD = re.compile(r"(^CHANGELOG\.md|^packaging/deb/changelog|_test\.(py|mjs)|package(-lock)?\.json)$")


def _read(name):
    with open(os.path.join(SOURCE_DIR, name), encoding="utf-8") as file:
        return file.read()


def _files():
    """The project's files: git's list in a clone, else every file of the unpacked source."""
    if os.path.isdir(os.path.join(SOURCE_DIR, ".git")):
        listed = subprocess.run(["git", "-C", SOURCE_DIR, "ls-files", "-z"], capture_output=True, check=True,
                                timeout=60)
        return [name for name in listed.stdout.decode().split("\0") if name]
    found = []
    for folder, dirs, names in os.walk(SOURCE_DIR):
        dirs[:] = [d for d in dirs if not (folder == SOURCE_DIR and d == "build")]
        found += [os.path.relpath(os.path.join(folder, name), SOURCE_DIR) for name in names]
    return found


class versions_test(unittest.TestCase):
    def test_the_build_is_the_release_or_says_it_is_not(self):
        self.assertRegex(RELEASED, r"^[0-9]+\.[0-9]+\.[0-9]+$")
        top = re.search(r"^## .*$", _read("CHANGELOG.md"), re.M)[0]
        self.assertEqual(VERSION, RELEASED + "+dev" if top == "## [Unreleased]" else RELEASED, top)
        printed = subprocess.run([CMAKE, "-P", os.path.join(SOURCE_DIR, "cmake", "version.cmake")],
                                 capture_output=True, text=True, check=True, timeout=60)
        self.assertEqual(printed.stdout, VERSION + "\n")

    def test_documents_name_the_newest_release_and_date_it_alike(self):
        changelog = re.search(r"^## \[([^]]+)\] - ([0-9]{4}-[0-9]{2}-[0-9]{2})$", _read("CHANGELOG.md"), re.M)
        debian = re.match(r"digit-report \(([^)]+)\) .*?\n -- .*?  (.*?)\n", _read("packaging/deb/changelog"), re.S)
        manual = re.match(r'\.TH DIGIT-REPORT 1 (\S+) "digit-report ([^"]+)"', _read("man/digit-report.1"))
        self.assertEqual((changelog[1], debian[1], manual[2]), (RELEASED,) * 3)
        released = email.utils.parsedate_to_datetime(debian[2]).date().isoformat()
        self.assertEqual((changelog[2], manual[1]), (released, released))

    def test_every_file_that_names_a_release_names_the_newest(self):
        named = {}
        for name in _files():
            if NOT_HELD.search(name) or not os.path.isfile(os.path.join(SOURCE_DIR, name)):
                continue
            try:
                text = _read(name)
            except UnicodeDecodeError:
                continue
            for version in MENTION.findall(text):
                named.setdefault(version, set()).add(name)
        self.assertIn("README.md", named.get(RELEASED, set()))
        self.assertEqual({version: names for version, names in named.items() if version != RELEASED}, {})

    @unittest.skipIf(os.environ.get("BUMPED"), "this is the run on the bumped tree")
    def test_a_bump_on_a_clone_moves_every_document_to_the_new_version(self):
        if not os.path.isdir(os.path.join(SOURCE_DIR, ".git")):
            self.skipTest("the bump reads git's list of files, and this tree is no clone")
        with tempfile.TemporaryDirectory() as work:
            clone = os.path.join(work, "clone")
            subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE_DIR, clone], check=True, timeout=120)
            with open(os.path.join(clone, "CHANGELOG.md"), "r+", encoding="utf-8") as file:
                text = file.read()
                if not re.search(r"^## \[Unreleased\]$", text, re.M):
                    text = re.sub(r"^## \[", "## [Unreleased]\n\n- A change.\n\n## [", text, count=1, flags=re.M)
                    file.seek(0)
                    file.write(text)
            bumped = subprocess.run([sys.executable, os.path.join(clone, "packaging", "bin", "bump.py"), "99.0.0",
                                     "--date", "2027-01-02"], capture_output=True, text=True, timeout=60)
            self.assertEqual(bumped.returncode, 0, bumped.stderr)
            self.assertIn("bump: wrote README.md\n", bumped.stdout)
            again = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", __file__],
                                   env=dict(os.environ, SOURCE_DIR=clone, PACKAGE_VERSION="99.0.0",
                                            RELEASED_VERSION="99.0.0", BUMPED="1"),
                                   capture_output=True, text=True, timeout=120)
            self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
            self.assertIn("3 passed, 1 skipped", again.stdout)
            shutil.rmtree(clone)


if __name__ == "__main__":
    unittest.main()
