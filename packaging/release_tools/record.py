"""The record that each released preset writes beside its artifact when its build is configured,
build/<preset>/build-record.json: the version, the preset, the compiler as configure found it (its path and version, and the Debian package that holds it),
cmake and ninja, every package installed where it was built, the lock's entries that the artifact is made from (its sysroot's .debs, or the
installed runtimes that it carries), and for the Debian package the shared libraries it may
depend on, at the versions installed. Each installed package is named as the provenance names
a package, version and architecture, with the SHA-256 of its .deb where apt knows it.

packaging/bin/release, the SBOMs, the provenance and the release test read these records (and the
third-party facts that the link writes beside them); the artifact is the file that CPack wrote,
as build/<preset>/packed.json records it when it is packed (cmake/packed.cmake), with its
SHA-256. Nothing at release time asks dpkg, apt or CMake's files again, and nothing finds an
artifact by its name's pattern. Each record has a schema version; a record of another, or one
that breaks its schema (packaging/data/schemas/), stops the tool that reads it with one line naming
the file and the field.
"""

import json
import os
import re
import shutil
from typing import Callable, NotRequired, Optional, TypedDict

from . import debian, licences, lock, purl, schemas
from .lock import Sysroot
from .digests import sha256_file
from .errors import Failure, text

NAME = "build-record.json"
PACKED = "packed.json"


class Installed(TypedDict):
    """An installed package that a build used, as the record holds it: its name, version and
    architecture, and the SHA-256 of its .deb where apt knows it. The provenance makes its
    package URL and its role."""
    package: str
    version: str
    architecture: str
    sha256: NotRequired[str]


class Compiler(TypedDict):
    path: str  # as the configure found it
    version: str
    package: str  # the Debian package that holds it, or ""


class Shared(TypedDict):
    """A shared library that the Debian package may depend on, at the version installed, with
    its package URL and licence."""
    version: str
    source: str
    source_version: str
    purl: str
    spdx: str


class Record(TypedDict):
    """What a build recorded when it was configured (build-record.json)."""
    schema: int
    preset: str
    version: str
    package: str  # what CPack writes: DEB, TGZ, ZIP or SOURCE
    compiler: Compiler
    toolchain: list[Installed]  # the compiler's package, cmake's and the build program's
    sysroot: Optional[Sysroot]
    installed: dict[str, dict[str, str]]  # the lock's runtimes that the artifact carries
    shared: dict[str, Shared]
    environment: dict[str, str]  # every package installed, by NAME:ARCH, with its version
    distro: str  # the Debian release of the machine that it was built on (debian-12)


# The shared libraries that the Debian package's Depends may name, whose installed versions its
# SBOM gives.
SHARED = ["libc6", "libstdc++6", "libgcc-s1"]


def apt_sha256(package: str, architecture: str, version: str) -> Optional[str]:
    try:
        shown = text(["apt-cache", "show", "%s:%s=%s" % (package, architecture, version)])
    except Failure:
        return None
    digest = re.search(r"^SHA256: ([0-9a-f]{64})$", shown, re.M)
    return digest[1] if digest else None


def installed(name: str, apt_sha256: Callable[[str, str, str], Optional[str]] = apt_sha256) -> Installed:
    """An installed package, with the SHA-256 of its .deb where apt's lists still have that
    version."""
    fields = debian.installed(name, ["Package", "Version", "Architecture"])
    entry: Installed = {"package": fields["Package"], "version": fields["Version"],
                        "architecture": fields["Architecture"]}
    digest = apt_sha256(entry["package"], entry["architecture"], entry["version"])
    if digest:
        entry["sha256"] = digest
    return entry


def _package_of(path: str) -> Optional[Installed]:
    if path and not os.path.isabs(path):  # a program that the configure found on PATH
        path = shutil.which(path) or ""
    owner = debian.owner(os.path.realpath(path)) if path else None
    return installed(owner) if owner else None


def make(preset: str, version: str, package: str, compiler: str, compiler_version: str, family: str,
         sysroot: str, shared_arch: str, build_tools: tuple[str, ...] = ()) -> Record:
    """The record of a build, from what its configure found and what this machine has. The
    build tools are the cmake and the build program that the configure ran with
    (CMAKE_COMMAND, CMAKE_MAKE_PROGRAM)."""
    compiler_package = _package_of(compiler)
    toolchain = [compiler_package] if compiler_package else []
    for path in build_tools:
        found = _package_of(path)
        if found and found not in toolchain:
            toolchain.append(found)
    record: Record = {"schema": schemas.version(schemas.BUILD_RECORD), "preset": preset, "version": version,
                      "package": package,
                      "compiler": {"path": compiler, "version": compiler_version,
                                   "package": compiler_package["package"] if compiler_package else ""},
                      "toolchain": toolchain, "sysroot": None, "installed": {}, "shared": {}, "environment": {},
                      "distro": debian.os_distro()}
    if sysroot and os.path.exists(os.path.join(sysroot, "record.json")):
        with open(os.path.join(sysroot, "record.json"), encoding="utf-8") as file:
            tree = json.load(file)
        record["sysroot"] = {"architecture": tree["architecture"], "packages": {
            name: {"package": facts["package"], "version": facts["version"], "architecture": facts["architecture"],
                   "sha256": facts["sha256"], "deb": facts["deb"], "source": facts["source"],
                   "source_version": facts["source_version"]}
            for name, facts in sorted(tree["packages"].items())}}
    locked = lock.read().get(lock.INSTALLED, {})
    record["installed"] = {name: locked[name] for name in lock.family_runtimes().get(family, []) if name in locked}
    record["environment"] = environment()
    if shared_arch:
        for name in SHARED:
            fields = debian.installed("%s:%s" % (name, shared_arch), ["Version", "source:Package", "source:Version"])
            record["shared"][name] = {"version": fields["Version"], "source": fields["source:Package"],
                                      "source_version": fields["source:Version"],
                                      "purl": purl.deb(name, fields["Version"], shared_arch, record["distro"]),
                                      "spdx": licences.of_source(name, fields["source:Package"])}
    return record


def environment() -> dict[str, str]:
    """Every package installed where the build ran, with its version: gzip, cmake, dpkg-deb and
    python3 shape the bytes as the compiler does, and a rebuild that differs can say which of
    them differ."""
    return debian.installed_packages()


def write(build_dir: str, record: Record) -> None:
    path = os.path.join(build_dir, NAME)
    schemas.check(schemas.BUILD_RECORD, path, record)
    with open(path + ".new", "w", encoding="utf-8") as file:
        json.dump(record, file, indent=1, sort_keys=True)
        file.write("\n")
    os.replace(path + ".new", path)


def read(build_dir: str) -> Record:
    path = os.path.join(build_dir, NAME)
    found: Record = schemas.read(
        schemas.BUILD_RECORD, path,
        "%s has no build record: configure it with its preset (cmake --preset NAME)" % build_dir, "configure it again")
    return found


class Digests(TypedDict):
    sha256: str
    sha512: str


class PackedFile(Digests):
    name: str  # the file that CPack wrote


class PackedProgram(Digests):
    path: str  # where the program lies in the package


class Packed(TypedDict):
    """What the pack recorded of the package it wrote (cmake/packed.cmake)."""
    schema: int
    artifact: PackedFile
    program: Optional[PackedProgram]  # none in the source archive
    control: Optional[dict[str, str]]  # a Debian package's Architecture and Depends


def packed(build_dir: str) -> Packed:
    """The pack's record of a build, once it is packed."""
    found: Packed = schemas.read(
        schemas.PACKED, os.path.join(build_dir, PACKED),
        "%s has not been packed: build and pack the preset first (cmake --workflow --preset %s)"
        % (build_dir, os.path.basename(build_dir)), "pack it again")
    return found


def artifact(build_dir: str) -> str:
    """The artifact that the build wrote, as its pack recorded it: it must be there, with its
    .sha256, and the SHA-256 that was recorded."""
    read(build_dir)
    written = packed(build_dir)
    found = os.path.join(build_dir, written["artifact"]["name"])
    for path in (found, found + ".sha256"):
        if not os.path.exists(path):
            raise Failure("%s is missing: build and pack the preset first (cmake --workflow --preset %s)"
                          % (path, os.path.basename(build_dir)))
    if sha256_file(found) != written["artifact"]["sha256"]:
        raise Failure("%s is not the file that was packed: its SHA-256 is not the one %s records"
                      % (found, os.path.join(build_dir, PACKED)))
    return found
