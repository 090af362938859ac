#!/usr/bin/python3
"""Puts the C library sources of sysroots, and of the build environments of the lock's Debian
releases, into a folder, each .dsc checked against
packaging/data/sysroot.lock.json and each file against its .dsc (release_tools.sources).

usage: packaging/bin/fetch_sources.py FOLDER [--from DIR] SYSROOT...
  SYSROOT     a sysroot's folder, whose record.json names the C library it was made from
  --from DIR  copy the sources from DIR, such as a release's sources/, instead of the archive
"""

import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import lock, sources
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    args = argv[1:]
    given = None
    if args[1:2] == ["--from"] and len(args) > 2:
        given = args[2]
        del args[1:3]
    if len(args) < 2 or any(arg.startswith("-") for arg in args):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    # The sysroots' C libraries, and each build environment's, whose start files the Debian
    # package links.
    releases = lock.read_releases()
    pins = sorted(set(sources.wanted([os.path.join(folder, "record.json") for folder in args[1:]]))
                  | {"glibc=" + section[lock.NATIVE]["libc6"]["source_version"] for section in releases.values()
                     if lock.NATIVE in section})
    if given:
        sources.copy(args[0], given, pins, lock.read())
    else:
        sources.fetch(args[0], pins, lock.read(), sorted(releases, key=int))
    return 0


if __name__ == "__main__":
    entry_point("fetch_sources", main)
