"""packaging/data/sysroot.lock.json: the Debian packages that a release copies into its artifacts,
each at one version, so that the commit alone decides what a release links. It is keyed by the
Debian release that the packages come from (a section, below, for each), as each platform is
built on its own release (packaging/data/platforms.json); a lock of a commit before that is one
section alone, of Debian 12.

In each section:
- Under each Debian architecture whose sysroot the presets build, every package of that sysroot
  (sysroot.packages): its version, the SHA-256 and file name of its .deb, its source package
  and version, and what a fetch from any archive needs: its path in the pool (`filename`),
  whether the main archive or the security archive serves it (`archive`), and when it was
  resolved (`resolved`), at which a snapshot archive still serves it. It has the shape
  {ARCH: {PACKAGE: {"version", "sha256", ...}}} that a release's pins (DIGIT_REPORT_SYSROOT_PINS)
  have too.
  The machine's own architecture is in every section, as each release's build environment is
  made with that section's C library.
- Under "installed", in the section of the release that builds them, the packages whose files
  the Windows program and the WebAssembly module carry, which stay packages of that release's
  build environment: their versions, as its archive served them when the lock was updated.
- Under "sources", by SOURCE=VERSION, each C library source that the architectures name, which
  a release carries: its version, its .dsc's file name and the .dsc's SHA-256. The .dsc lists
  the SHA-256 of every other file of the source, so the commit decides those too.

Only `packaging/bin/sysroot.py update` writes it.
"""

import json
import os
from typing import Callable, Mapping, Optional, TypedDict, cast

from . import platforms, schemas
from .errors import Failure
from .identity import ROOT

PATH = os.path.join(ROOT, "packaging", "data", "sysroot.lock.json")
INSTALLED = "installed"
SOURCES = "sources"
# When an entry was resolved, as Debian's snapshot archive names its times: a snapshot archive
# at that time still serves the entry's .deb once the archive has dropped it.
RESOLVED = "resolved"


def family_runtimes(rows: Optional[list[platforms.LinuxPlatform]] = None) -> dict[str, list[str]]:
    """The installed packages whose files an artifact carries, by its kind: the Windows
    program's C runtime and GCC runtime, and the WebAssembly module's C library, C++ library and
    compiler runtime, of the clang that the module's row names (clang-19); the page runs the
    WebAssembly module. ROWS are packaging/data/platforms.json's, as the commit holds them."""
    rows = rows if rows is not None else platforms.read(checked=False)
    wasm = next((row for row in rows if row["kind"] == "wasm"), None)
    clang = wasm["compiler"].rpartition("-")[2] if wasm else ""
    module = ["wasi-libc", "libc++-%s-dev-wasm32" % clang, "libc++abi-%s-dev-wasm32" % clang,
              "libclang-rt-%s-dev-wasm32" % clang]
    return {"windows": ["mingw-w64-x86-64-dev", "g++-mingw-w64-x86-64-posix", "gcc-mingw-w64-x86-64-posix"],
            "wasm": module, "web": module}


# The architecture of the machine's own Linux build, which takes a sysroot as the others do.
NATIVE = "amd64"

Lock = dict[str, dict[str, dict[str, str]]]
# The sections of a lock, by Debian release.
Releases = dict[str, Lock]


def _is_section(found: Mapping[str, object]) -> bool:
    """Whether a lock is a single section, as a lock of a commit before the releases came."""
    return not any(key.isdigit() for key in found)


def read_releases(path: str = PATH) -> Releases:
    """The lock by Debian release, held to its schema (packaging/data/schemas/sysroot-lock.schema.json),
    which a lock of any commit since the lock came keeps; a lock of one section is Debian 12's."""
    found: dict[str, Lock] = schemas.read(schemas.LOCK, path, "%s is missing: `packaging/bin/sysroot.py update` writes it"
                                          % path, "`packaging/bin/sysroot.py update` writes it")
    if _is_section(found):
        return {platforms.OLDEST_RELEASE: cast(Lock, found)}
    return found


def section(release: str, path: str = PATH) -> Lock:
    """The section of the lock of one Debian release."""
    found = read_releases(path)
    if release not in found:
        raise Failure("%s has no section of Debian %s: run `packaging/bin/sysroot.py update` and commit the lock"
                      % (os.path.relpath(path, ROOT), release))
    return found[release]


def flat(releases: Releases, release_of: Callable[[str], Optional[str]]) -> Lock:
    """One section made of every release's, as a build of the platforms sees the lock: each
    architecture's packages from the release whose platform links its sysroot (RELEASE_OF names
    it, or None where no platform does: then the newest release that locks it), and every
    release's sources and installed runtimes."""
    newest_first = sorted(releases, key=int, reverse=True)
    merged: Lock = {SOURCES: {}, INSTALLED: {}}
    for name in newest_first:
        for key in (SOURCES, INSTALLED):
            merged[key] = {**releases[name].get(key, {}), **merged[key]}
    for arch in sorted({arch for found in releases.values() for arch in architectures(found)}):
        wanted = release_of(arch)
        holding = [name for name in newest_first if arch in releases[name]]
        merged[arch] = releases[wanted if wanted in holding else holding[0]][arch]
    return merged


def read(path: str = PATH, table: Optional[str] = None) -> Lock:
    """The lock as the builds of the platforms in TABLE (packaging/data/platforms.json, unless
    another is given) see it (flat): each sysroot from its platform's Debian release."""
    rows = platforms.linux(platforms.read(checked=False) if table is None else
                           platforms.read(table, checked=False) if os.path.exists(table) else [])
    of = {row["debian_arch"]: row.get("debian", platforms.OLDEST_RELEASE) for row in rows if row.get("sysroot", True)}
    return flat(read_releases(path), of.get)


def write(releases: Releases, path: str = PATH) -> None:
    schemas.check(schemas.LOCK, path, releases)
    with open(path + ".new", "w", encoding="utf-8") as file:
        json.dump(releases, file, indent=1, sort_keys=True)
        file.write("\n")
    os.replace(path + ".new", path)


def native_glibc(release: str, path: str = PATH) -> str:
    """The C library that the lock names for the machine's own architecture in the section of a
    Debian release, which that release's build environment is made with."""
    version = section(release, path).get(NATIVE, {}).get("libc6", {}).get("version")
    if not version:
        raise Failure("%s names no libc6 for %s in Debian %s's section" % (os.path.relpath(path, ROOT), NATIVE,
                                                                            release))
    return version


def architectures(lock: Lock) -> list[str]:
    """The architectures whose sysroots the lock names."""
    return sorted(name for name in lock if name not in (INSTALLED, SOURCES))


def glibc_sources(lock: Lock, arches: list[str]) -> list[str]:
    """The C library sources (SOURCE=VERSION) that the architectures' sysroots are made from."""
    return sorted({"%s=%s" % (lock[arch][name]["source"], lock[arch][name]["source_version"])
                   for arch in arches for name in lock[arch] if name == "libc6-dev"})


def changes(old: Releases, new: Releases) -> list[str]:
    """What an update changes, a line for each package whose entry differs, by release."""
    lines = []
    for release in sorted(set(old) | set(new), key=int):
        was, now = old.get(release, {}), new.get(release, {})
        for section_name in sorted(set(was) | set(now)):
            before, after = was.get(section_name, {}), now.get(section_name, {})
            for name in sorted(set(before) | set(after)):
                had = before.get(name, {}).get("version")
                has = after.get(name, {}).get("version")
                unresolved = [{key: value for key, value in entries.get(name, {}).items() if key != RESOLVED}
                              for entries in (before, after)]
                where = "%s %s" % (release, section_name)
                if had is None:
                    lines.append("%s: %s %s (new)" % (where, name, has))
                elif has is None:
                    lines.append("%s: %s %s (dropped)" % (where, name, had))
                elif unresolved[0] != unresolved[1]:
                    lines.append("%s: %s %s -> %s" % (where, name, had, has))
    return lines


def runtime_mismatches(lock: Lock, installed_version: Callable[[str], str]) -> list[str]:
    """The installed runtimes whose versions differ from the lock's, each with what to install."""
    faults = []
    for name, entry in sorted(lock.get(INSTALLED, {}).items()):
        have = installed_version(name)
        if have != entry["version"]:
            faults.append("%s is %s here, and the lock names %s: apt-get install %s=%s" % (
                name, have or "not installed", entry["version"], name, entry["version"]))
    return faults


class LockedDeb(TypedDict):
    """A .deb of a build's sysroot, as the lock names it and the sysroot was made from."""
    package: str
    version: str
    architecture: str
    sha256: str
    deb: str
    source: str
    source_version: str


class Sysroot(TypedDict):
    """The sysroot that a build linked, as its build record holds it."""
    architecture: str
    packages: dict[str, LockedDeb]


def record_faults(records: dict[str, Sysroot], locked: Lock) -> list[str]:
    """Where a build's sysroot record (by preset) is not the lock's entry for its architecture."""
    faults = []
    for preset, sysroot in sorted(records.items()):
        arch = sysroot["architecture"]
        entry = locked.get(arch, {})
        got = {name: (p["version"], p["sha256"]) for name, p in sysroot["packages"].items()}
        want = {name: (p["version"], p["sha256"]) for name, p in entry.items()}
        if got != want:
            faults.append("the sysroot of %s is not what the lock names for %s: configure it again"
                          % (preset, arch))
    return faults
