#!/usr/bin/env python3
"""Fetches Debian source packages, at given versions, into a folder, each checked against its
.dsc (release_tools.sources).

usage: packaging/fetch_sources.py FOLDER SOURCE=VERSION...
"""

import sys

from release_tools import sources
from release_tools.errors import entry_point


def main(argv: list[str]) -> int:
    if len(argv) < 3 or not all("=" in pin for pin in argv[2:]):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    sources.fetch(argv[1], argv[2:])
    return 0


if __name__ == "__main__":
    entry_point("fetch_sources", main)
