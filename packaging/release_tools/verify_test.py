"""verify-release on a small release folder, signed with a throwaway key: the whole release
passes; each tampered copy gives exactly its one fault line, no ok line for the check that
found it, no traceback, and the count of faults last."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
from typing import Any, Callable

import pytest

from release_tools import verify

ARTIFACT = "digit-report-1.2.0-linux-x86_64.tar.gz"
PROVENANCE = "digit-report-1.2.0.intoto.jsonl"
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "verify-release")


def _write(folder: str, name: str, data: bytes) -> None:
    with open(os.path.join(folder, name), "wb") as file:
        file.write(data)


def _sums(folder: str, names: list[str]) -> None:
    lines = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as file:
            lines.append("%s  %s\n" % (hashlib.sha256(file.read()).hexdigest(), name))
    _write(folder, "SHA256SUMS", "".join(lines).encode())


def _release(folder: str, sbom_digest: str = "", covered: bool = True) -> None:
    _write(folder, ARTIFACT, b"archive")
    digest = hashlib.sha256(b"archive").hexdigest()
    _write(folder, ARTIFACT + ".cdx.json", json.dumps(
        {"metadata": {"component": {"hashes": [{"alg": "SHA-256", "content": sbom_digest or digest}]}}}).encode())
    _write(folder, PROVENANCE, json.dumps(
        {"subject": [{"name": ARTIFACT, "digest": {"sha256": digest}}] if covered else []}).encode() + b"\n")
    _sums(folder, [ARTIFACT, ARTIFACT + ".cdx.json", PROVENANCE])


@pytest.fixture(scope="module")
def signed(tmp_path_factory: Any) -> tuple[str, str, dict[str, str]]:
    """A signed release, the file of the key that signed it, and gpg's environment."""
    work = str(tmp_path_factory.mktemp("signed"))
    keyring = os.path.join(work, "keyring")
    os.mkdir(keyring, 0o700)
    environment = dict(os.environ, GNUPGHOME=keyring)
    gpg = ["gpg", "--batch", "--quiet", "--passphrase", ""]
    for command in (gpg + ["--quick-generate-key", "digit-report releases", "ed25519", "sign", "1d"],):
        subprocess.run(command, env=environment, check=True, timeout=60, capture_output=True)
    keys = os.path.join(work, "keys.asc")
    with open(keys, "wb") as file:
        file.write(subprocess.run(gpg + ["--armor", "--export"], env=environment, check=True, timeout=60,
                                  capture_output=True).stdout)
    release = os.path.join(work, "release")
    os.mkdir(release)
    _release(release)
    subprocess.run(gpg + ["--armor", "--detach-sign", "--output", os.path.join(release, "SHA256SUMS.asc"),
                          os.path.join(release, "SHA256SUMS")], env=environment, check=True, timeout=60)
    return release, keys, environment


def _verify(folder: str, *options: str) -> tuple[int, list[str], str]:
    done = subprocess.run([sys.executable, SCRIPT, folder, *options], capture_output=True, timeout=60,
                          check=False)
    return done.returncode, done.stdout.decode().splitlines(), done.stderr.decode()


def _change_byte(name: str) -> Callable[[str], None]:
    def change(folder: str) -> None:
        with open(os.path.join(folder, name), "r+b") as file:
            first = file.read(1)
            file.seek(0)
            file.write(bytes([first[0] ^ 0x01]))
    return change


def _resummed(change: Callable[[str], None]) -> Callable[[str], None]:
    """A change whose SHA256SUMS is made again, so that only the later checks can see it."""
    def tamper(folder: str) -> None:
        change(folder)
        with open(os.path.join(folder, "SHA256SUMS"), encoding="utf-8") as file:
            names = [line.split("  ", 1)[1] for line in file.read().splitlines()]
        _sums(folder, [name for name in names if os.path.exists(os.path.join(folder, name))])
    return tamper


def _sbom_digest(folder: str) -> None:
    _write(folder, ARTIFACT + ".cdx.json", json.dumps(
        {"metadata": {"component": {"hashes": [{"alg": "SHA-256", "content": "0" * 64}]}}}).encode())


def _subject_digest(folder: str) -> None:
    _write(folder, PROVENANCE, json.dumps({"subject": [{"name": ARTIFACT, "digest": {"sha256": "1" * 64}}]}).encode())


def _sums_line(folder: str) -> None:
    with open(os.path.join(folder, "SHA256SUMS"), "a", encoding="utf-8") as file:
        file.write("not a digest\n")


SUMS_OK = "ok     SHA256SUMS: the 3 files it lists"
SBOMS_OK = "ok     1 SBOMs and the provenance checked against their artifacts"
CASES: list[tuple[str, Callable[[str], None], list[str]]] = [
    ("one byte of an archive", _change_byte(ARTIFACT),
     ["FAULT  %s: its SHA-256 is not the one that SHA256SUMS lists" % ARTIFACT, SBOMS_OK]),
    ("an SBOM's hash", _resummed(_sbom_digest),
     [SUMS_OK, "FAULT  %s.cdx.json: does not name the SHA-256 of %s" % (ARTIFACT, ARTIFACT)]),
    ("an SBOM's JSON", _resummed(lambda folder: _write(folder, ARTIFACT + ".cdx.json", b"{\"metadata\":")),
     [SUMS_OK, "FAULT  %s.cdx.json: is not JSON (Expecting value: line 1 column 13 (char 12))" % ARTIFACT]),
    ("a missing SBOM", lambda folder: os.remove(os.path.join(folder, ARTIFACT + ".cdx.json")),
     ["FAULT  %s.cdx.json: listed in SHA256SUMS, but missing" % ARTIFACT,
      "FAULT  %s.cdx.json: missing" % ARTIFACT]),
    ("the provenance's JSON", _resummed(lambda folder: _write(folder, PROVENANCE, b"{]\n")),
     [SUMS_OK, "FAULT  %s: is not JSON (Expecting property name enclosed in double quotes: line 1 column 2 "
               "(char 1))" % PROVENANCE]),
    ("a subject's digest", _resummed(_subject_digest),
     [SUMS_OK, "FAULT  %s: does not cover %s by its SHA-256" % (PROVENANCE, ARTIFACT)]),
    ("a malformed SHA256SUMS line", _sums_line,
     ["FAULT  SHA256SUMS: line 4 is not a SHA-256 and a file name", SBOMS_OK]),
]


def test_a_signed_release_passes_every_check(signed: tuple[str, str, dict[str, str]]) -> None:
    release, keys, _ = signed
    status, lines, errors = _verify(release, "--keys", keys)
    assert (status, errors) == (0, "")
    assert lines[0].startswith("ok     SHA256SUMS.asc: signed by the published key ")
    assert lines[1:] == [SUMS_OK, SBOMS_OK, "verify-release: %s passed every check" % release]


def test_each_tampered_copy_gives_its_one_fault(signed: tuple[str, str, dict[str, str]], tmp_path: Any,
                                                subtests: Any) -> None:
    release, keys, _ = signed
    for name, tamper, said in CASES:
        with subtests.test(name):
            copy = os.path.join(str(tmp_path), name.replace(" ", "-").replace("'", ""))
            shutil.copytree(release, copy)
            tamper(copy)
            os.remove(os.path.join(copy, "SHA256SUMS.asc"))  # the checks after the signature's
            status, lines, errors = _verify(copy, "--unsigned")
            count = len([line for line in said if line.startswith("FAULT")])
            assert (status, errors) == (1, "")
            assert lines == ["note   the release is not signed; --unsigned: the signature is not checked",
                             *said, "verify-release: %d fault%s" % (count, "" if count == 1 else "s")]


def test_a_signature_is_held_to_the_published_keys_alone(signed: tuple[str, str, dict[str, str]],
                                                         tmp_path: Any) -> None:
    release, keys, environment = signed
    copy = os.path.join(str(tmp_path), "release")
    shutil.copytree(release, copy)
    # One character of the armoured signature's body: the signature of another text.
    with open(os.path.join(copy, "SHA256SUMS.asc"), encoding="ascii") as file:
        armour = file.read().split("\n")
    body = armour.index("") + 1
    armour[body] = armour[body][:20] + ("A" if armour[body][20] != "A" else "B") + armour[body][21:]
    _write(copy, "SHA256SUMS.asc", "\n".join(armour).encode())
    status, lines, errors = _verify(copy, "--keys", keys)
    assert (status, errors) == (1, "")
    assert lines == ["FAULT  SHA256SUMS.asc: not a good signature of SHA256SUMS by a key of %s" % keys,
                     SUMS_OK, SBOMS_OK, "verify-release: 1 fault"]
    # A keys file of the download itself cannot vouch for it.
    shutil.copy(keys, os.path.join(release, "keys.asc"))
    try:
        status, lines, _ = _verify(release, "--keys", os.path.join(release, "keys.asc"))
    finally:
        os.remove(os.path.join(release, "keys.asc"))
    assert status == 1
    assert lines[0] == "FAULT  %s is a file of the release itself, which cannot vouch for its own signature" \
        % os.path.join(release, "keys.asc")


def test_the_tool_ends_with_one_line_that_counts_the_faults(tmp_path: Any) -> None:
    _release(str(tmp_path), covered=False)
    status, lines, _ = _verify(str(tmp_path), "--unsigned")
    assert status == 1
    assert lines[-1] == "verify-release: 1 fault"
    status, lines, errors = _verify(os.path.join(str(tmp_path), "none"))
    assert status == 1
    assert errors.strip().endswith("holds no SHA256SUMS")


def test_only_a_clone_of_the_project_vouches_for_its_keys(tmp_path: Any) -> None:
    # An unpacked source archive is no clone: its keys came with the download.
    tree = os.path.join(str(tmp_path), "digit-report-1.2.0")
    shutil.copytree(os.path.dirname(os.path.dirname(SCRIPT)), tree,
                    ignore=shutil.ignore_patterns(".git", "build", "node_modules", "__pycache__"))
    release = os.path.join(str(tmp_path), "release")
    os.mkdir(release)
    _release(release)
    _write(release, "SHA256SUMS.asc", b"")
    done = subprocess.run([sys.executable, os.path.join(tree, "packaging", "verify-release"), release],
                          capture_output=True, timeout=60, check=False, cwd=str(tmp_path))
    lines = done.stdout.decode().splitlines()
    assert done.returncode == 1
    assert lines[0] == ("FAULT  %s came with a download, not from a clone of the project: run verify-release "
                        "from a clone, or give --keys FILE" % os.path.relpath(
                            os.path.join(tree, "packaging", "release-keys.asc"), str(tmp_path)))
    assert verify.in_clone()
