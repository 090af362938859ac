#!/usr/bin/env python3
"""Makes the sysroot that a cross build compiles and links against (release_tools.sysroot).

usage: packaging/sysroot.py ARCH FOLDER [PACKAGE=VERSION...]
  ARCH     the Debian architecture: arm64, armhf, i386, s390x, ppc64el, ...
  FOLDER   where the tree goes: FOLDER/tree, with FOLDER/record.json beside it
  PACKAGE=VERSION   a version to fetch instead of the newest
A FOLDER whose record is complete is left as it is. For a rebuild, DIGIT_REPORT_SYSROOT_PINS
names a JSON file of {ARCH: {PACKAGE: {"version": ..., "sha256": ...}}}, as the provenance of
a release records them: those versions are fetched, each .deb must have that SHA-256, and one
that the archive no longer serves stops it with its name.
"""

import os
import sys

from release_tools import sysroot
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if len(argv) < 3 or argv[1].startswith("-") or not all("=" in pin for pin in argv[3:]):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    arch, folder = argv[1], os.path.abspath(argv[2])
    pins = dict(pin.split("=", 1) for pin in argv[3:])
    digests = sysroot.pinned(arch)
    pins.update({name: pin["version"] for name, pin in digests.items()})
    sysroot.check_pins(sysroot.make(arch, folder, pins), arch, digests)
    return 0


if __name__ == "__main__":
    entry_point("sysroot", main)
