"""A fetched source package is checked against its .dsc: every file it lists, by SHA-256."""

import hashlib
import os
from typing import Any

import pytest

from release_tools import sources
from release_tools.errors import Failure


def _fetched(folder: str, tarball: bytes) -> None:
    digest = hashlib.sha256(b"the source").hexdigest()
    with open(os.path.join(folder, "glibc_2.36-9+deb12u14.dsc"), "w", encoding="utf-8") as file:
        file.write("Source: glibc\nChecksums-Sha256:\n %s 10 glibc_2.36.orig.tar.xz\n" % digest)
    if tarball:
        with open(os.path.join(folder, "glibc_2.36.orig.tar.xz"), "wb") as file:
            file.write(tarball)


def test_a_source_whose_files_match_its_dsc_passes(tmp_path: Any) -> None:
    _fetched(str(tmp_path), b"the source")
    sources.check_fetched(str(tmp_path), "glibc", "2.36-9+deb12u14")


@pytest.mark.parametrize("tarball, said", [
    (b"another source", "glibc_2.36.orig.tar.xz does not match the SHA-256 that glibc_2.36-9+deb12u14.dsc lists"),
    (b"", "glibc_2.36.orig.tar.xz does not match"),
], ids=["changed", "missing"])
def test_a_file_that_differs_from_its_dsc_or_is_missing_is_named(tmp_path: Any, tarball: bytes, said: str) -> None:
    _fetched(str(tmp_path), tarball)
    with pytest.raises(Failure, match=said.replace("+", r"\+")):
        sources.check_fetched(str(tmp_path), "glibc", "2.36-9+deb12u14")


def test_a_source_with_no_dsc_is_named(tmp_path: Any) -> None:
    with pytest.raises(Failure, match=r"no glibc_2.36-9\+deb12u15.dsc was fetched"):
        sources.check_fetched(str(tmp_path), "glibc", "1:2.36-9+deb12u15")
