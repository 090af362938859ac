#!/usr/bin/env python3
"""Writes the README of a binary archive for one family of platforms (release_tools.archive_readme).

usage: packaging/archive_readme.py FAMILY VERSION ARCHIVE OUTPUT
"""

import sys

from release_tools import archive_readme
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if len(argv) != 5:
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    _, family, version, archive, output = argv
    with open(archive_readme.SOURCE, encoding="utf-8") as source:
        text = archive_readme.render(source.read(), family, version, archive)
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    entry_point("archive_readme", main)
