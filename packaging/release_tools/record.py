"""The record that each released preset writes beside its artifact when its build is configured,
build/<preset>/build-record.json: the version, the preset, the compiler as configure found it (its path and version, and the Debian package that holds it),
cmake and ninja, every package installed where it was built, the lock's entries that the artifact is made from (its sysroot's .debs, or the
installed runtimes that it carries), and for the Debian package the shared libraries it may
depend on, at the versions installed. Each installed package is named as the provenance names
a package, version and architecture, with the SHA-256 of its .deb where apt knows it.

packaging/release, the SBOMs, the provenance and the release test read these records (and the
third-party facts that the link writes beside them); the artifact is the file that CPack wrote,
as build/<preset>/packed.json records it when it is packed (cmake/packed.cmake), with its
SHA-256. Nothing at release time asks dpkg, apt or CMake's files again, and nothing finds an
artifact by its name's pattern. Each record has a schema version; a record of another, or one
that lacks a field, stops the tool that reads it with one line naming the file and the field.
"""

import json
import os
import shutil
from typing import Any, NotRequired, Optional, TypedDict, cast

import re
from typing import Callable

from . import debian, lock
from .digests import sha256_file
from .errors import Failure, text

NAME = "build-record.json"
PACKED = "packed.json"
SCHEMA = 2
PACKED_SCHEMA = 2
# What every build record holds; the tools read nothing else of it without checking.
FIELDS = ("schema", "preset", "version", "package", "compiler", "toolchain", "sysroot", "installed", "shared", "environment")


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


class LockedDeb(TypedDict):
    """A .deb of the build's sysroot, as the lock names it and the sysroot was made from."""
    package: str
    version: str
    architecture: str
    sha256: str
    deb: str
    source: str
    source_version: str


class Sysroot(TypedDict):
    architecture: str
    packages: dict[str, LockedDeb]


class Shared(TypedDict):
    """A shared library that the Debian package may depend on, at the version installed."""
    version: str
    source: str
    source_version: str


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
    record: Record = {"schema": SCHEMA, "preset": preset, "version": version, "package": package,
                      "compiler": {"path": compiler, "version": compiler_version,
                                   "package": compiler_package["package"] if compiler_package else ""},
                      "toolchain": toolchain, "sysroot": None, "installed": {}, "shared": {}, "environment": {}}
    if sysroot and os.path.exists(os.path.join(sysroot, "record.json")):
        with open(os.path.join(sysroot, "record.json"), encoding="utf-8") as file:
            tree = json.load(file)
        record["sysroot"] = {"architecture": tree["architecture"], "packages": {
            name: {"package": facts["package"], "version": facts["version"], "architecture": facts["architecture"],
                   "sha256": facts["sha256"], "deb": facts["deb"], "source": facts["source"],
                   "source_version": facts["source_version"]}
            for name, facts in sorted(tree["packages"].items())}}
    locked = lock.read().get(lock.INSTALLED, {})
    record["installed"] = {name: locked[name] for name in lock.FAMILY_RUNTIMES.get(family, []) if name in locked}
    record["environment"] = environment()
    if shared_arch:
        for name in SHARED:
            fields = debian.installed("%s:%s" % (name, shared_arch), ["Version", "source:Package", "source:Version"])
            record["shared"][name] = {"version": fields["Version"], "source": fields["source:Package"],
                                      "source_version": fields["source:Version"]}
    return record


def environment() -> dict[str, str]:
    """Every package installed where the build ran, with its version: gzip, cmake, dpkg-deb and
    python3 shape the bytes as the compiler does, and a rebuild that differs can say which of
    them differ."""
    listed = text(["dpkg-query", "-W", "-f", "${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n"])
    return dict(line.split()[:2] for line in listed.splitlines() if line.split()[2:] == ["ii"])


def write(build_dir: str, record: Record) -> None:
    path = os.path.join(build_dir, NAME)
    with open(path + ".new", "w", encoding="utf-8") as file:
        json.dump(record, file, indent=1, sort_keys=True)
        file.write("\n")
    os.replace(path + ".new", path)


def _read_json(path: str, what: str) -> dict[str, Any]:
    try:
        with open(path, encoding="utf-8") as file:
            found: dict[str, Any] = json.load(file)
    except OSError:
        raise Failure(what) from None
    except ValueError as error:
        raise Failure("%s is not JSON: %s" % (path, error)) from None
    return found


def _held(path: str, found: dict[str, Any], fields: tuple[str, ...], schema: int = SCHEMA,
          again: str = "configure") -> None:
    if found.get("schema") != schema:
        raise Failure("%s is of schema %r, and this tree reads schema %d: %s it again"
                      % (path, found.get("schema"), schema, again))
    for field in fields:
        if field not in found:
            raise Failure("%s has no %s: %s it again" % (path, field, again))


def read(build_dir: str) -> Record:
    path = os.path.join(build_dir, NAME)
    found = _read_json(path, "%s has no build record: configure it with its preset (cmake --preset NAME)" % build_dir)
    _held(path, found, FIELDS)
    return cast(Record, found)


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
    path = os.path.join(build_dir, PACKED)
    found = _read_json(path, "%s has not been packed: build and pack the preset first (cmake --workflow --preset %s)"
                       % (build_dir, os.path.basename(build_dir)))
    _held(path, found, ("artifact", "program", "control"), PACKED_SCHEMA, "pack")
    for field in ("name", "sha256", "sha512"):
        if not isinstance(found["artifact"], dict) or field not in found["artifact"]:
            raise Failure("%s has no artifact.%s: pack it again" % (path, field))
    return cast(Packed, found)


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
