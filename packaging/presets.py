#!/usr/bin/env python3
"""The platforms and lanes of digit-report, read from its CMake presets (release_tools.presets).

usage: packaging/presets.py release|reproducible|lanes|resolved [PRESETS_FILE]
"""

import json
import sys

from release_tools import presets
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 3) or argv[1] not in ("release", "reproducible", "lanes", "resolved"):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    found = presets.load(*argv[2:3])
    if argv[1] == "resolved":
        print(json.dumps(presets.resolve(found["configurePresets"]), indent=1, sort_keys=True))
    else:
        print("\n".join({"release": presets.release, "reproducible": presets.reproducible,
                         "lanes": presets.lanes}[argv[1]](found)))
    return 0


if __name__ == "__main__":
    entry_point("presets", main)
