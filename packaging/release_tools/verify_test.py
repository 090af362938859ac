"""verify-release on a small release folder, signed with a throwaway key: the whole release
passes; each tampered copy gives exactly its one fault line, no ok line for the check that
found it, no traceback, and the count of faults last."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
from typing import Any, Callable, Iterator, NamedTuple

import pytest

from release_tools import verify

ARTIFACT = "digit-report-1.2.0-linux-x86_64.tar.gz"
PROVENANCE = "digit-report-1.2.0.intoto.jsonl"
SOURCE = "sources/glibc_2.36-9.dsc"
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "verify-release")
# What --rebuild reads of a provenance, as the release writes it: the commit, then the
# toolchain and sysroot packages.
STATEMENT = {"predicate": {"buildDefinition": {
    "externalParameters": {"commit": "a" * 40, "sourceDateEpoch": 1},
    "resolvedDependencies": [
        {"digest": {"gitCommit": "a" * 40}, "name": "digit-report", "uri": "git+commit:" + "a" * 40},
        {"annotations": {"architecture": "amd64", "kind": "toolchain", "version": "12.2.0-14"}, "name": "g++-12",
         "digest": {"sha256": "b" * 64}, "uri": "pkg:deb/debian/g%2B%2B-12@12.2.0-14?arch=amd64"},
        {"annotations": {"architecture": "amd64", "kind": "toolchain", "version": "14.2.0-19"}, "name": "g++-14",
         "uri": "pkg:deb/debian/g%2B%2B-14@14.2.0-19?arch=amd64&distro=debian-13"},
        {"annotations": {"architecture": "s390x", "kind": "sysroot", "version": "2.36"}, "name": "libc6",
         "digest": {"sha256": "c" * 64}, "uri": "pkg:deb/debian/libc6@2.36?arch=s390x"},
        {"annotations": {"architecture": "all", "sysroot": "arm64", "kind": "sysroot", "version": "6.12"},
         "name": "linux-libc-dev", "digest": {"sha256": "d" * 64},
         "uri": "pkg:deb/debian/linux-libc-dev@6.12?arch=all&distro=debian-13"}]}}}


def _write(folder: str, name: str, data: bytes) -> None:
    with open(os.path.join(folder, name), "wb") as file:
        file.write(data)


def _sums(folder: str, names: list[str]) -> None:
    lines = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as file:
            lines.append("%s  %s\n" % (hashlib.sha256(file.read()).hexdigest(), name))
    _write(folder, "SHA256SUMS", "".join(lines).encode())


def _provenance(folder: str, statement: dict[str, Any]) -> None:
    _write(folder, PROVENANCE, json.dumps(statement).encode() + b"\n")


def _release(folder: str, covered: bool = True) -> None:
    _write(folder, ARTIFACT, b"archive")
    digest = hashlib.sha256(b"archive").hexdigest()
    _write(folder, ARTIFACT + ".sha256", b"%s  %s\n" % (digest.encode(), ARTIFACT.encode()))
    _write(folder, ARTIFACT + ".cdx.json", json.dumps(
        {"metadata": {"component": {"hashes": [{"alg": "SHA-256", "content": digest}]}}}).encode())
    _provenance(folder, {**STATEMENT, "subject": [{"name": ARTIFACT, "digest": {"sha256": digest}}] if covered else []})
    os.mkdir(os.path.join(folder, "sources"))
    _write(folder, SOURCE, b"Source: glibc\n")
    _sums(folder, [ARTIFACT, ARTIFACT + ".sha256", ARTIFACT + ".cdx.json", PROVENANCE, SOURCE])


class Signed(NamedTuple):
    release: str  # signed by the published key
    keys: str  # the file of the published key
    unpublished: str  # SHA256SUMS signed by another key
    another_text: str  # another text signed by the published key


@pytest.fixture(scope="module")
def signed(tmp_path_factory: Any) -> Iterator[Signed]:
    """A signed release, the file of the key that signed it, and two other signatures."""
    work = str(tmp_path_factory.mktemp("signed"))
    release = os.path.join(work, "release")
    os.mkdir(release)
    _release(release)
    _write(work, "another", b"another text")
    homes = [os.path.join(work, home) for home in ("published", "other")]
    try:
        for home, signature, signed_file in ((homes[0], os.path.join(release, "SHA256SUMS.asc"), "SHA256SUMS"),
                                             (homes[0], os.path.join(work, "another-text.asc"), "../another"),
                                             (homes[1], os.path.join(work, "unpublished.asc"), "SHA256SUMS")):
            environment = dict(os.environ, GNUPGHOME=home)
            gpg = ["gpg", "--batch", "--quiet", "--passphrase", ""]
            if not os.path.isdir(home):
                os.mkdir(home, 0o700)
                subprocess.run(gpg + ["--quick-generate-key", "digit-report releases", "ed25519", "sign", "1d"],
                               env=environment, check=True, timeout=60, capture_output=True)
            subprocess.run(gpg + ["--armor", "--detach-sign", "--output", signature,
                                  os.path.join(release, signed_file)], env=environment, check=True, timeout=60)
        keys = os.path.join(work, "keys.asc")
        with open(keys, "wb") as file:
            file.write(subprocess.run(gpg + ["--armor", "--export"], env=dict(os.environ, GNUPGHOME=homes[0]),
                                      check=True, timeout=60, capture_output=True).stdout)
        yield Signed(release, keys, os.path.join(work, "unpublished.asc"), os.path.join(work, "another-text.asc"))
    finally:
        for home in homes:  # no gpg-agent outlives the test
            subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=home), timeout=60,
                           capture_output=True, check=False)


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


def _replaced(name: str, make: Callable[[str], None]) -> Callable[[str], None]:
    """The file `name` replaced by what `make` puts at its path."""
    def replace(folder: str) -> None:
        path = os.path.join(folder, name)
        shutil.move(path, path + ".was") if os.path.isdir(path) else os.remove(path)
        make(path)
    return replace


def _link_out(folder: str) -> None:
    # A copy with the right digest, outside the folder: its target could change after the check.
    outside = folder + "-elsewhere"
    os.mkdir(outside)
    shutil.copy(os.path.join(folder, ARTIFACT), outside)
    os.remove(os.path.join(folder, ARTIFACT))
    os.symlink(os.path.join(outside, ARTIFACT), os.path.join(folder, ARTIFACT))


def _sources_elsewhere(folder: str) -> None:
    shutil.move(os.path.join(folder, "sources"), folder + "-sources")
    os.symlink(folder + "-sources", os.path.join(folder, "sources"))


def _oversized_sbom(folder: str) -> None:
    with open(os.path.join(folder, ARTIFACT + ".cdx.json"), "r+b") as file:
        file.truncate(verify.JSON_BOUND + 1)  # sparse: a file of 64 MiB and a byte, with no data


def _unlisted(folder: str) -> None:
    _write(folder, "install.sh", b"#!/bin/sh\n")
    _write(folder, "sources/extra.patch", b"\n")


def _statement(statement: dict[str, Any]) -> Callable[[str], None]:
    def write(folder: str) -> None:
        digest = hashlib.sha256(b"archive").hexdigest()
        _provenance(folder, {**statement, "subject": [{"name": ARTIFACT, "digest": {"sha256": digest}}]})
    return _resummed(write)


SUMS_OK = "ok     SHA256SUMS: the 5 files it lists"
CHECKSUMS_OK = "ok     1 .sha256 files agree with SHA256SUMS"
SBOMS_OK = "ok     1 SBOMs and the provenance checked against their artifacts"
NO_COMMIT = "has no predicate.buildDefinition.externalParameters.commit, a commit's 40 hexadecimal digits"
LINK = "FAULT  %s: is a symbolic link, not a file" % ARTIFACT
# Each tampered copy: what was done, how, the options beyond --unsigned, and every line between
# the signature's note and the count of faults.
CASES: list[tuple[str, Callable[[str], None], tuple[str, ...], list[str]]] = [
    ("one byte of an archive", _change_byte(ARTIFACT), (),
     ["FAULT  %s: its SHA-256 is not the one that SHA256SUMS lists" % ARTIFACT, CHECKSUMS_OK, SBOMS_OK]),
    ("an SBOM's hash", _resummed(_sbom_digest), (),
     [SUMS_OK, CHECKSUMS_OK, "FAULT  %s.cdx.json: does not name the SHA-256 of %s" % (ARTIFACT, ARTIFACT)]),
    ("an SBOM's JSON", _resummed(lambda folder: _write(folder, ARTIFACT + ".cdx.json", b"{\"metadata\":")), (),
     [SUMS_OK, CHECKSUMS_OK,
      "FAULT  %s.cdx.json: is not JSON (Expecting value: line 1 column 13 (char 12))" % ARTIFACT]),
    # A file whose SHA-256 failed is never read: one fault, not a second for what it holds.
    ("a changed SBOM", _change_byte(ARTIFACT + ".cdx.json"), (),
     ["FAULT  %s.cdx.json: its SHA-256 is not the one that SHA256SUMS lists" % ARTIFACT, CHECKSUMS_OK]),
    ("a missing SBOM", lambda folder: os.remove(os.path.join(folder, ARTIFACT + ".cdx.json")), (),
     ["FAULT  %s.cdx.json: listed in SHA256SUMS, but missing" % ARTIFACT, CHECKSUMS_OK]),
    ("an oversized SBOM", _resummed(_oversized_sbom), (),
     [SUMS_OK, CHECKSUMS_OK, "FAULT  %s.cdx.json: is larger than 64 MiB, the most that a JSON file of a release "
                             "is read to" % ARTIFACT]),
    ("the provenance's JSON", _resummed(lambda folder: _write(folder, PROVENANCE, b"{]\n")), (),
     [SUMS_OK, CHECKSUMS_OK, "FAULT  %s: is not JSON (Expecting property name enclosed in double quotes: line 1 "
                             "column 2 (char 1))" % PROVENANCE]),
    ("a subject's digest", _resummed(_subject_digest), (),
     [SUMS_OK, CHECKSUMS_OK, "FAULT  %s: does not cover %s by its SHA-256" % (PROVENANCE, ARTIFACT)]),
    ("a malformed SHA256SUMS line", _sums_line, (),
     ["FAULT  SHA256SUMS: line 6 is not a SHA-256 and a file name", CHECKSUMS_OK, SBOMS_OK]),
    ("a disagreeing .sha256", _resummed(lambda folder: _write(folder, ARTIFACT + ".sha256", b"0" * 64 + b"  " +
                                                             ARTIFACT.encode() + b"\n")), (),
     [SUMS_OK, "FAULT  %s.sha256: does not name the SHA-256 that SHA256SUMS lists for %s" % (ARTIFACT, ARTIFACT),
      SBOMS_OK]),
    ("a folder for an artifact", _replaced(ARTIFACT, os.mkdir), (),
     ["FAULT  %s: is a folder, not a file" % ARTIFACT, CHECKSUMS_OK, SBOMS_OK]),
    ("a link to /dev/zero for an artifact", _replaced(ARTIFACT, lambda path: os.symlink("/dev/zero", path)), (),
     [LINK, CHECKSUMS_OK, SBOMS_OK]),
    ("a link out of the folder, to the right bytes", _link_out, (), [LINK, CHECKSUMS_OK, SBOMS_OK]),
    ("a FIFO for an artifact", _replaced(ARTIFACT, os.mkfifo), (),
     ["FAULT  %s: is a FIFO, not a file" % ARTIFACT, CHECKSUMS_OK, SBOMS_OK]),
    ("sources/ a link to a folder elsewhere", _sources_elsewhere, (),
     ["FAULT  %s: its folder sources is a symbolic link, not a folder of the release" % SOURCE, CHECKSUMS_OK,
      SBOMS_OK]),
    ("a folder for SHA256SUMS", _replaced("SHA256SUMS", os.mkdir), (), ["FAULT  SHA256SUMS: is a folder, not a file"]),
    ("files that the release does not hold",
     _unlisted, (),
     [SUMS_OK, CHECKSUMS_OK, "note   install.sh: not part of the release (SHA256SUMS does not list it)",
      "note   sources/extra.patch: not part of the release (SHA256SUMS does not list it)", SBOMS_OK]),
    # --rebuild holds every field it reads to what it must be before it uses any.
    ("a provenance without predicate", _statement({}), ("--rebuild",),
     [SUMS_OK, CHECKSUMS_OK, SBOMS_OK, "FAULT  %s: %s" % (PROVENANCE, NO_COMMIT),
      "FAULT  %s: has no predicate.buildDefinition.externalParameters.sourceDateEpoch, a whole number of seconds"
      % PROVENANCE,
      "FAULT  %s: has no predicate.buildDefinition.resolvedDependencies, a list" % PROVENANCE]),
    ("a provenance without commit, and a dependency without digest",
     _statement({"predicate": {"buildDefinition": {"externalParameters": {"sourceDateEpoch": 1}, "resolvedDependencies": [
         {"uri": "pkg:deb/debian/libc6@2.36", "annotations": {"kind": "sysroot", "architecture": "s390x",
                                                               "version": "2.36"}}]}}}), ("--rebuild",),
     [SUMS_OK, CHECKSUMS_OK, SBOMS_OK, "FAULT  %s: %s" % (PROVENANCE, NO_COMMIT),
      "FAULT  %s: has no predicate.buildDefinition.resolvedDependencies[0].digest.sha256, a SHA-256 in hexadecimal"
      % PROVENANCE]),
]


def test_a_signed_release_passes_every_check(signed: Signed) -> None:
    status, lines, errors = _verify(signed.release, "--keys", signed.keys)
    assert (status, errors) == (0, "")
    assert lines[0].startswith("ok     SHA256SUMS.asc: signed by the published key ")
    assert lines[1:] == [SUMS_OK, CHECKSUMS_OK, SBOMS_OK, "verify-release: %s passed every check" % signed.release]


def test_each_tampered_copy_gives_its_one_fault(signed: Signed, tmp_path: Any, subtests: Any) -> None:
    for name, tamper, options, said in CASES:
        with subtests.test(name):
            copy = os.path.join(str(tmp_path), name.replace(" ", "-").replace("'", "").replace("/", ""))
            shutil.copytree(signed.release, copy)
            tamper(copy)
            os.remove(os.path.join(copy, "SHA256SUMS.asc"))  # the checks after the signature's
            status, lines, errors = _verify(copy, "--unsigned", "--keys", signed.keys, *options)
            count = len([line for line in said if line.startswith("FAULT")])
            assert (status, errors) == (1 if count else 0, "")
            first = [] if name == "a folder for SHA256SUMS" else [
                "note   the release is not signed; --unsigned: the signature is not checked"]
            last = ("verify-release: %d fault%s" % (count, "" if count == 1 else "s") if count else
                    "verify-release: %s passed every check, but it is not signed" % copy)
            assert lines == [*first, *said, last]


def test_each_signature_fault_is_named(signed: Signed, tmp_path: Any, subtests: Any) -> None:
    with open(signed.another_text, "rb") as file:
        another_text = file.read()
    with open(signed.unpublished, "rb") as file:
        unpublished = file.read()
    with open(os.path.join(signed.release, "SHA256SUMS.asc"), "rb") as file:
        good = file.read()
    key = subprocess.run(["gpg", "--batch", "--list-packets", signed.unpublished], capture_output=True, timeout=60,
                         check=False, env=dict(os.environ, GNUPGHOME=str(tmp_path))).stdout.decode()
    subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=str(tmp_path)), timeout=60,
                   check=False)
    key_id = key.split("keyid ")[1].split()[0].rstrip(",")
    malformed = "holds no signature that gpg can read: it is empty, cut short or malformed"
    for name, data, said in [
            ("an empty signature", b"", malformed),
            ("a signature cut short", good[: len(good) // 2], malformed),
            ("a signature of another text", another_text, "does not match SHA256SUMS: the text that was signed is another"),
            ("a signature by a key that is not published", unpublished,
             "signed by the key %s, which %s does not publish" % (key_id, signed.keys))]:
        with subtests.test(name):
            copy = os.path.join(str(tmp_path), name.replace(" ", "-"))
            shutil.copytree(signed.release, copy)
            _write(copy, "SHA256SUMS.asc", data)
            status, lines, errors = _verify(copy, "--keys", signed.keys)
            assert (status, errors) == (1, "")
            assert lines == ["FAULT  SHA256SUMS.asc: " + said, SUMS_OK, CHECKSUMS_OK, SBOMS_OK, "verify-release: 1 fault"]


def test_a_signature_is_held_to_the_published_keys_alone(signed: Signed, tmp_path: Any) -> None:
    # A keys file of the download itself cannot vouch for it.
    copy = os.path.join(str(tmp_path), "release")
    shutil.copytree(signed.release, copy)
    shutil.copy(signed.keys, os.path.join(copy, "keys.asc"))
    status, lines, _ = _verify(copy, "--keys", os.path.join(copy, "keys.asc"))
    assert status == 1
    assert lines[0] == "FAULT  %s is a file of the release itself, which cannot vouch for its own signature" \
        % os.path.join(copy, "keys.asc")


def test_the_rebuild_reads_the_provenance_as_the_release_writes_it() -> None:
    inputs = verify.rebuild_inputs(STATEMENT, PROVENANCE, verify.Checks())
    assert inputs == {"commit": "a" * 40, "epoch": "1", "repository": "", "version": "",
                      # By the sysroot: a .deb of every architecture is pinned in its sysroot's.
                      "pins": {"s390x": {"libc6": {"version": "2.36", "sha256": "c" * 64}},
                               "arm64": {"linux-libc-dev": {"version": "6.12", "sha256": "d" * 64}}},
                      # Each of its Debian release; one that names none was built on Debian 12.
                      "toolchain": [("g++-12", "amd64", "12.2.0-14", "12"), ("g++-14", "amd64", "14.2.0-19", "13")]}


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
    assert not verify.in_clone(tree)
    subprocess.run(["git", "init", "--quiet", tree], check=True, timeout=60)
    assert verify.in_clone(tree)


def test_a_difference_is_shown_as_diffoscope_shows_it(tmp_path: Any) -> None:
    if shutil.which("diffoscope") is None:
        pytest.skip("diffoscope is not installed here (Debian: diffoscope-minimal)")
    _write(str(tmp_path), "released", b"a file 407\n")
    _write(str(tmp_path), "rebuilt", b"a file 408\n")
    shown = verify.differences(str(tmp_path / "released"), str(tmp_path / "rebuilt"))
    assert "-a file 407" in shown and "+a file 408" in shown
