"""verify-release on a small release folder, signed with a throwaway key: the whole release
passes; each tampered copy gives exactly its one fault line, no ok line for the check that
found it, no traceback, and the count of faults last."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
from typing import Any, Callable, Iterator, NamedTuple

import pytest

from release_tools import verify

ARTIFACT = "digit-report-1.2.0-linux-x86_64.tar.gz"
PROVENANCE = "digit-report-1.2.0.intoto.jsonl"
SOURCE = "sources/glibc_2.36-9.dsc"
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bin", "verify-release")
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
    # Written out: a file of holes would be refused before it is hashed.
    _write(folder, ARTIFACT + ".cdx.json", b" " * (verify.JSON_BOUND + 1))


def _unlisted(folder: str) -> None:
    _write(folder, "install.sh", b"#!/bin/sh\n")
    _write(folder, "sources/extra.patch", b"\n")


def _statement(statement: dict[str, Any]) -> Callable[[str], None]:
    def write(folder: str) -> None:
        digest = hashlib.sha256(b"archive").hexdigest()
        _provenance(folder, {**statement, "subject": [{"name": ARTIFACT, "digest": {"sha256": digest}}]})
    return _resummed(write)


SUMS_OK = "ok     SHA256SUMS: the 5 files it lists"
PASSED = "verify-release: digit-report 1.2.0 (a release) in %s passed every check"
NOT_CHECKED = ", but its signature was not checked: its files agree with a list that nothing vouches for"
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
    assert lines[1:] == [SUMS_OK, CHECKSUMS_OK, SBOMS_OK, PASSED % signed.release]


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
                    PASSED % copy + NOT_CHECKED)
            assert lines == [*first, *said, last]


def _gpg(home: str, *arguments: str) -> bytes:
    """gpg in the keyring `home`, made where it is missing."""
    os.makedirs(home, 0o700, exist_ok=True)
    return subprocess.run(["gpg", "--batch", "--quiet", "--passphrase", "", "--pinentry-mode", "loopback", *arguments],
                          env=dict(os.environ, GNUPGHOME=home), check=True, timeout=60, capture_output=True).stdout


def _fingerprint(home: str) -> str:
    listed = _gpg(home, "--with-colons", "--list-keys").decode()
    return next(line.split(":")[9] for line in listed.splitlines() if line.startswith("fpr:"))


class Lapsed(NamedTuple):
    keys: str  # a key that expired on 2024-03-02
    fingerprint: str
    early: bytes  # SHA256SUMS signed by it on 2024-02-01, before it expired
    late: bytes  # and on 2024-06-01, after
    revoked_keys: str  # a key revoked since it signed
    revoked_fingerprint: str
    revoked: bytes


@pytest.fixture(scope="module")
def lapsed(signed: Signed, tmp_path_factory: Any) -> Iterator[Lapsed]:
    """Keys that gpg only warns about: gpg will not sign with a key that has expired, so each
    signature is made at a faked time, and the expiry is set after, at an earlier one."""
    work = str(tmp_path_factory.mktemp("lapsed"))
    sums = os.path.join(signed.release, "SHA256SUMS")
    homes = [os.path.join(work, "lapsing"), os.path.join(work, "revoked")]
    try:
        lapsing, revoked = homes
        _gpg(lapsing, "--faked-system-time", "20240101T000000", "--quick-generate-key", "digit-report releases",
             "ed25519", "sign", "0")
        fingerprint = _fingerprint(lapsing)
        for when, name in (("20240201T000000", "early"), ("20240601T000000", "late")):
            _gpg(lapsing, "--faked-system-time", when, "--armor", "--detach-sign", "--output",
                 os.path.join(work, name + ".asc"), sums)
        _gpg(lapsing, "--faked-system-time", "20240301T000000", "--quick-set-expire", fingerprint, "1d")
        _write(work, "lapsing.asc", _gpg(lapsing, "--armor", "--export"))
        _gpg(revoked, "--quick-generate-key", "digit-report releases", "ed25519", "sign", "0")
        revoked_fingerprint = _fingerprint(revoked)
        _gpg(revoked, "--armor", "--detach-sign", "--output", os.path.join(work, "revoked.asc"), sums)
        with open(os.path.join(revoked, "openpgp-revocs.d", revoked_fingerprint + ".rev"), encoding="ascii") as file:
            _write(work, "revocation", file.read().replace(":-----BEGIN", "-----BEGIN").encode())
        _gpg(revoked, "--import", os.path.join(work, "revocation"))
        _write(work, "revoked-keys.asc", _gpg(revoked, "--armor", "--export"))
        read = {}
        for name in ("early", "late", "revoked"):
            with open(os.path.join(work, name + ".asc"), "rb") as file:
                read[name] = file.read()
        yield Lapsed(os.path.join(work, "lapsing.asc"), fingerprint, read["early"], read["late"],
                     os.path.join(work, "revoked-keys.asc"), revoked_fingerprint, read["revoked"])
    finally:
        for home in homes:
            subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=home), timeout=60,
                           capture_output=True, check=False)


UNSIGNED_LIST = ["note   nothing below is verified: SHA256SUMS is not signed by a published key, so what it lists is "
                 "checked only against itself", "unsigned list: SHA256SUMS: the 5 files it lists",
                 "unsigned list: 1 .sha256 files agree with SHA256SUMS",
                 "unsigned list: 1 SBOMs and the provenance checked against their artifacts"]
NOTHING_VERIFIED = "verify-release: 1 fault; nothing was verified, since SHA256SUMS is not signed by a published key"


def test_each_signature_fault_is_named(signed: Signed, lapsed: Lapsed, tmp_path: Any, subtests: Any) -> None:
    read = {}
    for name, path in (("another", signed.another_text), ("unpublished", signed.unpublished),
                       ("good", os.path.join(signed.release, "SHA256SUMS.asc"))):
        with open(path, "rb") as file:
            read[name] = file.read()
    good = read["good"]
    key = subprocess.run(["gpg", "--batch", "--list-packets", signed.unpublished], capture_output=True, timeout=60,
                         check=False, env=dict(os.environ, GNUPGHOME=str(tmp_path))).stdout.decode()
    subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=str(tmp_path)), timeout=60,
                   check=False)
    key_id = key.split("keyid ")[1].split()[0].rstrip(",")
    clearsigned = b"-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\n" + good
    malformed = "holds no signature that gpg can read: it is empty, cut short or malformed"
    # Each: the signature, the keys it is checked against, and its fault, or "" where it passes.
    for name, data, keys, said in [
            ("an empty signature", b"", signed.keys, malformed),
            ("a signature cut short", good[: len(good) // 2], signed.keys, malformed),
            ("a signature of another text", read["another"], signed.keys,
             "does not match SHA256SUMS: the text that was signed is another"),
            ("a signature by a key that is not published", read["unpublished"], signed.keys,
             "signed by the key %s, which %s does not publish" % (key_id, signed.keys)),
            # What gpg verifies with a warning and exit status 0.
            ("a signature by a key revoked since", lapsed.revoked, lapsed.revoked_keys,
             "signed by the key %s, which has been revoked" % lapsed.revoked_fingerprint),
            ("a signature made after the key expired", lapsed.late, lapsed.keys,
             "signed by the key %s on 2024-06-01, after it expired on 2024-03-02" % lapsed.fingerprint),
            ("a signature made before the key expired", lapsed.early, lapsed.keys, ""),
            ("the good signature twice", good + good, signed.keys, "holds 2 signatures, where a release is signed once"),
            ("an unpublished signature beside the good one", good + read["unpublished"], signed.keys,
             "holds 2 signatures, where a release is signed once"),
            ("a signature far larger than one", good * (verify.SIGNATURE_BOUND // len(good) + 1), signed.keys,
             "is larger than 64 KiB, far more than one signature"),
            ("a clearsigned list", clearsigned, signed.keys,
             "is clearsigned, where a release's signature is a detached one of SHA256SUMS")]:
        with subtests.test(name):
            copy = os.path.join(str(tmp_path), name.replace(" ", "-").replace("'", ""))
            shutil.copytree(signed.release, copy)
            _write(copy, "SHA256SUMS.asc", data)
            status, lines, errors = _verify(copy, "--keys", keys)
            if not said:
                assert (status, errors) == (0, "")
                assert lines == ["ok     SHA256SUMS.asc: signed by the published key " + lapsed.fingerprint,
                                 SUMS_OK, CHECKSUMS_OK, SBOMS_OK, PASSED % copy]
                continue
            # What the list says is said, but as lines about a list that nobody signed.
            assert (status, errors) == (1, "")
            assert lines == ["FAULT  SHA256SUMS.asc: " + said, *UNSIGNED_LIST, NOTHING_VERIFIED]


def test_gpg_verifies_the_bytes_that_the_checks_read(signed: Signed, tmp_path: Any) -> None:
    # The list was read once, then swapped on disk for the genuine one: gpg must see what was
    # read, not what lies there now.
    with open(os.path.join(signed.release, "SHA256SUMS"), "rb") as file:
        genuine = file.read()
    forged = genuine.replace(hashlib.sha256(b"archive").hexdigest().encode(), hashlib.sha256(b"forged").hexdigest().encode())
    checks = verify.Checks()
    verify.check_signature(signed.release, forged, False, checks, signed.keys)
    assert checks.faults == ["SHA256SUMS.asc: does not match SHA256SUMS: the text that was signed is another"]
    assert not checks.signed
    # An SBOM swapped after its SHA-256 was taken is parsed as it was hashed.
    copy = os.path.join(str(tmp_path), "release")
    shutil.copytree(signed.release, copy)
    checks = verify.Checks()
    listed = verify.check_sums(copy, genuine, checks)
    _sbom_digest(copy)
    verify.check_sboms_and_provenance(copy, listed, checks)
    assert checks.faults == []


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


OLD = verify.Layout("t/packaging/release", "", "", "t/packaging/needs.txt", "t/packaging/sysroot.lock.json",
                    "t/packaging/platforms.json")
NEW = verify.Layout("t/packaging/bin/release", "t/packaging/bin/build-artifacts", "t/packaging/bin/gather-release",
                    "t/packaging/data/needs.txt", "t/packaging/data/sysroot.lock.json", "t/packaging/data/platforms.json")
GIVEN = {"debs": "/w/debs", "sources": "/r/sources", "npm": "/w/npm"}


def test_a_downloader_needs_only_a_python3_and_gpg(signed: Signed) -> None:
    # Without Debian's modules (-S leaves out Debian's dist-packages), as on any system: the
    # checks pass, and a rebuild, which needs them, says so in one line before it starts.
    command = ["/usr/bin/python3", "-S", SCRIPT, signed.release, "--keys", signed.keys]
    done = subprocess.run(command, capture_output=True, timeout=60, check=False)
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.decode().splitlines()[-1] == PASSED % signed.release
    done = subprocess.run([*command, "--rebuild"], capture_output=True, timeout=60, check=False)
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr.decode() == ("verify-release: --rebuild needs Debian's python3-apt: /usr/bin/python3 has no module "
                                    "apt_pkg (Debian: apt-get install python3-apt)\n")


@pytest.mark.parametrize("files, releases, snapshot, given, here, expected", [
    # A commit made before the commands: its own packaging/bin/release, as it expects to be run.
    (OLD, ["12", "13"], False, GIVEN, False, (
        {"DIGIT_REPORT_REBUILD": "1", "DIGIT_REPORT_DEBS": "/w/debs", "DIGIT_REPORT_SOURCES": "/r/sources",
         "DIGIT_REPORT_NPM": "/w/npm"},
        [("12", ["t/packaging/release", "--build-only"]), ("13", ["t/packaging/release", "--build-only"]),
         ("12", ["t/packaging/release", "--no-build"])])),
    (OLD, ["12"], True, {"pins": "/w/pins.json"}, False, (
        {"DIGIT_REPORT_REBUILD": "1", "DIGIT_REPORT_SYSROOT_PINS": "/w/pins.json"},
        [("12", ["t/packaging/release", "--snapshot"])])),
    (OLD, ["12", "13"], False, {}, True, ({"DIGIT_REPORT_REBUILD": "1"}, [("12", ["t/packaging/release"])])),
    # A commit with them: each told what to do by its arguments, and no variable.
    (NEW, ["12", "13"], True, GIVEN, False, ({}, [
        ("12", ["t/packaging/bin/build-artifacts", "--debian", "12", "--debs", "/w/debs", "--npm", "/w/npm"]),
        ("13", ["t/packaging/bin/build-artifacts", "--debian", "13", "--debs", "/w/debs", "--npm", "/w/npm"]),
        ("12", ["t/packaging/bin/gather-release", "--sources", "/r/sources", "--npm", "/w/npm", "--snapshot"])])),
    (NEW, ["13"], False, {}, True, ({}, [("13", ["t/packaging/bin/build-artifacts", "--debian", "13"]),
                                         ("13", ["t/packaging/bin/gather-release"])])),
], ids=["before: two releases", "before: one release, a snapshot, pins", "before: here", "after: two releases",
        "after: here"])
def test_a_rebuild_runs_each_commits_own_tools_as_that_commit_expects(
        files: verify.Layout, releases: list[str], snapshot: bool, given: dict[str, str], here: bool,
        expected: Any) -> None:
    assert verify.rebuild_steps(files, releases, snapshot, given, here) == expected


def test_the_layout_of_a_commit_is_read_from_its_tree(tmp_path: Any) -> None:
    # A commit made before the entry points had a folder of their own keeps them in packaging/.
    os.makedirs(tmp_path / "packaging")
    assert verify.layout_of(str(tmp_path)) == verify.Layout(*(str(tmp_path / "packaging" / name) if name else "" for name in (
        "release", "", "", "needs.txt", "sysroot.lock.json", "platforms.json")))
    # This tree: its commands, and its data, where the rebuild looks for them.
    tree = os.path.dirname(os.path.dirname(os.path.dirname(SCRIPT)))
    assert all(os.path.exists(path) for path in verify.layout_of(tree))


def test_the_tool_ends_with_one_line_that_counts_the_faults(tmp_path: Any) -> None:
    _release(str(tmp_path), covered=False)
    status, lines, _ = _verify(str(tmp_path), "--unsigned")
    assert status == 1
    assert lines[-1] == "verify-release: 1 fault"
    status, lines, errors = _verify(os.path.join(str(tmp_path), "none"))
    assert (status, errors) == (1, "")
    assert lines == ["FAULT  %s: holds no SHA256SUMS" % os.path.join(str(tmp_path), "none"), "verify-release: 1 fault"]


@pytest.mark.parametrize("name, shown", [
    ("digit-report-1.2.0.tar.gz", "digit-report-1.2.0.tar.gz"),
    ("a b\\c", "a b\\x5cc"),  # a backslash, so that no name can pass for an escape
    ("x\r\x1b[2A\x1b[2Kok", "x\\x0d\\x1b[2A\\x1b[2Kok"),  # a return and the escapes that rewrite a line
    ("line\nFAULT", "line\\x0aFAULT"),
    ("\u202egz.tar", "\\xe2\\x80\\xaegz.tar"),  # a right-to-left override, and a line separator
    ("a\u2028b", "a\\xe2\\x80\\xa8b"),
    ("é和", "é和"),  # printable letters stay as they are
    (b"\xff\xfe.tar", "\\xff\\xfe.tar"),  # bytes that are no UTF-8
    (os.fsdecode(b"\xffname"), "\\xffname")])  # as os.listdir gives them
def test_a_name_is_shown_escaped(name: Any, shown: str) -> None:
    assert verify.shown(name) == shown


def test_no_name_reaches_the_verdict(signed: Signed, tmp_path: Any, subtests: Any) -> None:
    copy = os.path.join(str(tmp_path), "release")
    shutil.copytree(signed.release, copy)
    _write(copy, "x\r\x1b[2A\x1b[2Kverify-release: passed every check", b"")
    with open(os.path.join(os.fsencode(copy), b"\xff.tar"), "wb"):
        pass
    for locale in ("C", "en_US.UTF-8", "tr_TR.UTF-8"):
        with subtests.test(locale):
            done = subprocess.run([sys.executable, SCRIPT, copy, "--keys", signed.keys], capture_output=True,
                                  timeout=60, check=False, env=dict(os.environ, LC_ALL=locale, LANG=locale))
            assert (done.returncode, done.stderr) == (0, b"")
            assert not set(done.stdout) & {0x0d, 0x1b}
            lines = done.stdout.decode().splitlines()
            assert "note   x\\x0d\\x1b[2A\\x1b[2Kverify-release: passed every check: not part of the release " \
                "(SHA256SUMS does not list it)" in lines
            assert "note   \\xff.tar: not part of the release (SHA256SUMS does not list it)" in lines
            assert lines[-1] == PASSED % copy


def _unreadable(name: str) -> Callable[[str], None]:
    return lambda folder: os.chmod(os.path.join(folder, name), 0)


def _nul_line(folder: str) -> None:
    with open(os.path.join(folder, "SHA256SUMS"), "ab") as file:
        file.write(b"0" * 64 + b"  a\x00b\n")


def _can_switch_user() -> bool:
    """Whether this process can run verify-release as another user: not where only root is
    mapped, nor from a tree that only root can read."""
    try:
        return subprocess.run([sys.executable, "-c", "import os, sys; sys.exit(not os.access(sys.argv[1], os.R_OK))",
                               SCRIPT], user=65534, group=65534, extra_groups=[], timeout=60,
                              check=False).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


# Each folder that a call could raise on: what is done to it, and the lines it must give as
# root and as an unprivileged user, who cannot read a file at mode 000 nor list a folder at 311.
FAULTS: list[tuple[str, Callable[[str], None], list[str], list[str]]] = [
    ("SHA256SUMS unreadable", _unreadable("SHA256SUMS"), [SUMS_OK, CHECKSUMS_OK, SBOMS_OK],
     ["FAULT  SHA256SUMS: cannot be read (Permission denied)"]),
    ("an artifact unreadable", _unreadable(ARTIFACT), [SUMS_OK, CHECKSUMS_OK, SBOMS_OK],
     ["FAULT  %s: cannot be read (Permission denied)" % ARTIFACT, CHECKSUMS_OK, SBOMS_OK]),
    ("a NUL in a listed name", _nul_line, ["FAULT  SHA256SUMS: line 6 is not a SHA-256 and a file name",
                                           CHECKSUMS_OK, SBOMS_OK],
     ["FAULT  SHA256SUMS: line 6 is not a SHA-256 and a file name", CHECKSUMS_OK, SBOMS_OK]),
    ("the folder unlistable", lambda folder: os.chmod(folder, 0o311), [SUMS_OK, CHECKSUMS_OK, SBOMS_OK],
     [SUMS_OK, CHECKSUMS_OK, "note   {folder}: cannot be listed for files that the release does not hold "
                             "(Permission denied)", SBOMS_OK]),
    ("sources/ unlistable", lambda folder: os.chmod(os.path.join(folder, "sources"), 0o311),
     [SUMS_OK, CHECKSUMS_OK, SBOMS_OK],
     [SUMS_OK, CHECKSUMS_OK, "note   sources: cannot be listed for files that the release does not hold "
                             "(Permission denied)", SBOMS_OK])]


@pytest.mark.parametrize("unprivileged", [False, True], ids=["root", "nobody"])
def test_every_fault_ends_in_a_fault_line(signed: Signed, unprivileged: bool, subtests: Any) -> None:
    if unprivileged and (os.geteuid() != 0 or not _can_switch_user()):
        pytest.skip("no other user can run verify-release here (only root is mapped, as in a build environment made "
                    "with --map-root-user, or the tree is root's alone)")
    if not unprivileged and os.geteuid() != 0:
        pytest.skip("runs as root, who reads a file at mode 000")
    place = tempfile.mkdtemp(prefix="verify-faults-")
    try:
        os.chmod(place, 0o755)
        keys = shutil.copy(signed.keys, place)
        for name, tamper, as_root, as_nobody in FAULTS:
            with subtests.test(name):
                copy = os.path.join(place, name.replace(" ", "-").replace("/", ""))
                shutil.copytree(signed.release, copy)
                os.remove(os.path.join(copy, "SHA256SUMS.asc"))
                tamper(copy)
                command = [sys.executable, SCRIPT, copy, "--unsigned", "--keys", keys]
                done = (subprocess.run(command, capture_output=True, timeout=60, check=False, user=65534, group=65534,
                                       extra_groups=[], env=dict(os.environ, HOME=place)) if unprivileged else
                        subprocess.run(command, capture_output=True, timeout=60, check=False))
                said = [line.replace("{folder}", copy) for line in (as_nobody if unprivileged else as_root)]
                count = len([line for line in said if line.startswith("FAULT")])
                assert done.stderr == b""
                assert done.returncode == (1 if count else 0)
                lines = done.stdout.decode().splitlines()
                first = [] if said[0].startswith("FAULT  SHA256SUMS: cannot") else [
                    "note   the release is not signed; --unsigned: the signature is not checked"]
                assert lines == [*first, *said, "verify-release: %d fault" % count if count else PASSED % copy +
                                 NOT_CHECKED]
    finally:
        for root, folders, _ in os.walk(place):
            for folder in folders:
                os.chmod(os.path.join(root, folder), 0o755)
        shutil.rmtree(place)


def test_a_file_mostly_holes_is_named_before_it_is_hashed(signed: Signed, tmp_path: Any) -> None:
    copy = os.path.join(str(tmp_path), "release")
    shutil.copytree(signed.release, copy)
    try:
        with open(os.path.join(copy, ARTIFACT), "r+b") as file:
            file.truncate(1 << 40)  # a terabyte, as tar --sparse unpacks one from a tiny archive
    except OSError as error:
        pytest.skip("this file system holds no file of 1 TB: %s" % error)
    status, lines, _ = _verify(copy, "--keys", signed.keys)
    assert status == 1
    assert lines[1].startswith("FAULT  %s: is mostly holes (" % ARTIFACT)
    assert lines[1].endswith(" of its %d bytes are data), which no download is: it is not hashed" % (1 << 40))
    # A file with holes that are less than half of it, as a tool's copy may be, is hashed.
    with open(os.path.join(str(tmp_path), "padded"), "wb") as file:
        file.write(b"x" * (3 << 20))
        file.truncate(5 << 20)
    with open(os.path.join(str(tmp_path), "padded"), "rb") as file:
        assert verify.data_bytes(file.fileno(), 5 << 20) >= 5 << 19


def test_the_verdict_names_the_version_that_the_files_name(signed: Signed, tmp_path: Any) -> None:
    status, lines, _ = _verify(signed.release, "--keys", signed.keys, "--version", "1.2.1")
    assert (status, lines[-2:]) == (1, ["FAULT  the folder holds digit-report 1.2.0, not 1.2.1",
                                        "verify-release: 1 fault"])
    # A 1.2.0 in a folder that names 1.2.1 passes as what it is, and says so.
    copy = os.path.join(str(tmp_path), "digit-report-1.2.1")
    shutil.copytree(signed.release, copy)
    status, lines, _ = _verify(copy, "--keys", signed.keys)
    assert (status, lines[-2:]) == (0, ["note   the folder's name says 1.2.1, but its files are digit-report 1.2.0",
                                        PASSED % copy])
    # Files of two versions in one list.
    snapshot = "digit-report-1.2.1+dev-linux-s390x.tar.gz"
    _write(copy, snapshot, b"")
    with open(os.path.join(copy, "SHA256SUMS"), "a", encoding="utf-8") as file:
        file.write("%s  %s\n" % (hashlib.sha256(b"").hexdigest(), snapshot))
    status, lines, _ = _verify(copy, "--unsigned")
    assert "FAULT  the release's files name versions 1.2.0, 1.2.1+dev, not one version" in lines


def test_only_a_clone_of_the_project_vouches_for_its_keys(tmp_path: Any) -> None:
    # An unpacked source archive is no clone: its keys came with the download.
    tree = os.path.join(str(tmp_path), "digit-report-1.2.0")
    shutil.copytree(os.path.dirname(os.path.dirname(os.path.dirname(SCRIPT))), tree,
                    ignore=shutil.ignore_patterns(".git", "build", "node_modules", "__pycache__"))
    release = os.path.join(str(tmp_path), "release")
    os.mkdir(release)
    _release(release)
    _write(release, "SHA256SUMS.asc", b"")
    done = subprocess.run([sys.executable, os.path.join(tree, "packaging", "bin", "verify-release"), release],
                          capture_output=True, timeout=60, check=False, cwd=str(tmp_path))
    lines = done.stdout.decode().splitlines()
    assert done.returncode == 1
    assert lines[0] == ("FAULT  %s came with a download, not from a clone of the project: run verify-release "
                        "from a clone, or give --keys FILE" % os.path.relpath(
                            os.path.join(tree, "packaging", "release-keys.asc"), str(tmp_path)))
    assert not verify.in_clone(tree)
    subprocess.run(["git", "init", "--quiet", tree], check=True, timeout=60)
    assert verify.in_clone(tree)
    # A clone that another user owns, which git refuses: its keys are that user's to change.
    try:
        for root, folders, files in os.walk(tree):
            for name in [*folders, *files]:
                os.lchown(os.path.join(root, name), 65534, 65534)
        os.lchown(tree, 65534, 65534)
    except OSError:
        return  # only root can give a clone away, and not where only root is mapped
    done = subprocess.run([sys.executable, os.path.join(tree, "packaging", "bin", "verify-release"), release],
                          capture_output=True, timeout=60, check=False, cwd=str(tmp_path),
                          env={key: value for key, value in os.environ.items() if not key.startswith("GIT_")})
    assert done.stdout.decode().splitlines()[0] == (
        "FAULT  the clone at %s is owned by another user, who could have changed its keys: give --keys FILE, a keys "
        "file that you trust" % tree)


def test_a_difference_is_shown_as_diffoscope_shows_it(tmp_path: Any) -> None:
    if shutil.which("diffoscope") is None:
        pytest.skip("diffoscope is not installed here (Debian: diffoscope-minimal)")
    _write(str(tmp_path), "released", b"a file 407\n")
    _write(str(tmp_path), "rebuilt", b"a file 408\n")
    shown = verify.differences(str(tmp_path / "released"), str(tmp_path / "rebuilt"))
    assert "-a file 407" in shown and "+a file 408" in shown
