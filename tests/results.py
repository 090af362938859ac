"""Runs a test module's cases as unittest.main() does, and where DIGIT_REPORT_RESULTS names a
folder, also writes what each case came to there as JUnit XML, <module>.xml, in the form that
GoogleTest writes its own: .ci/run adds them up.
"""

import os
import sys
import time
import unittest
from xml.etree import ElementTree


class _Recorder(unittest.TextTestResult):
    """A text result that also keeps each case's outcome and time."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.cases = []  # (case id, outcome, detail, seconds)
        self._started = 0.0

    def startTest(self, test):
        self._started = time.monotonic()
        super().startTest(test)

    def _record(self, test, outcome, detail=""):
        self.cases.append((test.id(), outcome, detail, time.monotonic() - self._started))

    def addSuccess(self, test):
        super().addSuccess(test)
        self._record(test, "passed")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._record(test, "failure", self.failures[-1][1])

    def addError(self, test, err):
        super().addError(test, err)
        # An error in a class's set-up is reported for the class, not for a case.
        self._record(test, "error", self.errors[-1][1])

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._record(test, "skipped", reason)

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self._record(test, "passed")

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._record(test, "failure", "passed, but was expected to fail")


def write_junit(path, name, cases):
    """Writes cases, (id, outcome, detail, seconds) each, as one JUnit test suite."""
    count = {outcome: sum(1 for case in cases if case[1] == outcome)
             for outcome in ("failure", "error", "skipped")}
    suite = ElementTree.Element("testsuite", name=name, tests=str(len(cases)),
                                failures=str(count["failure"]), errors=str(count["error"]),
                                skipped=str(count["skipped"]))
    for case_id, outcome, detail, seconds in cases:
        classname, _, case_name = case_id.rpartition(".")
        case = ElementTree.SubElement(suite, "testcase", name=case_name, classname=classname,
                                      time="%.3f" % seconds)
        if outcome != "passed":
            ElementTree.SubElement(case, outcome, message=detail.strip().splitlines()[-1]
                                   if detail.strip() else outcome).text = detail
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ElementTree.ElementTree(suite).write(path, encoding="utf-8", xml_declaration=True)


def main():
    """unittest.main() for the calling module, its arguments included (a case's name, -k), with
    its results written where asked."""
    module = sys.modules["__main__"]
    name = os.path.splitext(os.path.basename(module.__file__))[0]
    runner = unittest.TextTestRunner(verbosity=2, resultclass=_Recorder)
    result = unittest.main(module="__main__", testRunner=runner, exit=False).result
    folder = os.environ.get("DIGIT_REPORT_RESULTS")
    if folder:
        write_junit(os.path.join(folder, name + ".xml"), name, result.cases)
    sys.exit(0 if result.wasSuccessful() else 1)
