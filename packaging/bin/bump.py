#!/usr/bin/python3
"""Writes a new version everywhere a release names it, and dates CHANGELOG.md's [Unreleased]
section as it (release_tools.bump_version). Commit what it writes; packaging/bin/release then makes the
release of that commit.

usage: packaging/bin/bump.py VERSION [--date YYYY-MM-DD]
  --date   the release's date; today's, in UTC, by default
"""

import datetime
import os
import sys

# The release tools' package lies beside this folder of entry points.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from release_tools import bump_version
from release_tools.errors import entry_point
from release_tools.identity import ROOT


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 4) or argv[1].startswith("-") or (len(argv) == 4 and argv[2] != "--date"):
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    date = argv[3] if len(argv) == 4 else datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    for name in bump_version.bump(ROOT, argv[1], date):
        print("bump: wrote %s" % name)
    return 0


if __name__ == "__main__":
    entry_point("bump", main)
