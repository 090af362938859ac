"""Whole runs of digit-report on a table of typed inputs, with input ending after them.

Each case checks the exact bytes of standard output, an empty standard error and exit 0.
"""

import unittest

from harness import INT32_MAX_DIGITS, INT32_MIN_DIGITS, PROMPT, digit_line, report, run, sum_line, written

CASES = [
    # (what is typed, what follows the prompt)
    (b"407\n1\n", report([4, 0, 7], 11)),
    (b"7\n1\n", report([7], 7)),
    (b"-105\n1\n", report([-1, 0, -5], -6)),
    (b"+15\n1\n", report([1, 5], 6)),
    (b"007\n1\n", report([7], 7)),
    (b"1000000000\n1\n", report([1, 0, 0, 0, 0, 0, 0, 0, 0, 0], 1)),
    (b"1999999999\n1\n", report([1, 9, 9, 9, 9, 9, 9, 9, 9, 9], 82)),
    (b"2147483647\n1\n", report(INT32_MAX_DIGITS, 46)),
    (b"-2147483648\n1\n", report(INT32_MIN_DIGITS, -47)),
    # White space of every kind is skipped before the number.
    (b"\n\n \t\r\v\f\n5\n1\n", report([5], 5)),
    # The number ends at the first character that is not a decimal digit.
    (b"12 34\n", report([1, 2], 3)),
    (b"12abc\n", report([1, 2], 3)),
    (b"1,234\n", report([1], 1)),
    (b"0x1A\n", report([], 0)),
    (b"3.9\n", report([3], 3)),
    # Beyond the 32-bit range every digit is consumed and the nearest limit is reported.
    (b"2147483648\n1\n", report(INT32_MAX_DIGITS, 46)),
    (b"99999999999\n1\n", report(INT32_MAX_DIGITS, 46)),
    (b"-2147483649\n1\n", report(INT32_MIN_DIGITS, -47)),
    (b"-" + b"9" * 30 + b"\n1\n", report(INT32_MIN_DIGITS, -47)),
    # Input that ends early, or holds no number, still gets a report: that of 0 when no
    # value was read.
    (b"407", report([4, 0, 7], 11)),
    (b"407\n", report([4, 0, 7], 11)),
    (b"", report([], 0)),
    (b"  \n\t\n", report([], 0)),
    (b"0\n1\n", report([], 0)),
    (b"abc\n", report([], 0)),
    (b"-\n5\n", report([], 0)),
    (b"+-5\n", report([], 0)),
    (b"\xff\x00\n", report([], 0)),
    # Line ends typed as CR LF read as they do as LF.
    (b"407\r\n1\r\n", report([4, 0, 7], 11)),
    (b"\r\n\r\n-9\r\n", report([-9], -9)),
    # A Ctrl-Z byte cannot begin a number; in Windows' text mode it ends the input there.
    (b"12\x1a34\n", report([1, 2], 3)),
    (b"\x1a5\n", report([], 0)),
]


class dialogue_test(unittest.TestCase):
    def test_writes_the_exact_report_for_each_input(self):
        for typed, after_prompt in CASES:
            with self.subTest(typed=typed):
                out, err, status = run(typed)
                self.assertEqual(out, PROMPT + after_prompt)
                self.assertEqual(err, b"")
                self.assertEqual(status, 0)

    def test_report_bytes_in_full(self):
        # Spelled out once, without the helper: the empty line before the sum line, and
        # nothing between the prompt and the first digit line. Only the line end is the
        # platform's.
        out, _, _ = run(b"407\n1\n")
        self.assertEqual(
            out,
            written(PROMPT + digit_line(1, 4) + b"\n" + digit_line(2, 0) + b"\n" + digit_line(3, 7) + b"\n"
                    b"\n" + sum_line(11) + b"\n"),
        )
        out, _, _ = run(b"0\n")
        self.assertEqual(out, written(PROMPT + b"\n" + sum_line(0) + b"\n"))

    def test_arguments_are_ignored(self):
        out, err, status = run(b"-9\n1\n", args=["--help", "42"])
        self.assertEqual((out, err, status), (PROMPT + report([-9], -9), b"", 0))


if __name__ == "__main__":
    unittest.main()
