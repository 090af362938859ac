#!/usr/bin/python3
"""The platforms and lanes of digit-report, read from its CMake presets (release_tools.presets).

usage: packaging/bin/presets.py release|reproducible|lanes [--debian RELEASE] [PRESETS_FILE]
       packaging/bin/presets.py resolved [PRESETS_FILE]
  --debian RELEASE  only the presets built on that Debian release (packaging/data/platforms.json)
"""

import json
import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import platforms, presets
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    args = argv[1:]
    debian = None
    if args[1:2] == ["--debian"] and len(args) >= 3 and args[0] != "resolved":
        debian = args[2]
        del args[1:3]
    if len(args) not in (1, 2) or args[0] not in ("release", "reproducible", "lanes", "resolved"):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    found = presets.load(*args[1:2])
    if args[0] == "resolved":
        print(json.dumps(presets.resolve(found["configurePresets"]), indent=1, sort_keys=True))
        return 0
    names = {"release": presets.release, "reproducible": presets.reproducible, "lanes": presets.lanes}[args[0]](found)
    if debian is not None:
        rows = platforms.read()
        names = [name for name in names if platforms.preset_release(rows, name) == debian]
    print("\n".join(names))
    return 0


if __name__ == "__main__":
    entry_point("presets", main)
