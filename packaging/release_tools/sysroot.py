"""The sysroot that a cross build compiles and links against: the C library, the C++ runtime
and the kernel headers of one Debian architecture, at the versions that Debian 12 offers for it
now, unpacked from their packages into a folder of the build tree.

The cross compilers carry copies of these libraries of their own, as old as the compilers'
packages; a program linked from this tree carries the current ones instead. The packages come
from the machine's own Debian sources, fetched by apt-get under an apt state of their own
beside the tree (debian.AptState). Nothing is installed.

The C library is linked into every static program, and its licence (the LGPL) has a release
carry its complete source. So the tree takes the newest glibc whose source package, the .dsc and
every file it lists, the archive serves; a newer one whose source is not served is passed over,
with a line that says so, and the record keeps why.

Beside the tree, record.json records what went into it: each package's name, version,
architecture, source package and version, and the SHA-256 of its .deb, and which package each
file of the tree came from. The notices of a release archive name the packages of the files its
program was linked from by that record, as dpkg knows nothing of this tree.
"""

import json
import os
import shutil
import sys
import tempfile
from typing import Any

from . import debian
from .digests import sha256_file
from .errors import Failure
from .identity import GCC_MAJOR

# What a C++ program needs to compile and link for the architecture; the shared runtime that
# its dynamically linked tests need under qemu; and gcc-N-base, which holds the copyright file
# of the GCC runtime's packages.
PACKAGES = ["libc6-dev", "libc6", "linux-libc-dev", "libstdc++-%s-dev" % GCC_MAJOR, "libstdc++6",
            "libgcc-%s-dev" % GCC_MAJOR, "libgcc-s1", "gcc-%s-base" % GCC_MAJOR]
RECORD = "record.json"
# The packages of the C library, which go together, and the source that a release carries.
GLIBC_PACKAGES = ["libc6-dev", "libc6"]

Record = dict[str, Any]


def _glibc_with_source(apt: debian.AptState, arch: str) -> tuple[str, list[dict[str, str]]]:
    """The newest version of the C library for the architecture whose source package the
    archive serves complete, and the newer ones passed over, with why."""
    listed = apt.apt_cache("madison", "libc6-dev:" + arch)
    versions = [line.split("|")[1].strip() for line in listed.splitlines() if "|" in line]

    def why_not(version: str) -> str:
        uri = apt.apt_get("download", "--print-uris", "libc6-dev:%s=%s" % (arch, version)).split()[0].strip("'")
        why = debian.missing_source(uri, "glibc", version)
        if why:
            print("sysroot: %s: glibc %s is passed over: %s" % (arch, version, why), file=sys.stderr)
        return why

    return debian.newest_complete(versions, why_not)


def _fetch(arch: str, pins: dict[str, str], state: str, into: str) -> tuple[list[str], list[dict[str, str]]]:
    """Downloads the packages of the architecture into the folder; returns their files and the
    newer glibc versions passed over, with why."""
    apt = debian.AptState(state, architecture=arch)
    apt.prepare()
    apt.apt_get("update")
    passed_over: list[dict[str, str]] = []
    if not any(name in pins for name in GLIBC_PACKAGES):
        version, passed_over = _glibc_with_source(apt, arch)
        pins = {**pins, **{name: version for name in GLIBC_PACKAGES}}
    wanted = ["%s:%s%s" % (name, arch, "=" + pins[name] if name in pins else "") for name in PACKAGES]
    try:
        apt.apt_get("download", *wanted, cwd=into)
    except Failure as failure:
        raise Failure("the archive does not serve every package asked for (%s): %s"
                      % (" ".join(wanted), failure)) from None
    debs = sorted(os.path.join(into, name) for name in os.listdir(into) if name.endswith(".deb"))
    return debs, passed_over


def relative_links(tree: str) -> None:
    """Points each symbolic link that names an absolute path at that path within the tree, as
    the linker (through the tree's linker scripts) and qemu look for them there."""
    for folder, dirs, names in os.walk(tree):
        for name in dirs + names:
            link = os.path.join(folder, name)
            if os.path.islink(link) and os.readlink(link).startswith("/"):
                target = os.path.join(tree, os.readlink(link).lstrip("/"))
                os.unlink(link)
                os.symlink(os.path.relpath(target, folder), link)


def reusable(record_path: str, arch: str, pins: dict[str, str]) -> bool:
    """Whether a folder's record is of the architecture and of every version pinned."""
    if not os.path.exists(record_path):
        return False
    with open(record_path, encoding="utf-8") as file:
        record: Record = json.load(file)
    return record.get("architecture") == arch and all(
        record["packages"].get(name, {}).get("version") == version for name, version in pins.items())


def make(arch: str, folder: str, pins: dict[str, str]) -> Record:
    """The sysroot of the architecture in FOLDER/tree, with FOLDER/record.json; a folder whose
    record already fits is left as it is."""
    record_path = os.path.join(folder, RECORD)
    if reusable(record_path, arch, pins):
        with open(record_path, encoding="utf-8") as file:
            kept: Record = json.load(file)
            return kept
    tree = os.path.join(folder, "tree")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(tree)
    packages: dict[str, dict[str, str]] = {}
    files: dict[str, str] = {}
    with tempfile.TemporaryDirectory(dir=folder) as work:
        debs = os.path.join(work, "debs")
        os.makedirs(debs)
        fetched, passed_over = _fetch(arch, pins, os.path.join(work, "apt"), debs)
        for deb in fetched:
            facts = debian.deb_fields(deb)
            facts["sha256"] = sha256_file(deb)
            facts["deb"] = os.path.basename(deb)
            packages[facts["package"]] = facts
            debian.run_extract(deb, tree)
            for path in debian.deb_files(deb):
                files[path] = facts["package"]
    relative_links(tree)
    missing = set(PACKAGES) - set(packages)
    if missing:
        raise Failure("apt-get fetched no %s for %s" % (", ".join(sorted(missing)), arch))
    record = {"architecture": arch, "packages": packages, "files": dict(sorted(files.items())),
              "glibc_passed_over": passed_over}
    with open(record_path + ".new", "w", encoding="utf-8") as file:
        json.dump(record, file, indent=1, sort_keys=True)
        file.write("\n")
    os.replace(record_path + ".new", record_path)  # the record last: a tree without one is redone
    return record


def pinned(arch: str) -> dict[str, dict[str, str]]:
    """The versions and digests that a rebuild must fetch for the architecture, if any: the
    JSON file that DIGIT_REPORT_SYSROOT_PINS names, {ARCH: {PACKAGE: {"version", "sha256"}}}."""
    path = os.environ.get("DIGIT_REPORT_SYSROOT_PINS")
    if not path:
        return {}
    with open(path, encoding="utf-8") as file:
        pins: dict[str, dict[str, dict[str, str]]] = json.load(file)
    return pins.get(arch, {})


def check_pins(record: Record, arch: str, digests: dict[str, dict[str, str]]) -> None:
    """Each pinned package of the record has the .deb that its pin's SHA-256 names."""
    for name, pin in digests.items():
        got = record["packages"].get(name, {})
        if got.get("sha256") != pin["sha256"]:
            raise Failure("%s %s for %s is not the .deb that the release was built from (SHA-256 %s, "
                          "not %s)" % (name, pin["version"], arch, got.get("sha256"), pin["sha256"]))
