"""Fetches Debian source packages, at given versions, into a folder: each one's .dsc, orig
tarball and debian tarball, checked against the checksums that its .dsc lists.

It uses an apt state of its own, whose deb-src entries are the machine's own Debian sources
(Types: deb, or deb lines, read as deb-src), so that it needs no deb-src line on the machine
and leaves the machine's apt state as it is."""

import glob
import os
import tempfile

from . import debian
from .digests import sha256_file
from .errors import Failure

SOURCES_FILES = ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list")),
                 *sorted(glob.glob("/etc/apt/sources.list.d/*.sources"))]


def _machine_sources() -> list[tuple[str, str]]:
    found = []
    for path in SOURCES_FILES:
        if os.path.exists(path):
            with open(path, encoding="utf-8") as file:
                found.append((path, file.read()))
    return found


def check_fetched(folder: str, source: str, version: str) -> None:
    """The .dsc of the source is in the folder, and so is every file it lists, with the SHA-256
    that it lists."""
    dsc = "%s_%s.dsc" % (source, version.split(":", 1)[-1])
    path = os.path.join(folder, dsc)
    if not os.path.exists(path):
        raise Failure("no %s was fetched" % dsc)
    with open(path, encoding="utf-8") as file:
        listed = debian.dsc_checksums(file.read(), dsc)
    for name, digest in listed.items():
        fetched = os.path.join(folder, name)
        if not os.path.exists(fetched) or sha256_file(fetched) != digest:
            raise Failure("%s does not match the SHA-256 that %s lists" % (name, dsc))


def fetch(folder: str, wanted: list[str]) -> None:
    """Fetches each SOURCE=VERSION into the folder, and checks it."""
    entries = debian.deb_src_entries(_machine_sources())
    if not entries:
        raise Failure("this machine has no Debian sources to take deb-src entries from")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as state:
        parts = os.path.join(state, "sources.list.d")
        os.makedirs(parts)
        with open(os.path.join(parts, "debian-src.sources"), "w", encoding="utf-8") as file:
            file.write("\n\n".join("\n".join("%s: %s" % kv for kv in entry.items()) for entry in entries) + "\n")
        apt = debian.AptState(state, source_parts=parts)
        apt.prepare()
        apt.apt_get("update")
        apt.apt_get("source", "--download-only", *wanted, cwd=folder)
    for pin in wanted:
        source, version = pin.split("=", 1)
        check_fetched(folder, source, version)
