"""What the tools read from Debian, on canned answers: .dsc files, whether a source package is
served complete, the newest version whose source is, apt's source files, dpkg's answers and a
.deb's listing."""

import hashlib
import os
import subprocess
import urllib.error
import urllib.parse
from typing import Any, Callable
from email.message import Message

import pytest

from release_tools import debian
from release_tools.errors import Failure

DSC = """\
Format: 3.0 (quilt)
Source: glibc
Version: 2.36-9+deb12u14
Checksums-Sha256:
 {orig} 18305792 glibc_2.36.orig.tar.xz
 {debian} 1003104 glibc_2.36-9+deb12u14.debian.tar.xz
Files:
 0123 18305792 glibc_2.36.orig.tar.xz
"""


def test_a_dsc_lists_its_files_with_their_sha256() -> None:
    assert debian.dsc_checksums(DSC.format(orig="a" * 64, debian="b" * 64), "glibc.dsc") == {
        "glibc_2.36.orig.tar.xz": "a" * 64, "glibc_2.36-9+deb12u14.debian.tar.xz": "b" * 64}


def test_a_dsc_without_checksums_is_a_failure_not_a_complete_source() -> None:
    with pytest.raises(Failure, match="glibc.dsc lists no SHA-256 checksums"):
        debian.dsc_checksums("Format: 3.0 (quilt)\nSource: glibc\n", "glibc.dsc")


def _archive(served: set[str]) -> tuple[Callable[[str], bytes], Callable[[str], None]]:
    """fetch and exists for an archive that serves the files named, and 404 for the rest."""
    def refuse(url: str) -> urllib.error.HTTPError:
        return urllib.error.HTTPError(url, 404, "Not Found", Message(), None)

    def fetch(url: str) -> bytes:
        if urllib.parse.unquote(url.rsplit("/", 1)[1]) not in served:
            raise refuse(url)
        return DSC.format(orig="a" * 64, debian="b" * 64).encode()

    def exists(url: str) -> None:
        if urllib.parse.unquote(url.rsplit("/", 1)[1]) not in served:
            raise refuse(url)
    return fetch, exists


POOL = "http://deb.example/debian/pool/main/g/glibc/libc6-dev_2.36-9+deb12u14_arm64.deb"


@pytest.mark.parametrize("served, why", [
    ({"glibc_2.36-9+deb12u14.dsc", "glibc_2.36.orig.tar.xz", "glibc_2.36-9+deb12u14.debian.tar.xz"}, ""),
    ({"glibc_2.36-9+deb12u14.dsc", "glibc_2.36.orig.tar.xz"}, "glibc_2.36-9+deb12u14.debian.tar.xz: 404 Not Found"),
    (set(), "glibc_2.36-9+deb12u14.dsc: 404 Not Found"),
], ids=["complete", "a tarball missing", "no dsc"])
def test_a_source_is_complete_when_its_dsc_and_every_file_it_lists_are_served(served: set[str], why: str) -> None:
    fetch, exists = _archive(served)
    # A complete source comes with the SHA-256 of the .dsc that was served, for the lock.
    digest = hashlib.sha256(DSC.format(orig="a" * 64, debian="b" * 64).encode()).hexdigest() if not why else ""
    assert debian.served_source(POOL, "glibc", "2.36-9+deb12u14", fetch, exists) == (why, digest)


def test_the_newest_version_whose_source_is_served_is_taken_and_a_404_passes_one_over() -> None:
    reasons = {"2.36-9+deb12u15": "glibc_2.36-9+deb12u15.debian.tar.xz: 404 Not Found"}
    version, passed_over = debian.newest_complete(["2.36-9+deb12u15", "2.36-9+deb12u14", "2.36-9+deb12u10"],
                                                  lambda v: reasons.get(v, ""))
    assert version == "2.36-9+deb12u14"
    assert passed_over == [{"version": "2.36-9+deb12u15", "why": reasons["2.36-9+deb12u15"]}]
    with pytest.raises(Failure, match="no version of 2.36-9 has its source served complete: gone"):
        debian.newest_complete(["2.36-9"], lambda v: "gone")


@pytest.mark.parametrize("said, path, expected", [
    ("libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a\n", "/usr/lib/x86_64-linux-gnu/libc.a", "libc6-dev:amd64"),
    ("diversion by dash from: /bin/sh\nlibc-bin: /bin/sh\n", "/bin/sh", "libc-bin"),
    ("gcc-12, g++-12: /usr/lib/gcc/x86_64-linux-gnu/12\n", "/usr/lib/gcc/x86_64-linux-gnu/12", "gcc-12"),
    ("libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a.old\n", "/usr/lib/x86_64-linux-gnu/libc.a", None),
], ids=["one", "a diversion", "two packages", "another path"])
def test_the_owner_of_a_path_is_the_package_that_dpkg_names_for_exactly_it(said: str, path: str,
                                                                            expected: str) -> None:
    assert debian.owner_in(said, path) == expected


@pytest.mark.parametrize("package, version, field, expected", [
    ("libc6-dev", "2.36-9", "glibc", ("glibc", "2.36-9")),
    ("gcc-12-base", "12.2.0-14", "", ("gcc-12-base", "12.2.0-14")),
    ("libfoo1", "1.0-1+b1", "foo (1.0-1)", ("foo", "1.0-1")),
], ids=["named", "its own", "a binNMU"])
def test_the_source_field_names_the_source_and_its_version(package: str, version: str, field: str,
                                                           expected: tuple[str, str]) -> None:
    assert debian.source_of(package, version, field) == expected


def test_a_deb_gives_its_fields_and_its_files_and_links_as_tree_paths(tmp_path: Any) -> None:
    pytest.importorskip("apt_inst", reason="python3-apt reads the .deb")
    root = tmp_path / "root"
    (root / "DEBIAN").mkdir(parents=True)
    (root / "DEBIAN" / "control").write_text("Package: libfoo1\nSource: foo (1.0-1)\nVersion: 1.0-1+b1\n"
                                             "Architecture: arm64\nMaintainer: the project\nDescription: a fixture\n")
    (root / "usr" / "lib").mkdir(parents=True)
    (root / "usr" / "lib" / "libfoo.a").write_bytes(b"!<arch>\n")
    os.symlink("/lib/libfoo.so.1", root / "usr" / "lib" / "libfoo.so")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", str(root), str(tmp_path / "foo.deb")], check=True,
                   capture_output=True, timeout=60)
    assert debian.deb_fields(str(tmp_path / "foo.deb")) == {
        "package": "libfoo1", "version": "1.0-1+b1", "architecture": "arm64", "source": "foo", "source_version": "1.0-1"}
    assert sorted(debian.deb_files(str(tmp_path / "foo.deb"))) == ["usr/lib/libfoo.a", "usr/lib/libfoo.so"]
    (tmp_path / "not.deb").write_bytes(b"not a deb")
    with pytest.raises(Failure, match="not.deb is no .deb that can be read"):
        debian.deb_files(str(tmp_path / "not.deb"))
