"""digit-report with its input held open: when it waits, and when it ends without waiting."""

import os
import pty
import select
import subprocess
import time
import unittest

from harness import (
    COMMAND, DEADLINE, INT32_MAX_DIGITS, INT32_MIN_DIGITS, NO_TERMINAL, PROMPT, QUIET, TEXT_MODE,
    digit_line, report, session, sum_line, written)

# A first line after which the program ends at once, though input is still open: the read
# failed or was out of range, or the rest of the line holds the closing value or a non-digit.
ENDS_WITHOUT_WAITING = [
    (b"abc\n", report([], 0)),
    (b"-\n", report([], 0)),
    (b"99999999999\n", report(INT32_MAX_DIGITS, 46)),
    (b"-99999999999\n", report(INT32_MIN_DIGITS, -47)),
    (b"12 34\n", report([1, 2], 3)),
    (b"12abc\n", report([1, 2], 3)),
    (b"1,234\n", report([1], 1)),
    (b"0x1A\n", report([], 0)),
    (b"12\x1a\n", report([1, 2], 3)),  # a Ctrl-Z byte: a non-digit, or in text mode the end
]


class live_test(unittest.TestCase):
    def test_prompt_is_shown_while_waiting_for_the_number(self):
        with session() as s:
            self.assertEqual(s.expect(PROMPT), PROMPT)
            self.assertTrue(s.is_waiting())

    def test_waits_through_blank_lines_then_for_the_closing_value(self):
        with session() as s:
            s.expect(PROMPT)
            s.type(b"\n  \n\t\n")
            self.assertTrue(s.is_waiting())
            self.assertEqual(s.output, PROMPT)

            s.type(b"5\n")
            self.assertEqual(s.expect(PROMPT + report([5], 5)), PROMPT + report([5], 5))
            self.assertTrue(s.is_waiting())

            # The closing read needs the character after the digits to see the value end.
            s.type(b"\n 1")
            self.assertTrue(s.is_waiting())
            s.type(b"\n")
            self.assertEqual(s.exit_status(), 0)
            self.assertEqual(s.rest_of_output(), PROMPT + report([5], 5))
            self.assertEqual(s.errors(), b"")

    def test_crlf_line_ends_and_a_ctrl_z_that_ends_the_wait(self):
        with session() as s:
            s.expect(PROMPT)
            s.type(b"7\r")
            if TEXT_MODE:
                # Text-mode input cannot tell a lone CR from the start of CR LF yet, and
                # holds back all that came with it.
                self.assertTrue(s.is_waiting())
                self.assertEqual(s.output, PROMPT)
            s.type(b"\n")
            self.assertEqual(s.expect(PROMPT + report([7], 7)), PROMPT + report([7], 7))
            self.assertTrue(s.is_waiting())
            s.type(b"\x1a")
            self.assertEqual(s.exit_status(), 0)
            self.assertEqual(s.rest_of_output(), PROMPT + report([7], 7))
            self.assertEqual(s.errors(), b"")

    def test_report_is_out_while_waiting_and_end_of_input_ends_the_wait(self):
        # The whole report is there while the program waits for the closing value, not only
        # once it ends; where each flush falls is the packet-pipe test's concern.
        with session() as s:
            s.type(b"-105\n")
            wanted = PROMPT + report([-1, 0, -5], -6)
            self.assertEqual(s.expect(wanted), wanted)
            self.assertTrue(s.is_waiting())
            s.end_input()
            self.assertEqual(s.exit_status(), 0)

    def test_each_line_is_flushed_as_it_is_written(self):
        # A pipe in packet mode keeps every write apart, so the reads show where the
        # program flushed: the prompt before the read, then once per line.
        read_end, write_end = os.pipe2(os.O_DIRECT)
        try:
            with session(stdout=write_end) as s:
                s.type(b"407\n")
                writes = [_read_packet(read_end) for _ in range(5)]
                self.assertTrue(s.is_waiting())
                s.type(b"1\n")
                self.assertEqual(s.exit_status(), 0)
        finally:
            os.close(read_end)
            os.close(write_end)
        self.assertEqual(
            writes,
            [PROMPT] + [written(line) for line in (
                digit_line(1, 4) + b"\n", digit_line(2, 0) + b"\n", digit_line(3, 7) + b"\n",
                b"\n" + sum_line(11) + b"\n")],
        )

    def test_ends_without_waiting_when_the_line_settles_the_closing_read(self):
        for typed, after_prompt in ENDS_WITHOUT_WAITING:
            with self.subTest(typed=typed), session() as s:
                s.type(typed)
                self.assertEqual(s.exit_status(), 0)
                self.assertEqual(s.rest_of_output(), PROMPT + after_prompt)
                self.assertEqual(s.errors(), b"")

    @unittest.skipIf(NO_TERMINAL, NO_TERMINAL)
    def test_session_on_a_terminal(self):
        leader, follower = pty.openpty()
        proc = subprocess.Popen(COMMAND, stdin=follower, stdout=follower, stderr=subprocess.PIPE)
        os.close(follower)
        try:
            screen = _read_until(leader, PROMPT)
            self.assertEqual(screen, PROMPT)
            os.write(leader, b"407\n")
            # The terminal echoes what is typed and turns each line feed into CR LF.
            wanted = PROMPT + b"407\r\n" + report([4, 0, 7], 11).replace(b"\n", b"\r\n")
            self.assertEqual(_read_until(leader, wanted, screen), wanted)
            with self.assertRaises(subprocess.TimeoutExpired):
                proc.wait(timeout=QUIET)
            os.write(leader, b"1\n")
            self.assertEqual(proc.wait(timeout=DEADLINE), 0)
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=DEADLINE)
            proc.stderr.close()
            os.close(leader)


def _read_packet(fd):
    ready, _, _ = select.select([fd], [], [], DEADLINE)
    return os.read(fd, 4096) if ready else None


def _read_until(fd, wanted, screen=b""):
    """Reads the terminal until `wanted` has arrived, the program has gone, or time is up."""
    end = time.monotonic() + DEADLINE
    while len(screen) < len(wanted) and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], end - time.monotonic())
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal is gone with the last program that had it open
            break
        if not chunk:
            break
        screen += chunk
    return screen


if __name__ == "__main__":
    unittest.main()
