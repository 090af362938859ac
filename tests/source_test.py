"""The source archive, taken apart: its name and checksum file, that it holds exactly the
files of the last commit, as the commit holds them and with the modes git records, and that,
unpacked where no git repository is, it passes the README's test command; and a plain configure
of the tree, with a python3 first on PATH that cannot run the suites.

CPack writes the archive afresh into a temporary folder, as the package step of the source
workflow writes it into the build folder.
"""

import hashlib
import json
import os
import re
import subprocess
import tarfile
import tempfile
import unittest


CPACK = os.environ.get("CPACK", "cpack")
CMAKE = os.environ.get("CMAKE", "cmake")
CPACK_CONFIG = os.environ.get("CPACK_CONFIG", "")
SOURCE_NAME = os.environ.get("SOURCE_NAME", "")  # digit-report-<version>
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")


def _committed():
    """Each file of the last commit: its mode, and git's object name for its content."""
    listing = subprocess.run(["git", "-C", SOURCE_DIR, "ls-tree", "-r", "-z", "--full-tree", "HEAD"],
                             check=True, capture_output=True, timeout=60).stdout.decode()
    entries = [entry.split("\t", 1) for entry in listing.split("\0") if entry]
    return {path: (0o755 if info.split()[0] == "100755" else 0o644, info.split()[2])
            for info, path in entries}


def _blob_name(content):
    """The name that git gives a file of this content."""
    return hashlib.sha1(b"blob %d\0" % len(content) + content).hexdigest()


def _readme_test_command():
    """The Quick start's command that passes the tests, as the README gives it."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as file:
        quick_start = file.read().split("## Quick start", 1)[1].split("\n## ", 1)[0]
    (command,) = re.findall(r"^cmake --workflow .*$", quick_start, re.M)
    return command.split()


class source_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.work.name, "out")
        packed = subprocess.run([CPACK, "--config", CPACK_CONFIG, "-B", cls.out],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300,
                                check=False)
        if packed.returncode != 0:
            raise RuntimeError("cpack failed:\n" + packed.stdout.decode(errors="replace"))
        cls.files = sorted(n for n in os.listdir(cls.out) if not n.startswith("_CPack"))
        cls.archive = os.path.join(cls.out, SOURCE_NAME + ".tar.gz")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_name_and_checksum_file(self):
        # The archive, its .sha256, and packed.json, which records the archive that CPack wrote.
        name = SOURCE_NAME + ".tar.gz"
        self.assertEqual(self.files, [name, name + ".sha256", "packed.json"])
        with open(self.archive, "rb") as archive:
            digest = hashlib.sha256(archive.read()).hexdigest()
        with open(self.archive + ".sha256", "rb") as checksum:
            self.assertEqual(checksum.read(), ("%s  %s\n" % (digest, name)).encode())
        with open(self.archive, "rb") as archive:
            digest512 = hashlib.sha512(archive.read()).hexdigest()
        with open(os.path.join(self.out, "packed.json"), encoding="utf-8") as packed:
            self.assertEqual(json.load(packed), {"schema": 2, "artifact": {"name": name, "sha256": digest, "sha512": digest512},
                                                 "program": None, "control": None})

    def test_holds_exactly_the_committed_files_with_their_modes(self):
        with tarfile.open(self.archive) as archive:
            members = archive.getmembers()
            files = {m.name: (m.mode, _blob_name(archive.extractfile(m).read()))
                     for m in members if m.isfile()}
        self.assertEqual(files, {SOURCE_NAME + "/" + p: f for p, f in _committed().items()})
        self.assertEqual({m.name.split("/")[0] for m in members}, {SOURCE_NAME})
        self.assertEqual({m.mode for m in members if m.isdir()}, {0o755})
        self.assertEqual({m.type for m in members}, {tarfile.REGTYPE, tarfile.DIRTYPE})
        if os.environ.get("SOURCE_DATE_EPOCH"):
            self.assertEqual({m.mtime for m in members}, {int(os.environ["SOURCE_DATE_EPOCH"])})

    def test_unpacked_where_no_repository_is_it_passes_the_test_command(self):
        command = _readme_test_command()
        self.assertEqual(command[0], "cmake")
        with tempfile.TemporaryDirectory() as place:
            with tarfile.open(self.archive) as archive:
                archive.extractall(place)
            top = os.path.join(place, SOURCE_NAME)
            no_repository = subprocess.run(["git", "-C", top, "rev-parse", "--git-dir"],
                                           capture_output=True, timeout=60, check=False)
            self.assertNotEqual(no_repository.returncode, 0, "a git repository is around it")
            done = subprocess.run([CMAKE, *command[1:]], cwd=top, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=840, check=False)
        output = done.stdout.decode(errors="replace")
        self.assertEqual(done.returncode, 0, output[-6000:])
        self.assertRegex(output, r"100% tests passed, 0 tests failed out of [0-9]+")

    def test_a_plain_configure_takes_a_python_that_runs_the_tests(self):
        # A python3 without Debian's modules first on PATH, as a Python of one's own is: a
        # configure that is given no Python takes Debian's, and one that is given this one
        # stops, naming the packages.
        with tempfile.TemporaryDirectory() as place:
            bare = os.path.join(place, "bin", "python3")
            os.makedirs(os.path.dirname(bare))
            with open(bare, "w", encoding="utf-8") as file:
                file.write("#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n")  # no site-packages
            os.chmod(bare, 0o755)
            environment = dict(os.environ, PATH=os.path.dirname(bare) + os.pathsep + os.environ["PATH"])
            for given, said in [([], "the tests run under /usr/bin/python3"),
                                (["-DPython3_EXECUTABLE=" + bare],
                                 "apt-get install python3-pytest python3-pytest-subtests")]:
                with self.subTest(given=given):
                    build = os.path.join(place, "build-%d" % len(given))
                    done = subprocess.run([CMAKE, "-S", SOURCE_DIR, "-B", build, *given], env=environment,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300,
                                          check=False)
                    output = re.sub(r"\s+", " ", done.stdout.decode(errors="replace"))
                    self.assertIn(said, output)
                    self.assertEqual(done.returncode, 1 if given else 0, output[-3000:])


if __name__ == "__main__":
    unittest.main()
