#!/usr/bin/python3
"""Writes the README of a binary archive for one family of platforms (release_tools.archive_readme).

usage: packaging/bin/archive_readme.py FAMILY VERSION ARCHIVE OUTPUT [PRESET]
  PRESET  the archive's platform, by its preset, whose security updates the README states
"""

import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import archive_readme
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if len(argv) not in (5, 6):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    family, version, archive, output = argv[1:5]
    security = archive_readme.security_note(argv[5]) if len(argv) == 6 else ""
    with open(archive_readme.SOURCE, encoding="utf-8") as source:
        text = archive_readme.render(source.read(), family, version, archive, security)
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    entry_point("archive_readme", main)
