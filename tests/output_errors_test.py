"""digit-report when its output cannot be written: it still ends with status 0, quietly."""

import os
import signal
import unittest

from harness import run, session


def _default_sigpipe():
    # The test runner may ignore SIGPIPE, and an ignored signal stays ignored across exec:
    # the program must meet a closed pipe with the default disposition, as from a shell.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)


class output_errors_test(unittest.TestCase):
    def test_standard_output_closed(self):
        _, err, status = run(b"407\n1\n", stdout=None, preexec_fn=lambda: os.close(1))
        self.assertEqual((err, status), (b"", 0))

    def test_standard_output_on_a_full_device(self):
        with open("/dev/full", "wb") as full:
            _, err, status = run(b"407\n1\n", stdout=full)
        self.assertEqual((err, status), (b"", 0))

    def test_pipe_with_no_reader(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            with session(stdout=write_end, preexec_fn=_default_sigpipe) as s:
                # The failed writes do not end the run: it still waits for the closing value.
                s.type(b"407\n")
                self.assertTrue(s.is_waiting())
                s.type(b"1\n")
                self.assertEqual(s.exit_status(), 0)
                self.assertEqual(s.errors(), b"")
        finally:
            os.close(write_end)


if __name__ == "__main__":
    unittest.main()
