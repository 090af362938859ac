#!/usr/bin/env python3
"""Writes the CycloneDX 1.6 SBOM of one artifact of a release, ARTIFACT.cdx.json beside it
(release_tools.sbom).

usage: packaging/sbom.py ARTIFACT BUILD_DIR TOOLS
       packaging/sbom.py --npm-tar TAR VERSION TOOLS
  BUILD_DIR  the build folder of the preset that wrote the artifact
  TOOLS      the folder of the node packages (packaging/node-tools)
  --npm-tar  the SBOM of the release's npm tar, from the project's locks
"""

import sys

from release_tools import sbom
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if len(argv) == 5 and argv[1] == "--npm-tar":
        sbom.write_npm_tar(*argv[2:])
    elif len(argv) == 4 and not argv[1].startswith("-"):
        sbom.write(*argv[1:])
    else:
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    return 0


if __name__ == "__main__":
    entry_point("sbom", main)
