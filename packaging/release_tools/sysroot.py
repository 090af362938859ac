"""The sysroot that a cross build compiles and links against: the C library, the C++ runtime
and the kernel headers of one Debian architecture, at the versions that
packaging/data/sysroot.lock.json names, unpacked from their packages into a folder of the build tree.

The cross compilers carry copies of these libraries of their own, as old as the compilers'
packages; a program linked from this tree carries the ones that packaging/data/sysroot.lock.json
names instead, each .deb checked against the lock's SHA-256, so that the commit decides what a
release links. The packages come from the machine's own Debian sources, fetched by apt-get under
an apt state of their own beside the tree (AptState), or from a folder of the locked
.debs. Nothing is installed.

`update` writes the lock afresh: the newest version of each package that the archive serves.
The C library is linked into every static program, and its licence (the LGPL) has a release
carry its complete source. So the lock takes the newest glibc whose source package, the .dsc
and every file it lists, the archive serves; a newer one whose source is not served is passed
over, with a line that says so.

Beside the tree, record.json records what went into it: each package's name, version,
architecture, source package and version, and the SHA-256 of its .deb, and which package each
file of the tree came from. The notices of a release archive name the packages of the files its
program was linked from by that record, as dpkg knows nothing of this tree.
"""

import concurrent.futures
import glob
import hashlib
import json
import multiprocessing
import os
import shutil
import sys
import tempfile
import time
import urllib.error
import urllib.request
from typing import Callable, Optional, TypedDict

from . import archives, debian, licences, lock, platforms, purl
from .apt import AptState, Index, apt_pkg, codename, host_mirrors, in_process
from .digests import sha256_file
from .errors import Failure


def packages(gcc: str) -> list[str]:
    """What a C++ program needs to compile and link for the architecture; the shared runtime
    that its dynamically linked tests need under qemu; and gcc-N-base, which holds the
    copyright file of the GCC runtime's packages: of the release's own GCC, whose major
    version names them."""
    return ["libc6-dev", "libc6", "linux-libc-dev", "libstdc++-%s-dev" % gcc, "libstdc++6",
            "libgcc-%s-dev" % gcc, "libgcc-s1", "gcc-%s-base" % gcc]

RECORD = "record.json"
# The packages of the C library, which go together, and the source that a release carries.
GLIBC_PACKAGES = ["libc6-dev", "libc6"]



class Record(TypedDict):
    """FOLDER/record.json: the sysroot's architecture, each .deb's fields with its SHA-256 and
    file name, and which package holds each file of the tree."""
    architecture: str
    packages: dict[str, dict[str, str]]
    files: dict[str, str]


def _indexed(folder: str, release: str, arch: str) -> AptState:
    """An apt state in FOLDER of the Debian release's suites for the architecture, with the
    archive's indexes fetched (apt-get update)."""
    apt = AptState.of_release(folder, release, arch)
    apt.prepare()
    apt.apt_get("update")
    return apt


def _newest(apt: AptState, arch: str, glibc: Optional[str] = None) -> tuple[dict[str, dict[str, str]], str]:
    """newest(), in this process, which reads the apt state's indexes (Index)."""
    index = Index(apt)
    versions = index.versions("libc6-dev")
    if glibc is not None:
        if glibc not in versions:
            raise Failure("the archive no longer serves glibc %s for %s, which the other architectures lock: "
                          "update every architecture together" % (glibc, arch))
        versions = [glibc]
    digests: dict[str, str] = {}

    def glibc_why_not(version: str) -> str:
        # Its source served complete, and each of its .debs fetchable with its digest.
        why, digests[version] = debian.served_source(index.entry("libc6-dev", version)["uri"], "glibc", version)
        for name in GLIBC_PACKAGES:
            why = why or fetch_fault(index.entry(name, version))
        if why:
            print("sysroot: %s: glibc %s is passed over: %s" % (arch, version, why), file=sys.stderr)
        return why

    chosen, _ = debian.newest_complete(versions, glibc_why_not)
    entries = {}
    for name in packages(index.default_gcc()):
        if name in GLIBC_PACKAGES:
            entries[name] = index.entry(name, chosen)
        else:
            # The version that apt would take, or the newest older one, where the archive lists it
            # and does not serve it.
            candidate = index.candidate(name)
            if candidate is None:
                raise Failure("the archive serves no %s for %s" % (name, arch))
            older = index.versions(name)
            tried = older[older.index(candidate):] if candidate in older else [candidate]
            entries[name] = _fetchable_entry(index, name, tried, arch)
        del entries[name]["uri"]
    return entries, digests[chosen]


def _fetch_failure(what: str, error: OSError) -> str:
    """A failed fetch in a few words: the answer's code where the server gave one."""
    if isinstance(error, urllib.error.HTTPError):
        return "%s: %d %s" % (what, error.code, error.reason)
    return "%s: %s" % (what, getattr(error, "reason", None) or error)


def fetch_fault(entry: dict[str, str]) -> str:
    """Why a version's .deb cannot be had as its index names it, or "": it is downloaded, and
    its SHA-256 held to the index's, before the lock names it."""
    digest = hashlib.sha256()
    try:
        with urllib.request.urlopen(entry["uri"], timeout=SNAPSHOT_TIMEOUT) as response:
            while True:
                chunk: bytes = response.read(1 << 20)
                if not chunk:
                    break
                digest.update(chunk)
    except OSError as error:
        return _fetch_failure(entry["deb"], error)
    if digest.hexdigest() != entry["sha256"]:
        return "%s: its SHA-256 is %s, and the archive's index names %s" % (entry["deb"], digest.hexdigest(),
                                                                          entry["sha256"])
    return ""


def _fetchable_entry(index: Index, name: str, versions: list[str], arch: str) -> dict[str, str]:
    """The entry of the first of the versions whose .deb can be fetched; a newer one passed over
    is said, with why."""
    whys = []
    for version in versions:
        entry = index.entry(name, version)
        why = fetch_fault(entry)
        if not why:
            return entry
        print("sysroot: %s: %s %s is passed over: %s" % (arch, name, version, why), file=sys.stderr)
        whys.append(why)
    raise Failure("no version of %s for %s can be fetched: %s" % (name, arch, "; ".join(whys)))


def newest(apt: AptState, arch: str, glibc: Optional[str] = None) -> tuple[dict[str, dict[str, str]], str]:
    """The lock's entries for the architecture as the archive serves it now: the version of
    each package that apt would take, and for the C library the newest whose source is served
    complete (or GLIBC, where it is given), with the SHA-256 of that source's .dsc; a newer one
    passed over is said, with why. The indexes are read in a process of their own."""
    return in_process(_newest, apt, arch, glibc)


def wanted_architectures(rows: list[platforms.LinuxPlatform]) -> dict[str, list[str]]:
    """The architectures that each Debian release's section locks: those whose sysroots its
    platforms link, and the machine's own, with whose C library its build environment is made."""
    return {release: sorted({row["debian_arch"] for row in platforms.sysroot_rows(rows, release)} | {lock.NATIVE})
            for release in platforms.releases(rows)}


def update(path: str = lock.PATH, only: Optional[list[str]] = None) -> list[str]:
    """Writes the lock afresh from what the archive serves now and what is installed; returns
    what changed. With ONLY, just those architectures are resolved again, in every release that
    locks them, and the others are kept as they are locked; then a release's C library is the
    version that its kept ones lock, so that one new port cannot move it under the others."""
    old: lock.Releases = lock.read_releases(path) if os.path.exists(path) else {}
    rows = platforms.read()
    wanted = wanted_architectures(rows)
    every = sorted({arch for arches in wanted.values() for arch in arches})
    unknown = sorted(set(only or []) - set(every))
    if unknown:
        raise Failure("no platform builds a sysroot for %s: %s are the ones that do"
                      % (", ".join(unknown), ", ".join(every)))
    resolved = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime())
    new: lock.Releases = {}
    for release, arches in wanted.items():
        new[release] = _update_release(old.get(release, {}), release, arches, only, resolved)
    # The runtimes that the Windows program and the WebAssembly module carry are installed in
    # the build environment of their release: the versions that its archive serves now, which
    # a build environment made from it installs, go in that release's section.
    runtimes = lock.family_runtimes(rows)
    families = {row["kind"]: platforms.preset_release(rows, row["name"]) for row in rows if row["kind"] in runtimes}
    for release in sorted(set(families.values())):
        names = sorted({name for kind, found in families.items() if found == release for name in runtimes[kind]})
        new[release][lock.INSTALLED] = {name: {"version": version}
                                        for name, version in sorted(installed_candidates(release, names).items())}
    lock.write(new, path)
    return lock.changes(old, new)


def _candidates(apt: AptState, names: list[str]) -> dict[str, str]:
    index = Index(apt)
    return {name: index.candidate(name) or "" for name in names}


def installed_candidates(release: str, names: list[str]) -> dict[str, str]:
    """The versions of the packages that a build environment of the release installs: those
    that apt would take from the release's suites for the machine's own architecture."""
    with tempfile.TemporaryDirectory() as state:
        apt = _indexed(state, release, lock.NATIVE)
        found = in_process(_candidates, apt, names)
    missing = sorted(name for name, version in found.items() if not version)
    if missing:
        raise Failure("Debian %s's archive serves no %s, which the lock names as the release carries them"
                      % (release, ", ".join(missing)))
    return found


def _update_release(old: lock.Lock, release: str, every: list[str], only: Optional[list[str]],
                    resolved: str) -> lock.Lock:
    """One release's section of the lock, as update() resolves it."""
    resolve = sorted(set(only) & set(every)) if only else every
    new: lock.Lock = {arch: old[arch] for arch in every if arch in old and arch not in resolve}
    kept = lock.glibc_sources(new, list(new))
    if len(kept) > 1:
        raise Failure("the architectures kept of Debian %s lock more than one glibc (%s): update every architecture "
                      "together" % (release, ", ".join(kept)))
    pinned = kept[0].split("=", 1)[1] if kept else None
    sources: dict[str, dict[str, str]] = {pin: old[lock.SOURCES][pin] for pin in kept
                                          if pin in old.get(lock.SOURCES, {})}
    with tempfile.TemporaryDirectory() as state:
        for arch in resolve:
            apt = _indexed(os.path.join(state, arch), release, arch)
            new[arch], digest = newest(apt, arch, pinned)
            for name, entry in new[arch].items():
                # An entry that did not change keeps the time it was first resolved at.
                locked = old.get(arch, {}).get(name, {})
                entry[lock.RESOLVED] = locked.get(lock.RESOLVED, resolved) if (
                    locked.get("sha256"), locked.get("filename")) == (entry["sha256"], entry["filename"]) else resolved
            version = new[arch]["libc6-dev"]["source_version"]
            was = old.get(lock.SOURCES, {}).get("glibc=" + version, {}).get("sha256", digest)
            if was != digest:
                raise Failure("the archive serves a %s whose SHA-256 is %s, and the lock names %s"
                              % (debian.dsc_name("glibc", version), digest, was))
            sources["glibc=" + version] = {"version": version, "dsc": debian.dsc_name("glibc", version),
                                           "sha256": digest}
    unnamed = sorted(set(kept) - set(sources))
    if unnamed:
        raise Failure("the lock names no .dsc SHA-256 for %s: update every architecture together" % ", ".join(unnamed))
    new[lock.SOURCES] = dict(sorted(sources.items()))
    return new


class Behind(TypedDict):
    """A locked package of which the archive serves a newer version that `update` would take."""
    release: str
    arch: str
    package: str
    locked: str
    served: str
    security: bool  # a security suite serves the newer version


def security_served(lists: str) -> set[tuple[str, str]]:
    """Each (package, version) that a security suite's package index in an apt state's lists
    folder holds (python3-apt reads them, compressed or not)."""
    module = apt_pkg()
    served: set[tuple[str, str]] = set()
    for path in sorted(glob.glob(os.path.join(lists, "*-security_*_Packages*"))):
        served.update((section["Package"], section["Version"]) for section in module.TagFile(path))
    return served


def security_architectures(lists: str) -> dict[str, list[str]]:
    """The architectures that each security suite carries, by its codename, from its InRelease
    in an apt state's lists folder."""
    module = apt_pkg()
    carried: dict[str, list[str]] = {}
    for path in sorted(glob.glob(os.path.join(lists, "*-security_InRelease"))):
        with os.fdopen(module.open_maybe_clear_signed_file(path)) as file:
            for section in module.TagFile(file):
                carried[section.get("Codename", "")] = section.get("Architectures", "").split()
                break
    return carried


def behind(locked: lock.Lock, release: str, arch: str, served: dict[str, dict[str, str]],
           security: set[tuple[str, str]], newer: Callable[[str, str], bool]) -> list[Behind]:
    """The locked packages of the architecture that `update` would now move to a newer version."""
    return [{"release": release, "arch": arch, "package": name, "locked": entry["version"],
             "served": served[name]["version"], "security": (name, served[name]["version"]) in security}
            for name, entry in sorted(locked[arch].items())
            if name in served and newer(served[name]["version"], entry["version"])]


def report(found: list[Behind], unpatched: list[tuple[str, str, str, str]]) -> list[str]:
    """The lines that `check` prints: each package behind, and each architecture that no
    security suite patches, with (RELEASE, ARCH, its platforms, the glibc it is locked at)."""
    lines = ["sysroot: Debian %s %s: %s %s is served%s, and the lock names %s" % (
        item["release"], item["arch"], item["package"], item["served"], ", a security update" if item["security"]
        else "", item["locked"]) for item in found] or [
            "sysroot: every locked package is the newest that `update` would take"]
    lines += ["sysroot: %s (%s): Debian %s's security suite carries no %s any more: its glibc stays at %s, and no "
              "security update reaches it" % (arch, names, release, arch, glibc)
              for release, arch, names, glibc in unpatched]
    return lines


def _newer(one: str, other: str) -> bool:
    return bool(apt_pkg().version_compare(one, other) > 0)


def _asked(asking: tuple[lock.Lock, str, str, str]) -> tuple[list[Behind], dict[str, list[str]]]:
    """For `check`, in a process of its own: what the archive serves newer than the lock for one
    architecture of a release, and the architectures that each security suite carries."""
    locked, arch, state, release = asking
    folder = os.path.join(state, release, arch)
    apt = _indexed(folder, release, arch)
    served, _ = _newest(apt, arch)  # in this process already
    lists = os.path.join(folder, "lists")
    return behind(locked, release, arch, served, security_served(lists), _newer), security_architectures(lists)


def _runtimes_asked(asking: tuple[dict[str, dict[str, str]], str, str]) -> list[Behind]:
    """For `check`, in a process of its own: the locked runtimes of a release (the Windows
    program's and the WebAssembly module's) of which its archive now serves a newer version."""
    locked, state, release = asking
    folder = os.path.join(state, release, "installed")
    apt = _indexed(folder, release, lock.NATIVE)
    served = {name: {"version": version} for name, version in _candidates(apt, sorted(locked)).items() if version}
    return behind({lock.INSTALLED: locked}, release, lock.INSTALLED, served,
                  security_served(os.path.join(folder, "lists")), _newer)


def _movable(asking: tuple[str, str, str]) -> str:
    """For `check`, in a process of its own: the glibc that the newer release that patches an
    architecture would lock for it now, or "" where it serves none that can be locked."""
    arch, state, release = asking
    folder = os.path.join(state, "to-" + release, arch)
    apt = _indexed(folder, release, arch)
    try:
        served, _ = _newest(apt, arch)
    except Failure:
        return ""
    return served["libc6-dev"]["version"]


def moves(rows: list[platforms.LinuxPlatform], movable: dict[str, str]) -> list[str]:
    """The lines that `check` prints of each platform that a newer release patches
    (patched_on): whether it can move there now, by what that release's archive serves
    (MOVABLE: its glibc for the platform's architecture, by name, or "")."""
    lines = []
    for row in rows:
        if "patched_on" not in row:
            continue
        glibc = movable.get(row["name"], "")
        if glibc:
            lines.append("sysroot: %s can move to Debian %s, whose archive now serves glibc %s for %s complete: set its "
                         "debian to %s, drop patched_on and held_back, then run packaging/bin/platforms.py write and "
                         "packaging/bin/sysroot.py update" % (row["name"], row["patched_on"], glibc, row["debian_arch"],
                                                         row["patched_on"]))
        else:
            lines.append("sysroot: %s stays on Debian %s: Debian %s's archive serves nothing for %s that can be locked "
                         "yet" % (row["name"], row["debian"], row["patched_on"], row["debian_arch"]))
    return lines


def check(path: str = lock.PATH) -> tuple[list[str], list[Behind]]:
    """What the archive serves now against the lock: the lines to print, and the packages
    behind it. Each architecture of each release is asked under an apt state of its own, side
    by side."""
    locked = lock.read_releases(path)
    asking = [(release, arch) for release in sorted(locked, key=int) for arch in lock.architectures(locked[release])]
    rows = platforms.read()
    # Each in a process of its own, as python3-apt reads one apt state a process.
    # And, for each platform that a newer release patches, whether it can move there now.
    moving = [row for row in rows if "patched_on" in row]
    with tempfile.TemporaryDirectory() as state, concurrent.futures.ProcessPoolExecutor(
            len(asking) + len(moving) or 1, mp_context=multiprocessing.get_context("fork")) as pool:
        probes = pool.map(_movable, [(row["debian_arch"], state, row["patched_on"]) for row in moving])
        runtimes = pool.map(_runtimes_asked, [(locked[release][lock.INSTALLED], state, release)
                                              for release in sorted(locked, key=int) if locked[release].get(lock.INSTALLED)])
        asked = dict(zip(asking, pool.map(_asked, [(locked[release], arch, state, release)
                                                   for release, arch in asking])))
        movable = dict(zip([row["name"] for row in moving], probes))
        runtimes_behind = [item for found in runtimes for item in found]
    found = [item for pair in asking for item in asked[pair][0]] + runtimes_behind
    unpatched = []
    drift = []
    for release, arch in asking:
        carried = asked[release, arch][1].get(codename(release) + "-security")
        # The platforms of the architecture built on this release: the machine's own
        # architecture is locked in every release, for its build environment.
        built = [row for row in platforms.built_on(rows, release) if row.get("debian_arch") == arch]
        if carried is None or not built:
            continue
        if arch not in carried:
            unpatched.append((release, arch, ", ".join(row["name"] for row in built),
                              locked[release][arch]["libc6-dev"]["version"]))
        # What packaging/data/platforms.json says of each platform, which the documents repeat.
        drift += ["sysroot: packaging/data/platforms.json says that %s %s security updates, and Debian %s's security "
                  "suite %s %s: set its security_updates, then run packaging/bin/platforms.py write" % (
                      row["name"], "gets" if row["security_updates"] else "gets no", release, "carries" if arch in carried
                      else "carries no", arch)
                  for row in built if row.get("kind") == "linux" and row["security_updates"] != (arch in carried)]
    return report(found, unpatched) + drift + moves(rows, movable), found


def refusal(found: list[Behind]) -> Optional[str]:
    """Why a signed release must not be made of the lock: the security updates that overtook it."""
    security = ["%s %s for Debian %s %s" % (item["package"], item["served"], item["release"], item["arch"])
                for item in found if item["security"]]
    if not security:
        return None
    return ("a security update has overtaken the lock (%s): run packaging/bin/sysroot.py update, commit the lock, "
            "and release that commit" % ", ".join(security))


def next_step(found: list[Behind]) -> str:
    """The one line of what to do where the archive serves something newer than the lock."""
    urgent = any(item["security"] for item in found)
    return ("sysroot: to take %s: run /usr/bin/python3 packaging/bin/sysroot.py update, commit the lock in a commit of "
            "its own with a line in CHANGELOG.md, %s" % (
                "the security updates above" if urgent else "what is newer above",
                "and release that commit" if urgent else "before the next release"))


def reachable() -> Optional[str]:
    """Why the Debian archive that the machine's sources name cannot be reached, or None."""
    try:
        main, _ = host_mirrors()
    except Failure as failure:
        return str(failure)
    url = "%s/dists/%s/InRelease" % (main, codename(platforms.releases(platforms.read(checked=False))[0]))
    try:
        with urllib.request.urlopen(url, timeout=20):
            return None
    except OSError as error:
        return "%s could not be fetched (%s)" % (url, error)


STALE = ("{deb} ({package} {version} for {arch}), which packaging/data/sysroot.lock.json names, could not be "
         "fetched: {why}\n  The archive may no longer serve it. Either run `packaging/bin/sysroot.py update` "
         "and commit the lock, or point the build at a folder of the locked .debs, such as the "
         "release's sysroots archive unpacked (-DDIGIT_REPORT_DEBS=DIR), or at a snapshot archive that "
         "still serves it (DIGIT_REPORT_SNAPSHOT=URL, laid out as Debian's: /archive/debian/TIME/...)")
# Seconds that a snapshot archive may stay silent before its fetch counts as stalled.
SNAPSHOT_TIMEOUT = 30.0


def from_snapshot(snapshot: str, pin: dict[str, str], into: str) -> str:
    """Fetches a locked .deb from a snapshot archive at the time its entry was resolved, laid
    out as Debian's is (SNAPSHOT/archive/debian/TIME/pool/..., and debian-security beside it),
    into the folder whole or not at all; returns "" or why it could not."""
    if not all(pin.get(key) for key in ("filename", "archive", lock.RESOLVED)):
        return "the lock names no pool path and time for it, which a snapshot archive needs"
    url = "%s/archive/%s/%s/%s" % (snapshot.rstrip("/"), pin["archive"], pin[lock.RESOLVED], pin["filename"])
    partial = os.path.join(into, os.path.basename(pin["filename"]) + ".partial")
    try:
        with urllib.request.urlopen(url, timeout=SNAPSHOT_TIMEOUT) as response, open(partial, "wb") as file:
            shutil.copyfileobj(response, file)
    except OSError as error:  # a refusal, a 404, a stall (a timeout), a broken connection
        if os.path.exists(partial):
            os.remove(partial)
        return _fetch_failure(url, error)
    os.replace(partial, partial[: -len(".partial")])
    return ""


def _fetch(arch: str, pins: dict[str, dict[str, str]], state: str, into: str, debs: Optional[str]) -> None:
    """Puts the .deb of each pinned package into the folder: from DEBS, or from the archive."""
    names = {name: pin.get("deb") or "%s_%s_%s.deb" % (name, pin["version"].split(":", 1)[-1], arch)
             for name, pin in pins.items()}
    if debs:
        for name, deb in names.items():
            found = os.path.join(debs, deb)
            if not os.path.exists(found):
                raise Failure("%s holds no %s (%s %s for %s, as the lock names it)"
                              % (debs, deb, name, pins[name]["version"], arch))
            shutil.copy(found, os.path.join(into, deb))
        print("sysroot: %s: %d .debs from %s, none fetched" % (arch, len(names), debs), file=sys.stderr)
        return
    release = platforms.sysroot_release(arch)
    print("sysroot: %s: fetching %d .debs from Debian %s's archive" % (arch, len(names), release), file=sys.stderr)
    apt = _indexed(state, release, arch)
    # A package of every architecture is asked for as such (NAME:all), as its .deb is named.
    wanted = {name: "%s:%s=%s" % (name, "all" if names[name].endswith("_all.deb") else arch, pin["version"])
              for name, pin in pins.items()}
    try:
        apt.apt_get("download", *wanted.values(), cwd=into)
        return
    except Failure:
        pass  # one at a time, to name the one that is not served
    snapshot = os.environ.get("DIGIT_REPORT_SNAPSHOT", "")
    for name, pin in pins.items():
        try:
            apt.apt_get("download", wanted[name], cwd=into)
        except Failure as failure:
            # Where the archive no longer serves it, a snapshot archive may: fetched from there,
            # its digest is checked as any other's.
            why = "the archive: %s" % str(failure).splitlines()[-1].strip()
            if snapshot:
                missed = from_snapshot(snapshot, pin, into)
                if not missed:
                    print("sysroot: %s: %s from the snapshot archive %s" % (arch, names[name], snapshot), file=sys.stderr)
                    continue
                why += "; the snapshot archive: " + missed
            else:
                why += "; no snapshot archive was given (DIGIT_REPORT_SNAPSHOT)"
            raise Failure(STALE.format(deb=names[name], package=name, version=pin["version"], arch=arch,
                                       why=why)) from None


def check_digest(deb: str, name: str, arch: str, pin: dict[str, str], source: str) -> None:
    """A .deb is the one that the lock (or the release's pins) names, by its SHA-256."""
    digest = sha256_file(deb)
    if digest != pin["sha256"]:
        raise Failure("%s %s for %s is not the .deb that %s names: its SHA-256 is %s, not %s"
                      % (name, pin["version"], arch, source, digest, pin["sha256"]))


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


def merged_usr(tree: str) -> None:
    """Links the root's lib folders into usr, as a Debian of merged /usr has them (Debian 13's
    packages put their files under usr alone): the C library's linker scripts and the dynamic
    loader's path name them from the root."""
    for name in sorted(os.listdir(os.path.join(tree, "usr"))) if os.path.isdir(os.path.join(tree, "usr")) else []:
        if (name == "lib" or name.startswith("lib") and name[3:].isdigit()) and not os.path.lexists(
                os.path.join(tree, name)):
            os.symlink(os.path.join("usr", name), os.path.join(tree, name))


def reusable(record_path: str, arch: str, pins: dict[str, dict[str, str]]) -> bool:
    """Whether a folder's record is of the architecture and of exactly the pinned .debs."""
    if not os.path.exists(record_path):
        return False
    with open(record_path, encoding="utf-8") as file:
        record: Record = json.load(file)
    return record.get("architecture") == arch and set(record["packages"]) == set(pins) and all(
        record["packages"][name].get("sha256") == pin["sha256"] for name, pin in pins.items())


def make(arch: str, folder: str, pins: dict[str, dict[str, str]], source: str,
         debs: Optional[str] = None) -> Record:
    """The sysroot of the architecture in FOLDER/tree from exactly the pinned .debs, each
    checked by its SHA-256, with FOLDER/record.json and the .debs in FOLDER/debs; a folder whose
    record already fits is left as it is, and needs no network. SOURCE names where the pins
    come from, for the messages."""
    record_path = os.path.join(folder, RECORD)
    if reusable(record_path, arch, pins):
        with open(record_path, encoding="utf-8") as file:
            kept: Record = json.load(file)
            return kept
    tree = os.path.join(folder, "tree")
    kept_debs = os.path.join(folder, "debs")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(tree)
    os.makedirs(kept_debs)
    packages: dict[str, dict[str, str]] = {}
    files: dict[str, str] = {}
    with tempfile.TemporaryDirectory(dir=folder) as work:
        _fetch(arch, pins, os.path.join(work, "apt"), kept_debs, debs)
        fetched = sorted(os.path.join(kept_debs, name) for name in os.listdir(kept_debs) if name.endswith(".deb"))
        package_of = {}
        for deb in fetched:
            facts = debian.deb_fields(deb)
            package_of[deb] = facts["package"]
            if facts["package"] not in pins:
                raise Failure("%s is no package of the %s sysroot" % (os.path.basename(deb), arch))
            check_digest(deb, facts["package"], arch, pins[facts["package"]], source)
            facts["sha256"] = pins[facts["package"]]["sha256"]
            facts["deb"] = os.path.basename(deb)
            packages[facts["package"]] = facts
        for deb in fetched:  # unpacked only once every .deb is the one named
            debian.run_extract(deb, tree)
            for path in debian.deb_files(deb):
                files[path] = package_of[deb]
    relative_links(tree)
    merged_usr(tree)
    missing = set(pins) - set(packages)
    if missing:
        raise Failure("no .deb of %s was fetched for %s" % (", ".join(sorted(missing)), arch))
    record: Record = {"architecture": arch, "packages": packages, "files": dict(sorted(files.items()))}
    with open(record_path + ".new", "w", encoding="utf-8") as file:
        json.dump(record, file, indent=1, sort_keys=True)
        file.write("\n")
    os.replace(record_path + ".new", record_path)  # the record last: a tree without one is redone
    return record


def pins_of(arch: str) -> tuple[dict[str, dict[str, str]], str]:
    """The .debs that the architecture's sysroot is made from, and where that is said: the file
    that DIGIT_REPORT_SYSROOT_PINS names, as verify-release gives a release made before the lock
    ({ARCH: {PACKAGE: {"version", "sha256"}}}), else the lock."""
    given = os.environ.get("DIGIT_REPORT_SYSROOT_PINS")
    path = given or lock.PATH
    pins = lock.read(path)
    if arch not in pins:
        raise Failure("%s names no sysroot for %s: run `packaging/bin/sysroot.py update` and commit the lock"
                      % (path, arch))
    return pins[arch], "the release's pins (%s)" % path if given else "packaging/data/sysroot.lock.json"


def archive(out: str, folders: list[str], epoch: int) -> list[archives.HeldDeb]:
    """Writes the .debs of the sysroots in FOLDERS (each FOLDER/debs) into one tar, OUT, as
    TOP/NAME.deb, the same bytes for the same .debs: sorted, with the commit's time and no
    owner. A .deb that two sysroots share goes in once. Returns what it holds, as each
    sysroot's record names it."""
    debs: dict[str, str] = {}
    held: dict[str, archives.HeldDeb] = {}
    for folder in folders:
        kept = os.path.join(folder, "debs")
        with open(os.path.join(folder, RECORD), encoding="utf-8") as file:
            tree = json.load(file)
        recorded = {entry["deb"]: entry for entry in tree["packages"].values()}
        distro = platforms.sysroot_distro(tree["architecture"])
        for name in sorted(os.listdir(kept)) if os.path.isdir(kept) else []:
            if name.endswith(".deb"):
                if name not in recorded:
                    raise Failure("%s holds %s, which its record does not name" % (kept, name))
                debs.setdefault(name, os.path.join(kept, name))
                entry = recorded[name]
                held.setdefault(name, {"file": name, "package": entry["package"], "version": entry["version"],
                                       "architecture": entry["architecture"], "sha256": entry["sha256"],
                                       "source": entry["source"], "source_version": entry["source_version"],
                                       "purl": purl.deb(entry["package"], entry["version"], entry["architecture"],
                                                        distro),
                                       "spdx": licences.of_source(entry["package"], entry["source"])})
    if not debs:
        raise Failure("no sysroot holds a .deb to archive: are the cross builds configured?")
    archives.write(out, debs, epoch)
    return [held[name] for name in sorted(held)]


def extract_archive(path: str, into: str) -> str:
    """Unpacks a release's sysroots archive; returns the folder of its .debs."""
    return archives.extract(path, into, archives.is_deb_name, ".deb of a sysroot")
