#!/usr/bin/env python3
"""Adds up the JUnit XML that the suites wrote, GoogleTest's and the Python suites' alike, and
prints one line: "tests: N passed, N failed, N skipped".

usage: .ci/total.py FOLDER...        every *.xml below each folder
       .ci/total.py --check NAME STATUS FOLDER
                                     records a check that is no suite (a linter, say) as one
                                     case, passed if STATUS is 0, in FOLDER/NAME.xml

A folder that does not exist counts nothing, as a lane that ran no suite writes none.
"""

import glob
import os
import sys
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
import results  # noqa: E402  the writer of the Python suites' files


def outcome(case):
    """passed, failed or skipped, as GoogleTest or unittest records a case."""
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed"
    if case.find("skipped") is not None or case.get("result") == "skipped" or \
            case.get("status") == "notrun":
        return "skipped"
    return "passed"


def total(folders):
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for folder in folders:
        for path in sorted(glob.glob(os.path.join(folder, "**", "*.xml"), recursive=True)):
            root = ElementTree.parse(path).getroot()
            cases = list(root.iter("testcase"))
            if not cases and int(root.get("errors", "0")):  # a suite that could not start
                counts["failed"] += 1
            for case in cases:
                counts[outcome(case)] += 1
    return counts


def main(argv):
    if len(argv) == 5 and argv[1] == "--check":
        _, _, name, status, folder = argv
        passed = status == "0"
        results.write_junit(os.path.join(folder, name + ".xml"), name,
                            [(name + "." + name, "passed" if passed else "failure",
                              "" if passed else "exit status " + status, 0.0)])
        return 0
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.exit(__doc__.split("usage: ", 1)[1].split("\n\n")[0])
    counts = total(argv[1:])
    print("tests: %(passed)d passed, %(failed)d failed, %(skipped)d skipped" % counts)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
