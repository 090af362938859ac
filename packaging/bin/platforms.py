#!/usr/bin/python3
"""Writes what packaging/data/platforms.json makes, or checks it and what is held to it
(release_tools.platforms).

usage: packaging/bin/platforms.py write|check|releases
  write    cmake/presets/linux.json, packaging/data/needs.txt's Linux compilers and the documents'
           tables of platforms, from the table
  check    that those are current, and that the other presets agree with the table; a line for
           each fault
  releases the Debian releases that the platforms are built on, oldest first, a line each: a
           build environment is made of each
"""

import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import platform_files, platforms
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if argv[1:] == ["write"]:
        for name in platform_files.write(platforms.read()):
            print("platforms: wrote %s" % name)
        return 0
    if argv[1:] == ["releases"]:
        # Asked before anything is installed, by packaging/bin/needs among others: the table as the
        # commit holds it, which CI holds to its schema.
        print("\n".join(platforms.releases(platforms.read(checked=False))))
        return 0
    if argv[1:] == ["check"]:
        faults = platform_files.check(platforms.read())
        for fault in faults:
            print("platforms: %s" % fault, file=sys.stderr)
        return 1 if faults else 0
    sys.exit(__doc__.split("usage: ", 1)[1].strip())


if __name__ == "__main__":
    entry_point("platforms", main)
