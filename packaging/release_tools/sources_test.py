"""The C library's source is checked before it is trusted: its .dsc against the lock, and every
file that the .dsc lists against it; fetched or copied from a folder, the checks are the same."""

import hashlib
import json
import os
from typing import Any

import pytest

from release_tools import sources
from release_tools.errors import Failure

PIN = "glibc=2.36-9+deb12u14"
DSC = "Source: glibc\nChecksums-Sha256:\n %s 10 glibc_2.36.orig.tar.xz\n" % hashlib.sha256(b"the source").hexdigest()
LOCK: Any = {"sources": {PIN: {"version": "2.36-9+deb12u14", "dsc": "glibc_2.36-9+deb12u14.dsc",
                               "sha256": hashlib.sha256(DSC.encode()).hexdigest()}}}


def _source(folder: str, dsc: str = DSC, tarball: bytes = b"the source") -> str:
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "glibc_2.36-9+deb12u14.dsc"), "w", encoding="utf-8") as file:
        file.write(dsc)
    if tarball:
        with open(os.path.join(folder, "glibc_2.36.orig.tar.xz"), "wb") as file:
            file.write(tarball)
    return folder


def test_a_source_whose_dsc_is_the_locks_and_whose_files_match_it_passes(tmp_path: Any) -> None:
    sources.check_fetched(_source(str(tmp_path)), "glibc", "2.36-9+deb12u14", LOCK["sources"][PIN]["sha256"])


@pytest.mark.parametrize("dsc, tarball, said", [
    (DSC, b"another source", "glibc_2.36.orig.tar.xz does not match the SHA-256 that glibc_2.36-9+deb12u14.dsc lists"),
    (DSC, b"", "glibc_2.36.orig.tar.xz does not match"),
    # A .dsc that lists the changed tarball's digest is still caught: the .dsc is not the lock's.
    (DSC.replace(hashlib.sha256(b"the source").hexdigest(), hashlib.sha256(b"another").hexdigest()), b"another",
     "glibc_2.36-9+deb12u14.dsc is not the .dsc that packaging/data/sysroot.lock.json names: its SHA-256 is"),
], ids=["a tarball changed", "a tarball missing", "the dsc changed with it"])
def test_a_source_that_differs_from_the_lock_or_its_dsc_is_named(tmp_path: Any, dsc: str, tarball: bytes,
                                                                  said: str) -> None:
    _source(str(tmp_path), dsc, tarball)
    with pytest.raises(Failure, match=said.replace("+", r"\+")):
        sources.check_fetched(str(tmp_path), "glibc", "2.36-9+deb12u14", LOCK["sources"][PIN]["sha256"])


def test_a_source_with_no_dsc_is_named(tmp_path: Any) -> None:
    with pytest.raises(Failure, match=r"no glibc_2.36-9\+deb12u15.dsc was fetched"):
        sources.check_fetched(str(tmp_path), "glibc", "1:2.36-9+deb12u15", "0" * 64)


def test_a_folder_of_sources_is_copied_once_checked_and_a_changed_one_is_refused(tmp_path: Any) -> None:
    given = _source(str(tmp_path / "given"))
    sources.copy(str(tmp_path / "out"), given, [PIN], LOCK)
    assert sorted(os.listdir(tmp_path / "out")) == ["glibc_2.36-9+deb12u14.dsc", "glibc_2.36.orig.tar.xz"]
    with pytest.raises(Failure, match="given holds no glibc_2.36-9\\+deb12u15.dsc"):
        sources.copy(str(tmp_path / "again"), given, ["glibc=2.36-9+deb12u15"], LOCK)
    _source(given, DSC + "\n")
    with pytest.raises(Failure, match="is not the .dsc that packaging/data/sysroot.lock.json names"):
        sources.copy(str(tmp_path / "again"), given, [PIN], LOCK)
    os.remove(os.path.join(_source(given), "glibc_2.36.orig.tar.xz"))
    with pytest.raises(Failure, match="holds no glibc_2.36.orig.tar.xz, which glibc_2.36-9\\+deb12u14.dsc lists"):
        sources.copy(str(tmp_path / "again"), given, [PIN], LOCK)


def test_the_sources_wanted_are_those_the_sysroots_were_made_from_and_the_lock_must_name_them(tmp_path: Any) -> None:
    records = []
    for arch, version in [("s390x", "2.36-9+deb12u14"), ("amd64", "2.36-9+deb12u14"), ("armel", "2.36-9+deb12u13")]:
        records.append(str(tmp_path / (arch + ".json")))
        with open(records[-1], "w", encoding="utf-8") as file:
            json.dump({"packages": {"libc6-dev": {"source": "glibc", "source_version": version}}}, file)
    assert sources.wanted(records) == ["glibc=2.36-9+deb12u13", PIN]
    with pytest.raises(Failure, match="names no .dsc for glibc=2.36-9\\+deb12u13: run `packaging/bin/sysroot.py update`"):
        sources.fetch(str(tmp_path / "out"), sources.wanted(records), LOCK, ["12"])
    assert not os.path.exists(tmp_path / "out")  # refused before anything is fetched


def test_the_sources_of_each_release_are_asked_of_its_own_suites_unless_the_machine_names_them() -> None:
    have = [{"Types": "deb-src", "URIs": "http://deb.example/debian", "Suites": "bookworm bookworm-updates",
             "Components": "main", "Signed-By": "/usr/share/keyrings/debian-archive-keyring.gpg"}]
    added = sources.release_entries(["12", "13"], have, ("http://deb.example/debian", "http://deb.example/debian-security"))
    assert [(entry["URIs"], entry["Suites"]) for entry in added] == [
        ("http://deb.example/debian-security", "bookworm-security"),
        ("http://deb.example/debian", "trixie"), ("http://deb.example/debian", "trixie-updates"),
        ("http://deb.example/debian-security", "trixie-security")]
    assert {entry["Types"] for entry in added} == {"deb-src"}
