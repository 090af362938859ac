#!/usr/bin/env python3
"""Writes the tar of the registry tarballs of every npm package that the project's locks
install, each checked against its lock's integrity (release_tools.npm), for a release to
carry, so that it can be rebuilt with no network.

usage: packaging/npm_archive.py OUT.tar MANIFEST VERSION [--from DIR]
  MANIFEST    where to write what the tar holds, from which its SBOM is written
  VERSION     the version of the release that carries it
  --from DIR  take the tarballs from DIR, such as a release's npm tar unpacked, not the registry
"""

import sys
import tempfile

from release_tools import archives, npm
from release_tools.errors import entry_point
from release_tools.identity import source_date_epoch


def main(argv: list[str]) -> int:
    if len(argv) not in (4, 6) or not argv[1].endswith(".tar") or (len(argv) == 6 and argv[4] != "--from"):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    with tempfile.TemporaryDirectory() as folder:
        names = npm.gather(folder, npm.LOCKS, argv[5] if len(argv) == 6 else None)
        archives.write(argv[1], {name: "%s/%s" % (folder, name) for name in names}, source_date_epoch())
    wanted = npm.tarballs(npm.LOCKS)
    held: list[archives.HeldDeb | archives.HeldTarball] = [
        {"file": name, "package": wanted[name].name, "version": wanted[name].version,
         "integrity": wanted[name].integrity, "licence": wanted[name].license} for name in names]
    archives.write_manifest(argv[2], argv[1], "npm", argv[3], held)
    return 0


if __name__ == "__main__":
    entry_point("npm_archive", main)
