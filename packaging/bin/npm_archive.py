#!/usr/bin/python3
"""Writes the tar of the registry tarballs of every npm package that the project's locks
install, each checked against its lock's integrity (release_tools.npm), for a release to
carry, so that it can be rebuilt with no network.

usage: packaging/bin/npm_archive.py OUT MANIFESTS VERSION [--from DIR]
  OUT         the folder to write the tar into, for the release of VERSION; its name is printed
  MANIFESTS   where to write TAR.json, what the tar holds, from which its SBOM is written
  --from DIR  take the tarballs from DIR, such as a release's npm tar unpacked, not the registry
"""

import os
import sys
import tempfile

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import archives, npm, purl
from release_tools.errors import entry_point
from release_tools.identity import carried_tar, source_date_epoch


def main(argv: list[str]) -> int:
    if len(argv) not in (4, 6) or (len(argv) == 6 and argv[4] != "--from"):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    tar = os.path.join(argv[1], carried_tar("npm", argv[3]))
    with tempfile.TemporaryDirectory() as folder:
        names = npm.gather(folder, npm.LOCKS, argv[5] if len(argv) == 6 else None)
        archives.write(tar, {name: "%s/%s" % (folder, name) for name in names}, source_date_epoch())
    wanted = npm.tarballs(npm.LOCKS)
    held: list[archives.HeldDeb | archives.HeldTarball] = [
        {"file": name, "package": wanted[name].name, "version": wanted[name].version,
         "integrity": wanted[name].integrity, "licence": wanted[name].license,
         "purl": purl.npm(wanted[name].name, wanted[name].version)} for name in names]
    archives.write_manifest(os.path.join(argv[2], os.path.basename(tar) + ".json"), tar, "npm", argv[3], held)
    print(os.path.basename(tar))
    return 0


if __name__ == "__main__":
    entry_point("npm_archive", main)
