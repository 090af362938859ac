"""Puts the C library sources that sysroots were made from into a folder: each one's .dsc,
orig tarball and debian tarball. Each .dsc must have the SHA-256 that packaging/data/sysroot.lock.json
names for it, and every file it lists the SHA-256 that it lists, so that the commit decides
every byte of them.

They are fetched from the archive, or copied from a folder that holds them already (a
release's sources/), checked the same way. The fetch uses an apt state of its own, whose
deb-src entries are the machine's own Debian sources (Types: deb, or deb lines, read as
deb-src), so that it needs no deb-src line on the machine and leaves the machine's apt state as
it is."""

import json
import os
import shutil
import sys
import tempfile

from . import debian, lock
from .apt import AptState, host_mirrors, source_entries, suites
from .digests import sha256_file
from .errors import Failure

def wanted(records: list[str]) -> list[str]:
    """The C library sources (SOURCE=VERSION) of the sysroots whose record.json files are given."""
    found = set()
    for path in records:
        with open(path, encoding="utf-8") as file:
            glibc = json.load(file)["packages"]["libc6-dev"]
        found.add("%s=%s" % (glibc["source"], glibc["source_version"]))
    return sorted(found)


def check_fetched(folder: str, source: str, version: str, dsc_sha256: str) -> None:
    """The .dsc of the source is in the folder with the SHA-256 given, and so is every file it
    lists, with the SHA-256 that it lists."""
    dsc = debian.dsc_name(source, version)
    path = os.path.join(folder, dsc)
    if not os.path.exists(path):
        raise Failure("no %s was fetched" % dsc)
    if sha256_file(path) != dsc_sha256:
        raise Failure("%s is not the .dsc that packaging/data/sysroot.lock.json names: its SHA-256 is %s, not %s"
                      % (dsc, sha256_file(path), dsc_sha256))
    with open(path, encoding="utf-8") as file:
        listed = debian.dsc_checksums(file.read(), dsc)
    for name, digest in listed.items():
        fetched = os.path.join(folder, name)
        if not os.path.exists(fetched) or sha256_file(fetched) != digest:
            raise Failure("%s does not match the SHA-256 that %s lists" % (name, dsc))


def locked_digest(pin: str, locked: lock.Lock) -> str:
    """The SHA-256 that the lock names for the .dsc of SOURCE=VERSION."""
    entry = locked.get(lock.SOURCES, {}).get(pin)
    if not entry:
        raise Failure("packaging/data/sysroot.lock.json names no .dsc for %s: run `packaging/bin/sysroot.py update`" % pin)
    return entry["sha256"]


def copy(folder: str, given: str, pins: list[str], locked: lock.Lock) -> None:
    """Copies each SOURCE=VERSION's .dsc and the files it lists from GIVEN into the folder, once
    the .dsc is the lock's; then checks every file."""
    os.makedirs(folder, exist_ok=True)
    for pin in pins:
        source, version = pin.split("=", 1)
        dsc = debian.dsc_name(source, version)
        check = os.path.join(given, dsc)
        if not os.path.exists(check):
            raise Failure("%s holds no %s" % (given, dsc))
        digest = locked_digest(pin, locked)
        if sha256_file(check) != digest:  # read no list from a .dsc that is not the lock's
            raise Failure("%s is not the .dsc that packaging/data/sysroot.lock.json names: its SHA-256 is %s, not %s"
                          % (check, sha256_file(check), digest))
        with open(check, encoding="utf-8") as file:
            listed = debian.dsc_checksums(file.read(), dsc)
        for name in [dsc, *listed]:
            if not os.path.exists(os.path.join(given, name)):
                raise Failure("%s holds no %s, which %s lists" % (given, name, dsc))
            shutil.copyfile(os.path.join(given, name), os.path.join(folder, name))
        check_fetched(folder, source, version, digest)
    print("sources: %s from %s, none fetched" % (", ".join(pins), given), file=sys.stderr)


def release_entries(releases: list[str], have: list[dict[str, str]], mirrors: tuple[str, str]) -> list[dict[str, str]]:
    """The deb-src entries of each Debian release's suites from the machine's mirrors, where
    the machine's own entries (HAVE) do not name that suite already: the sources of a release
    that the machine does not run are fetched from its own suites."""
    named = {(entry.get("URIs", ""), suite) for entry in have for suite in entry.get("Suites", "").split()}
    return [{"Types": "deb-src", "URIs": archive, "Suites": suite, "Components": "main"}
            for release in releases for suite, archive in suites(release, *mirrors).items()
            if (archive, suite) not in named]


def fetch(folder: str, pins: list[str], locked: lock.Lock, releases: list[str]) -> None:
    """Fetches each SOURCE=VERSION into the folder, from the suites of the machine and of the
    RELEASES, and checks it."""
    digests = {pin: locked_digest(pin, locked) for pin in pins}  # before anything is fetched
    # The machine's own deb entries, as deb-src entries of the same archives and keys.
    entries = [{**entry, "Types": "deb-src"} for entry in source_entries()]
    if not entries:
        raise Failure("this machine has no Debian sources to take deb-src entries from")
    entries += release_entries(releases, entries, host_mirrors())
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as state:
        parts = os.path.join(state, "sources.list.d")
        os.makedirs(parts)
        with open(os.path.join(parts, "debian-src.sources"), "w", encoding="utf-8") as file:
            file.write("\n\n".join("\n".join("%s: %s" % kv for kv in entry.items()) for entry in entries) + "\n")
        apt = AptState(state, source_parts=parts)
        apt.prepare()
        apt.apt_get("update")
        apt.apt_get("source", "--download-only", *pins, cwd=folder)
    for pin in pins:
        source, version = pin.split("=", 1)
        check_fetched(folder, source, version, digests[pin])
