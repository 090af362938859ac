#!/usr/bin/env python3
"""Writes the CycloneDX 1.6 SBOM of one artifact of a release, ARTIFACT.cdx.json beside it
(release_tools.sbom).

usage: packaging/sbom.py ARTIFACT BUILD_DIR TOOLS
  BUILD_DIR  the build folder of the preset that wrote the artifact
  TOOLS      the folder of the node packages (packaging/node-tools)
"""

import sys

from release_tools import sbom
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if len(argv) != 4:
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    sbom.write(*argv[1:])
    return 0


if __name__ == "__main__":
    entry_point("sbom", main)
