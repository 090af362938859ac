#!/usr/bin/env python3
"""Adds up the JUnit XML that the suites wrote, GoogleTest's, pytest's and node's alike, and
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


def outcome(case: ElementTree.Element) -> str:
    """passed, failed or skipped, as GoogleTest, pytest or node records a case."""
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed"
    if case.find("skipped") is not None or case.get("result") == "skipped" or \
            case.get("status") == "notrun":
        return "skipped"
    return "passed"


def total(folders: list[str]) -> dict[str, int]:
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


def record_check(folder: str, name: str, status: str) -> None:
    """One check as a JUnit suite of one case, failed unless its exit status is 0."""
    failed = status != "0"
    suite = ElementTree.Element("testsuite", name=name, tests="1", failures="1" if failed else "0",
                                errors="0", skipped="0")
    case = ElementTree.SubElement(suite, "testcase", name=name, classname=name, time="0.000")
    if failed:
        ElementTree.SubElement(case, "failure", message="exit status " + status).text = "exit status " + status
    os.makedirs(folder, exist_ok=True)
    ElementTree.ElementTree(suite).write(os.path.join(folder, name + ".xml"), encoding="utf-8",
                                         xml_declaration=True)


def main(argv: list[str]) -> int:
    if len(argv) == 5 and argv[1] == "--check":
        _, _, name, status, folder = argv
        record_check(folder, name, status)
        return 0
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.exit(__doc__.split("usage: ", 1)[1].split("\n\n")[0])
    counts = total(argv[1:])
    print("tests: %(passed)d passed, %(failed)d failed, %(skipped)d skipped" % counts)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
