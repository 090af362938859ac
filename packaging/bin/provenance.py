#!/usr/bin/python3
"""Writes the SLSA provenance of a release (release_tools.provenance).

usage: packaging/bin/provenance.py OUT_FILE STARTED FINISHED PRESET... -- ARTIFACT...
  STARTED, FINISHED  RFC 3339 times, as `date -u +%Y-%m-%dT%H:%M:%SZ` writes them
"""

import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import provenance
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if "--" not in argv or len(argv) < 5:
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    split = argv.index("--")
    out, started, finished, *presets = argv[1:split]
    provenance.write(out, started, finished, presets, argv[split + 1:])
    return 0


if __name__ == "__main__":
    entry_point("provenance", main)
