#!/usr/bin/python3
"""Writes or reads the record that a released preset's build keeps beside its artifact
(release_tools.record).

usage: packaging/bin/build_record.py write BUILD_DIR PRESET VERSION PACKAGE COMPILER COMPILER_VERSION
                                       FAMILY SYSROOT SHARED_ARCH CMAKE MAKE_PROGRAM
       packaging/bin/build_record.py artifact BUILD_DIR      the artifact's path, as CPack wrote it
       packaging/bin/build_record.py version BUILD_DIR
  PACKAGE      what CPack writes: DEB, TGZ, ZIP or SOURCE
  FAMILY       linux, windows, wasm, web, or "" for the Debian package and the source
  SYSROOT      the build's sysroot folder, or ""
  SHARED_ARCH  for the Debian package, the architecture of its shared libraries; else ""
  CMAKE, MAKE_PROGRAM  the cmake and the build program that the configure ran with
"""

import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import record
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if len(argv) == 13 and argv[1] == "write":
        build_dir, preset, version, package, compiler, compiler_version, family, sysroot, shared = argv[2:11]
        record.write(build_dir, record.make(preset, version, package, compiler, compiler_version, family,
                                            sysroot, shared, (argv[11], argv[12])))
    elif len(argv) == 3 and argv[1] == "artifact":
        print(record.artifact(argv[2]))
    elif len(argv) == 3 and argv[1] == "version":
        print(record.read(argv[2])["version"])
    else:
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    return 0


if __name__ == "__main__":
    entry_point("build_record", main)
