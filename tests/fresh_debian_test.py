"""The Debian package and the README's Quick start on a Debian made fresh: a minimal chroot of
Debian FRESH_DEBIAN (12 or 13), made anew with packaging/bin/buildenv.py, which holds nothing but
apt and what it needs. In order:

1. The package, on the pristine chroot: `apt install ./digit-report_VERSION_amd64.deb`, the
   dialogue suite against the installed /usr/bin/digit-report, `man digit-report` with man-db,
   and `apt-get remove`, which must leave no file of the package behind.
2. The newcomer: only the packages of the README's apt-get line, read from README.md, and then
   the README's two commands word for word, in a copy of the commit (`git archive HEAD`) and in
   the unpacked source archive; the first is fed what the README's example types, and must
   write what the example shows.

Run by .ci/run once the deb and source workflows have written their artifacts:
`FRESH_DEBIAN=13 /usr/bin/python3 -m pytest tests/fresh_debian_test.py`. The chroot is
build/fresh/debian-N, removed at the end.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE = os.environ.get("FRESH_DEBIAN", "12")
FOLDER = os.path.join(ROOT, "build", "fresh", "debian-" + RELEASE)
BUILDENV = [sys.executable, os.path.join(ROOT, "packaging", "bin", "buildenv.py")]
DEADLINE = 1200  # seconds for one command: a whole build and test of the tree, on 2 cores
with open(os.path.join(ROOT, "tests", "dialogue.json"), encoding="utf-8") as _file:
    PROMPT = json.load(_file)["prompt"]  # the program's, as every suite reads it


def _run(*command, **options):
    options.setdefault("capture_output", True)
    return subprocess.run(command, timeout=DEADLINE, check=False, **options)


def _inside(*command, cwd="/", stdin=None):
    """A command in the chroot; its output, exit status and all."""
    return _run(*BUILDENV, "run", FOLDER, "--cwd", cwd, "--", *command, input=stdin)


def _quick_start():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as file:
        return file.read().split("## Quick start", 1)[1].split("\n## ", 1)[0]


def _readme_example():
    """What the README's example types, and what the program writes for it, its echo left out."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as file:
        example = file.read().split("$ digit-report\n", 1)[1].split("\n$ echo $?", 1)[0].split("\n")
    number = re.fullmatch(re.escape(PROMPT) + r"(\S+)", example[0])[1]
    typed = "%s\n%s\n" % (number, example[-1])
    return typed.encode(), (PROMPT + "\n".join(example[1:-1]) + "\n").encode()


class fresh_debian_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        record = os.path.join(ROOT, "build", "source", "build-record.json")
        if not os.path.exists(record):
            raise AssertionError("nothing is built: run cmake --workflow --preset deb and --preset source first")
        with open(record, encoding="utf-8") as file:
            cls.version = json.load(file)["version"]
        cls.deb = os.path.join(ROOT, "build", "deb", "digit-report_%s_amd64.deb" % cls.version)
        cls.source = os.path.join(ROOT, "build", "source", "digit-report-%s.tar.gz" % cls.version)
        for artifact in (cls.deb, cls.source):
            assert os.path.exists(artifact), "%s is not built: run its workflow first" % artifact
        # Made anew: a chroot that a run before has installed into is no longer fresh.
        removed = _run(*BUILDENV, "remove", FOLDER)
        assert removed.returncode == 0, removed.stderr.decode()
        made = _run(*BUILDENV, "make", RELEASE, FOLDER)
        assert made.returncode == 0, made.stderr.decode()

    @classmethod
    def tearDownClass(cls):
        _run(*BUILDENV, "remove", FOLDER)

    def test_1_the_package_installs_runs_and_leaves_nothing_behind(self):
        shutil.copy(self.deb, os.path.join(FOLDER, "tmp"))
        name = os.path.basename(self.deb)
        installed = _inside("apt", "install", "-y", "./" + name, cwd="/tmp")
        self.assertEqual(installed.returncode, 0, installed.stderr.decode()[-3000:])
        # The dialogue suite, run here, starts the installed program in the chroot.
        dialogue = _run(sys.executable, "-m", "pytest", "-q", os.path.join(ROOT, "tests", "dialogue_test.py"),
                        env=dict(os.environ, DIGIT_REPORT="/usr/bin/digit-report",
                                 DIGIT_REPORT_EMULATOR="chroot;" + FOLDER))
        self.assertEqual(dialogue.returncode, 0, dialogue.stdout.decode()[-3000:])
        self.assertRegex(dialogue.stdout.decode(), r"\b[1-9][0-9]* passed")
        manual = _inside("sh", "-c", "apt-get install -y -q man-db >/dev/null && MANPAGER=cat MANWIDTH=80 man digit-report")
        self.assertEqual(manual.returncode, 0, manual.stderr.decode()[-3000:])
        self.assertRegex(manual.stdout, rb"NAME\s+digit-report\s+-\s+write the decimal digits")
        self.assertIn(PROMPT.encode(), manual.stdout)
        listed = _inside("dpkg", "-L", "digit-report")
        self.assertEqual(listed.returncode, 0)
        files = [path for path in listed.stdout.decode().splitlines()
                 if path.startswith("/") and not os.path.isdir(os.path.join(FOLDER, path.lstrip("/")))]
        self.assertIn("/usr/bin/digit-report", files)
        removed = _inside("apt-get", "remove", "-y", "digit-report")
        self.assertEqual(removed.returncode, 0, removed.stderr.decode()[-3000:])
        left = [path for path in files if os.path.lexists(os.path.join(FOLDER, path.lstrip("/")))]
        self.assertEqual(left, [], "apt-get remove left files of the package behind")

    def test_2_the_readme_quick_start_works_word_for_word(self):
        quick_start = _quick_start()
        (packages,) = re.findall(r"^apt-get install (.+)$", quick_start, re.M)
        installed = _inside("sh", "-c", "apt-get update -q && apt-get install -y -q " + packages)
        self.assertEqual(installed.returncode, 0, installed.stdout.decode()[-3000:] + installed.stderr.decode()[-3000:])
        commands = re.findall(r"^(cmake .*)$", quick_start, re.M)
        self.assertEqual(len(commands), 2, commands)
        # The tree as the commit holds it, and the source archive unpacked.
        trees = {}
        clone = os.path.join(FOLDER, "newcomer", "commit")
        os.makedirs(clone)
        archived = subprocess.run(["git", "-C", ROOT, "archive", "HEAD"], capture_output=True, check=True, timeout=60)
        unpacked = _run("tar", "-x", "-C", clone, input=archived.stdout)
        self.assertEqual(unpacked.returncode, 0)
        trees["a copy of the commit"] = "/newcomer/commit"
        with tarfile.open(self.source) as archive:
            archive.extractall(os.path.join(FOLDER, "newcomer"))
        trees["the source archive"] = "/newcomer/" + os.path.basename(self.source)[: -len(".tar.gz")]
        typed, written = _readme_example()
        for tree, inside in trees.items():
            with self.subTest(tree):
                ran = _inside("sh", "-c", commands[0], cwd=inside, stdin=typed)
                self.assertEqual((ran.stdout, ran.returncode), (written, 0), ran.stderr.decode()[-3000:])
                tested = _inside("sh", "-c", commands[1], cwd=inside)
                output = tested.stdout.decode(errors="replace")
                self.assertEqual(tested.returncode, 0, output[-4000:] + tested.stderr.decode()[-2000:])
                self.assertRegex(output, r"100% tests passed, 0 tests failed out of [0-9]+")


    @unittest.skipUnless(RELEASE == "13", "the package is built on Debian 13 in the Debian 13 lane")
    def test_3_a_package_built_here_runs_on_a_fresh_debian_12_or_refuses_to_install(self):
        # The Debian package's build, on this Debian 13 on purpose (its preset's row is Debian 12's,
        # so the configure is told to go on), with the README's packages, dpkg-dev and
        # file (which its shared-library scan needs) and python3-jsonschema (which holds its
        # build record and link facts to their schemas), then installed on a Debian 12 made fresh
        # for it: its Depends must be true of what the program needs, however it was linked.
        tree = "/newcomer/commit"
        built = _inside("sh", "-c", "DEBIAN_FRONTEND=noninteractive apt-get install -y -q dpkg-dev file "
                        "python3-jsonschema >/dev/null && "
                        "cmake --preset deb -DBUILD_TESTING=OFF -DDIGIT_REPORT_ANY_RELEASE=ON >/dev/null && "
                        "cmake --build --preset deb >/dev/null && "
                        "cpack --preset deb >/dev/null && ls build/deb/*.deb", cwd=tree)
        self.assertEqual(built.returncode, 0, built.stdout.decode()[-3000:] + built.stderr.decode()[-3000:])
        package = os.path.join(FOLDER, tree.lstrip("/"), built.stdout.decode().split()[-1])
        older = FOLDER + "-debian-12"
        made = _run(*BUILDENV, "make", "12", older)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        try:
            shutil.copy(package, os.path.join(older, "tmp"))
            installed = _run(*BUILDENV, "run", older, "--cwd", "/tmp", "--", "apt", "install", "-y",
                             "./" + os.path.basename(package))
            said = installed.stdout.decode() + installed.stderr.decode()
            if installed.returncode != 0:
                self.assertRegex(said, r"Depends: libstdc\+\+6 \(>= [0-9.]+\)", "it failed to install for another cause")
                return
            typed, written = _readme_example()
            ran = _run(*BUILDENV, "run", older, "--", "digit-report", input=typed)
            self.assertEqual((ran.stdout, ran.returncode), (written, 0), "installed on Debian 12, it does not run")
        finally:
            _run(*BUILDENV, "remove", older)

    def test_4_what_the_tests_need_is_said_for_this_release(self):
        # packaging/data/needs.txt names what the build environment of each Debian release holds: on
        # either release it names what is missing with the line that installs it, and only
        # this release's needs: the Debian package's tools on 12, its platforms' compilers and
        # clang 19 on 13, and no name that the other release alone has.
        said = _inside("packaging/bin/needs", cwd="/newcomer/commit")
        self.assertEqual(said.returncode, 1)
        line = re.search(r"\n  apt-get install --no-install-recommends (.*)\n", said.stderr.decode())
        self.assertIsNotNone(line, said.stderr.decode())
        named = set(line[1].split())
        if RELEASE == "12":
            self.assertIn("lintian", named)
            self.assertEqual(named & {"g++-aarch64-linux-gnu", "clang-19"}, set())
        else:
            self.assertTrue({"g++-aarch64-linux-gnu", "qemu-user", "clang-19"} <= named, named)
            self.assertEqual(named & {"lintian", "clang-14", "g++-s390x-linux-gnu"}, set())

if __name__ == "__main__":
    unittest.main()
