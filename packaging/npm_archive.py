#!/usr/bin/env python3
"""Writes the tar of the registry tarballs of every npm package that the project's locks
install, each checked against its lock's integrity (release_tools.npm), for a release to
carry, so that it can be rebuilt with no network.

usage: packaging/npm_archive.py OUT.tar [--from DIR]
  --from DIR  take the tarballs from DIR, such as a release's npm tar unpacked, not the registry
"""

import sys
import tempfile

from release_tools import archives, npm
from release_tools.errors import entry_point
from release_tools.identity import source_date_epoch


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 4) or not argv[1].endswith(".tar") or (len(argv) == 4 and argv[2] != "--from"):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    with tempfile.TemporaryDirectory() as folder:
        names = npm.gather(folder, npm.LOCKS, argv[3] if len(argv) == 4 else None)
        archives.write(argv[1], {name: "%s/%s" % (folder, name) for name in names}, source_date_epoch())
    return 0


if __name__ == "__main__":
    entry_point("npm_archive", main)
