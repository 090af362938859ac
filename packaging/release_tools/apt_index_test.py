"""What the archive's index says, as python3-apt reads it, on a small archive of files with an
apt state of its own: the versions of a package, and a lock entry, for a package of the
architecture and for one of every architecture (Architecture: all); and the release's own GCC,
which its g++ depends on."""

import hashlib
import os
from typing import Any

from release_tools import apt_index, debian

DEB = b"not a real .deb, only its bytes"
PACKAGES = """\
Package: libc6-dev
Architecture: arm64
Version: 2.41-12
Source: glibc
Filename: ./libc6-dev_2.41-12_arm64.deb
Size: {size}
SHA256: {sha256}

Package: g++
Architecture: arm64
Version: 4:14.2.0-1
Source: gcc-defaults (1.220)
Depends: cpp (= 4:14.2.0-1), g++-14 (>= 14.2.0-6~), gcc (= 4:14.2.0-1)
Filename: ./g++_14.2.0-1_arm64.deb
Size: {size}
SHA256: {sha256}

Package: linux-libc-dev
Architecture: all
Version: 6.12.123-1
Source: linux
Filename: ./linux-libc-dev_6.12.123-1_all.deb
Size: {size}
SHA256: {sha256}

"""


def _archive(folder: str) -> str:
    """A flat archive of one index, as apt reads one from a folder; returns its sources' folder."""
    os.makedirs(os.path.join(folder, "archive"))
    packages = PACKAGES.format(size=len(DEB), sha256=hashlib.sha256(DEB).hexdigest()).encode()
    with open(os.path.join(folder, "archive", "Packages"), "wb") as file:
        file.write(packages)
    with open(os.path.join(folder, "archive", "Release"), "w", encoding="utf-8") as file:
        file.write("Architectures: arm64 all\nSHA256:\n %s %d Packages\n" % (hashlib.sha256(packages).hexdigest(),
                                                                            len(packages)))
    parts = os.path.join(folder, "sources.list.d")
    os.makedirs(parts)
    with open(os.path.join(parts, "archive.list"), "w", encoding="utf-8") as file:
        file.write("deb [trusted=yes] file:%s ./\n" % os.path.join(folder, "archive"))
    return parts


def _asked(state: str, parts: str) -> tuple[list[str], list[str], dict[str, str], str]:
    index = apt_index.Index(debian.AptState(state, architecture="arm64", source_parts=parts))
    return (index.versions("libc6-dev"), index.versions("linux-libc-dev"), index.entry("linux-libc-dev", "6.12.123-1"),
            index.default_gcc())


def test_a_package_of_every_architecture_is_found_for_one_architecture_and_gcc_is_the_one_g_plus_plus_takes(tmp_path: Any) -> None:
    parts = _archive(str(tmp_path))
    apt = debian.AptState(str(tmp_path / "state"), architecture="arm64", source_parts=parts)
    apt.prepare()
    apt.apt_get("update")
    own, every, entry, gcc = apt_index.in_process(_asked, str(tmp_path / "state"), parts)
    assert (own, every, gcc) == (["2.41-12"], ["6.12.123-1"], "14")
    assert {key: entry[key] for key in ("deb", "source", "sha256")} == {
        "deb": "linux-libc-dev_6.12.123-1_all.deb", "source": "linux", "sha256": hashlib.sha256(DEB).hexdigest()}
