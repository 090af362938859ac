"""packaging/release, gathering the artifacts that the release workflows have written: the
folder it makes, its SHA256SUMS as sha256sum checks it, and its signature, made with a
throwaway key in a keyring of its own, as gpg verifies it and as a changed byte breaks it.

Run after the workflows of every artifact: `python3 tests/release_test.py`.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import results

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE = os.path.join(ROOT, "packaging", "release")
PRESETS = os.path.join(ROOT, "packaging", "presets.py")
DEADLINE = 120


def _run(*command, **options):
    return subprocess.run(command, capture_output=True, timeout=DEADLINE, check=False, **options)


def _version():
    with open(os.path.join(ROOT, "build", "source", "CMakeCache.txt"), encoding="utf-8") as cache:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache.read(), re.M)[1]


class release_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keyring = tempfile.TemporaryDirectory()
        cls.gpg_env = dict(os.environ, GNUPGHOME=cls.keyring.name)
        made = _run("gpg", "--batch", "--passphrase", "", "--quick-generate-key",
                    "digit-report release test <release-test@digit-report.invalid>",
                    "ed25519", "sign", "1d", env=cls.gpg_env)
        assert made.returncode == 0, made.stderr.decode()
        listed = _run("gpg", "--batch", "--with-colons", "--list-secret-keys", env=cls.gpg_env)
        cls.key = re.search(r"^fpr:+([0-9A-F]+):", listed.stdout.decode(), re.M)[1]
        cls.version = _version()
        cls.out = os.path.join(ROOT, "build", "release-" + cls.version)

    @classmethod
    def tearDownClass(cls):
        _run("gpgconf", "--kill", "all", env=cls.gpg_env)
        cls.keyring.cleanup()

    def _release(self, *args):
        done = _run(RELEASE, "--no-build", *args, env=self.gpg_env)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def test_signed_release(self):
        said = self._release("--sign", self.key)
        self.assertIn("signed by " + self.key, said)
        # One artifact of each release preset, as its own workflow wrote it and its package
        # test checked its name.
        listed = _run(sys.executable, PRESETS, "release")
        self.assertEqual(listed.returncode, 0, listed.stderr.decode())
        presets = listed.stdout.decode().split()
        self.assertLessEqual({"deb", "source", "linux-x86_64", "windows", "wasm32-wasi"},
                             set(presets))
        artifacts = []
        for preset in presets:
            written = [name for name in os.listdir(os.path.join(ROOT, "build", preset))
                       if re.fullmatch(r"digit-report[-_]%s([-_].+)?\.(tar\.gz|deb|zip)"
                                       % re.escape(self.version), name)]
            self.assertEqual(len(written), 1, (preset, written))
            artifacts += written
        self.assertEqual(sorted(os.listdir(self.out)), sorted(
            artifacts + [a + ".sha256" for a in artifacts] + ["SHA256SUMS", "SHA256SUMS.asc"]))
        with open(os.path.join(self.out, "SHA256SUMS"), encoding="utf-8") as sums:
            self.assertEqual(sorted(line.split("  ", 1)[1] for line in sums.read().splitlines()),
                             sorted(artifacts))
        checked = _run("sha256sum", "-c", "SHA256SUMS", cwd=self.out)
        self.assertEqual(checked.returncode, 0, checked.stdout.decode())
        verified = _run("gpg", "--batch", "--verify", "SHA256SUMS.asc", "SHA256SUMS",
                        cwd=self.out, env=self.gpg_env)
        self.assertEqual(verified.returncode, 0, verified.stderr.decode())

        with tempfile.TemporaryDirectory() as place:
            for name in ("SHA256SUMS", "SHA256SUMS.asc"):
                shutil.copy(os.path.join(self.out, name), place)
            with open(os.path.join(place, "SHA256SUMS"), "r+b") as sums:
                first = sums.read(1)
                sums.seek(0)
                sums.write(b"0" if first != b"0" else b"1")
            tampered = _run("gpg", "--batch", "--verify", "SHA256SUMS.asc", "SHA256SUMS",
                            cwd=place, env=self.gpg_env)
            self.assertNotEqual(tampered.returncode, 0)
            self.assertIn(b"BAD signature", tampered.stderr)

    def test_unsigned_release_says_so(self):
        said = self._release()
        self.assertIn("is unsigned", said)
        self.assertNotIn("SHA256SUMS.asc", os.listdir(self.out))
        self.assertIn("SHA256SUMS", os.listdir(self.out))


if __name__ == "__main__":
    results.main()
