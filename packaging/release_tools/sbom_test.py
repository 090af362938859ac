"""The SBOM's description of an artifact, on a small archive and small facts: the artifact and
its program with their digests, each linked Debian package with Debian as its supplier, its
licence, its package URL with its architecture and the SHA-256 of its .deb, the page's npm
packages, a Debian package's shared dependencies, and whether the list is complete."""

import hashlib
import io
import os
import tarfile
from typing import Any

import pytest

from release_tools import npm, sbom
from release_tools.errors import Failure

PROGRAM = b"\x7fELF a program"
LIBC = {"component": "GNU C Library (glibc)", "spdx": "LGPL-2.1-or-later", "package": "libc6-dev",
        "version": "2.36-9+deb12u14", "architecture": "arm64", "source": "glibc",
        "source_version": "2.36-9+deb12u14", "supplier": "Debian", "origin": "sysroot",
        "deb_sha256": "c" * 64, "files": ["libc.a"]}
XTERM = {"component": "JavaScript package @xterm/xterm", "spdx": "MIT", "package": "@xterm/xterm",
         "version": "6.0.0", "architecture": "", "source": "@xterm/xterm", "source_version": "6.0.0",
         "supplier": "the npm registry", "origin": "npm", "files": ["LICENSE"],
         "integrity": "sha512-" + "AAEC" * 22 + "AA=="}


def _archive(folder: str, name: str) -> str:
    path = os.path.join(folder, name)
    with tarfile.open(path, "w:gz") as archive:
        member = tarfile.TarInfo(name[: -len(".tar.gz")] + "/bin/digit-report")
        member.size = len(PROGRAM)
        archive.addfile(member, io.BytesIO(PROGRAM))
    return path


@pytest.fixture(autouse=True)
def _epoch(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")


def test_an_archive_names_its_program_and_each_linked_package(tmp_path: Any) -> None:
    path = _archive(str(tmp_path), "digit-report-1.2.0-linux-aarch64.tar.gz")
    described = sbom.describe(path, {"packages": [LIBC, {**LIBC, "component": "other", "spdx": "MIT",
                                                          "files": ["crt1.o"]}]}, "1.2.0", "TGZ")
    with open(path, "rb") as file:
        data = file.read()
    assert described["timestamp"] == 1700000000
    assert described["complete"] is True
    assert described["artifact"]["hashes"] == {"SHA-256": hashlib.sha256(data).hexdigest(),
                                               "SHA-512": hashlib.sha512(data).hexdigest()}
    program, libc = described["components"]
    assert program["hashes"]["SHA-256"] == hashlib.sha256(PROGRAM).hexdigest()
    assert ["bsi:component:filename", "digit-report-1.2.0-linux-aarch64/bin/digit-report"] in program["properties"]
    # One package that gave files to two components is one component, under both licences.
    assert libc["supplier"] == "Debian"
    assert libc["licence"] == "(LGPL-2.1-or-later) AND (MIT)"
    assert libc["purl"] == "pkg:deb/debian/libc6-dev@2.36-9+deb12u14?arch=arm64&distro=debian-12"
    assert libc["hashes"] == {"SHA-256": "c" * 64}
    assert ["digit-report:linked-files", "crt1.o, libc.a"] in libc["properties"]
    assert ["digit-report:debian-source", "glibc 2.36-9+deb12u14"] in libc["properties"]


def test_the_web_archive_names_the_pages_npm_packages_with_their_digests(tmp_path: Any) -> None:
    path = _archive(str(tmp_path), "digit-report-1.2.0-web.tar.gz")
    xterm = sbom.describe(path, {"packages": [XTERM]}, "1.2.0", "TGZ")["components"][1]
    assert (xterm["purl"], xterm["supplier"], xterm["licence"]) == \
        ("pkg:npm/%40xterm/xterm@6.0.0", "the npm registry", "MIT")
    assert xterm["hashes"] == {"SHA-512": "000102" * 22 + "00"}


def test_a_debian_package_lists_its_shared_dependencies_and_is_not_complete(tmp_path: Any) -> None:
    def installed(name: str, architecture: str) -> tuple[str, str, str]:
        return {"libc6": ("2.36-9+deb12u14", "glibc", "2.36-9+deb12u14"),
                "libstdc++6": ("12.2.0-14+deb12u1", "gcc-12", "12.2.0-14+deb12u1")}[name]
    components = sbom.depends_components("libc6 (>= 2.34), libstdc++6 (>= 11)", "amd64", installed)
    assert [(c["name"], c["licence"], c["purl"]) for c in components] == [
        ("libc6", "LGPL-2.1-or-later", "pkg:deb/debian/libc6@2.36-9+deb12u14?arch=amd64&distro=debian-12"),
        ("libstdc++6", "GPL-3.0-or-later WITH GCC-exception-3.1",
         "pkg:deb/debian/libstdc%2B%2B6@12.2.0-14+deb12u1?arch=amd64&distro=debian-12")]
    assert ["digit-report:depends", "libc6 (>= 2.34)"] in components[0]["properties"]
    with pytest.raises(Failure, match="depends on libfoo1, whose licence is not known"):
        sbom.depends_components("libfoo1", "amd64", installed)


def test_the_source_archive_is_the_source_and_an_archive_without_facts_is_refused(tmp_path: Any) -> None:
    source = _archive(str(tmp_path), "digit-report-1.2.0.tar.gz")
    (component,) = sbom.describe(source, None, "1.2.0", "SOURCE")["components"]
    assert (component["ref"], component["supplier"]) == ("source", "The digit-report authors")
    archive = _archive(str(tmp_path), "digit-report-1.2.0-linux-x86_64.tar.gz")
    with pytest.raises(Failure, match="has no third-party facts"):
        sbom.describe(archive, None, "1.2.0", "TGZ")


def test_the_npm_tar_names_each_tarball_it_holds_under_the_locks_licences(tmp_path: Any) -> None:
    path = str(tmp_path / "digit-report-1.2.0-npm.tar")
    with open(path, "wb") as file:
        file.write(b"tar")
    held = {name: npm.Package(path="node_modules/" + package, name=package, version=version, license=licence,
                              integrity="sha512-AAEC", optional=False, dev=False)
            for name, package, version, licence in [("ajv-8.17.1.tgz", "ajv", "8.17.1", "MIT"),
                                                    ("xterm-xterm-6.0.0.tgz", "@xterm/xterm", "6.0.0", "MIT"),
                                                    ("shim-0.4.2.tgz", "shim", "0.4.2", "MIT OR Apache-2.0")]}
    described = sbom.describe_npm_tar(path, "1.2.0", held)
    assert described["bundle"] is True and described["complete"] is True
    assert described["artifact"]["licence"] == "MIT AND (MIT OR Apache-2.0)"
    assert described["artifact"]["hashes"]["SHA-256"] == hashlib.sha256(b"tar").hexdigest()
    assert [(c["ref"], c["purl"], c["hashes"], c["properties"]) for c in described["components"]] == [
        ("npm:ajv@8.17.1", "pkg:npm/ajv@8.17.1", {"SHA-512": "000102"}, [["bsi:component:filename", "ajv-8.17.1.tgz"]]),
        ("npm:@xterm/xterm@6.0.0", "pkg:npm/%40xterm/xterm@6.0.0", {"SHA-512": "000102"},
         [["bsi:component:filename", "xterm-xterm-6.0.0.tgz"]]),
        ("npm:shim@0.4.2", "pkg:npm/shim@0.4.2", {"SHA-512": "000102"}, [["bsi:component:filename", "shim-0.4.2.tgz"]])]
