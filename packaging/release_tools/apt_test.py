"""What the archive's index says, as python3-apt reads it, on a small archive of files with an
apt state of its own: the versions of a package, and a lock entry, for a package of the
architecture and for one of every architecture (Architecture: all); and the release's own GCC,
which its g++ depends on."""

import hashlib
import os
from typing import Any

import pytest

from release_tools import apt
from release_tools.errors import Failure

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
    index = apt.Index(apt.AptState(state, architecture="arm64", source_parts=parts))
    return (index.versions("libc6-dev"), index.versions("linux-libc-dev"), index.entry("linux-libc-dev", "6.12.123-1"),
            index.default_gcc())


def test_a_package_of_every_architecture_is_found_for_one_architecture_and_gcc_is_the_one_g_plus_plus_takes(tmp_path: Any) -> None:
    parts = _archive(str(tmp_path))
    state = apt.AptState(str(tmp_path / "state"), architecture="arm64", source_parts=parts)
    state.prepare()
    state.apt_get("update")
    own, every, entry, gcc = apt.in_process(_asked, str(tmp_path / "state"), parts)
    assert (own, every, gcc) == (["2.41-12"], ["6.12.123-1"], "14")
    assert {key: entry[key] for key in ("deb", "source", "sha256")} == {
        "deb": "linux-libc-dev_6.12.123-1_all.deb", "source": "linux", "sha256": hashlib.sha256(DEB).hexdigest()}


def test_the_mirrors_are_those_that_the_hosts_sources_name(tmp_path: Any) -> None:
    os.makedirs(tmp_path / "sources.list.d")
    (tmp_path / "sources.list.d" / "debian.sources").write_text(
        "# the machine's sources\nTypes: deb\nURIs: http://mirror.invalid/debian\nSuites: bookworm\nComponents: main\n\n"
        "Types: deb\nURIs: http://mirror.invalid/debian-security/\nSuites: bookworm-security\nComponents: main\n")
    assert apt.host_mirrors(str(tmp_path)) == ("http://mirror.invalid/debian", "http://mirror.invalid/debian-security")
    os.remove(tmp_path / "sources.list.d" / "debian.sources")
    (tmp_path / "sources.list").write_text("deb [arch=amd64] http://other.invalid/debian bookworm main\n")
    assert apt.host_mirrors(str(tmp_path)) == ("http://other.invalid/debian", "http://other.invalid/debian-security")
    os.remove(tmp_path / "sources.list")
    with pytest.raises(Failure, match="no Debian mirror: give --mirror URL"):
        apt.host_mirrors(str(tmp_path))


def test_the_sources_are_read_with_their_keys_and_without_what_is_disabled(tmp_path: Any) -> None:
    # One reader for the mirrors and for the deb-src entries that a source is fetched with:
    # both forms, each entry's Signed-By kept, a disabled stanza and deb-src lines left out.
    os.makedirs(tmp_path / "sources.list.d")
    (tmp_path / "sources.list").write_text(
        "# a comment\ndeb [signed-by=/k.gpg arch=amd64] http://deb.example/debian bookworm main contrib\n"
        "deb-src http://deb.example/debian bookworm main\n")
    (tmp_path / "sources.list.d" / "debian.sources").write_text(
        "Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm-updates\nComponents: main\n"
        "# a comment inside a stanza\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
        "Types: deb\nURIs: http://off.example\nSuites: x\nComponents: main\nEnabled: no\n")
    assert apt.source_entries(str(tmp_path)) == [
        {"Types": "deb", "URIs": "http://deb.example/debian", "Suites": "bookworm", "Components": "main contrib",
         "Signed-By": "/k.gpg"},
        {"Types": "deb", "URIs": "http://deb.example/debian", "Suites": "bookworm-updates", "Components": "main",
         "Signed-By": "/usr/share/keyrings/debian-archive-keyring.gpg"}]
