"""Runs the built digit-report and watches what it writes, and when.

CTest says what to run and what to expect, in the environment:
- DIGIT_REPORT: the program's path;
- DIGIT_REPORT_EMULATOR: the command that runs a program built for another platform (wine,
  qemu-user), its words separated by ";"; empty or unset for a native build;
- DIGIT_REPORT_LINE_END: "crlf" where the platform's text-mode standard output writes a line
  end as CR LF, and reads CR LF as one line end (Windows); "lf" or unset elsewhere.
- DIGIT_REPORT_NO_TERMINAL: why the program cannot be given a terminal of its own, where it
  cannot; unset where it can.

Every process started here has a deadline, so that a program that hangs fails its test instead
of stalling the run.
"""

import json
import os
import select
import subprocess
import sys
import time

PROGRAM = os.environ.get("DIGIT_REPORT", "")
EMULATOR = [word for word in os.environ.get("DIGIT_REPORT_EMULATOR", "").split(";") if word]
COMMAND = [*EMULATOR, PROGRAM]
LINE_END = b"\r\n" if os.environ.get("DIGIT_REPORT_LINE_END") == "crlf" else b"\n"
TEXT_MODE = LINE_END == b"\r\n"  # also: CR LF reads as LF, and a Ctrl-Z byte ends input
NO_TERMINAL = os.environ.get("DIGIT_REPORT_NO_TERMINAL", "")

# The program's texts, from the one file that every suite reads them from.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "dialogue.json"), encoding="utf-8") as _file:
    TEXTS = json.load(_file)
PROMPT = TEXTS["prompt"].encode()
DEADLINE = 10.0  # seconds a run may take before it counts as hung
# Seconds without an exit or output that count as waiting. An emulated program takes longer
# to end once it has written its last byte, so it gets longer to show that it is not waiting.
QUIET = 1.0 if EMULATOR else 0.3


def written(text):
    """What standard output receives for `text`, with each "\\n" as the platform's line end."""
    return text.replace(b"\n", LINE_END)


def digit_line(position, digit):
    """The line of one digit, without its line end."""
    return TEXTS["digit"].format(position=position, digit=digit).encode()


def sum_line(total):
    """The line of the sum, without its line end."""
    return TEXTS["sum"].format(sum=total).encode()


def report(digits, total):
    """The bytes that follow the prompt for a number with these digits and this sum."""
    lines = b"".join(digit_line(i, d) + b"\n" for i, d in enumerate(digits, 1))
    return written(lines + b"\n" + sum_line(total) + b"\n")


INT32_MAX_DIGITS = [2, 1, 4, 7, 4, 8, 3, 6, 4, 7]
INT32_MIN_DIGITS = [-2, -1, -4, -7, -4, -8, -3, -6, -4, -8]


def again_if_emulator_failed(attempt, failed):
    """Returns what attempt() returns. Where an emulator runs the program, a result that
    failed(result) calls a failure is tried again, up to three tries in all.

    wine under load fails about once in a few thousand starts: it exits with status 1 before
    the program has run, or its loader aborts after the program has ended. The program itself
    always ends with status 0 and an empty standard error, so a fault of its own shows again
    on every try and still fails the test; only the emulator's passing failures go.
    """
    for _ in range(2):
        result = attempt()
        if not (EMULATOR and failed(result)):
            return result
        print("harness: the emulator's run ended as %r; running it again" % (result,),
              file=sys.stderr)
    return attempt()


def run(stdin_bytes, args=(), stdout=subprocess.PIPE, **popen_args):
    """One whole run on the given input; returns (stdout, stderr, exit status)."""

    def attempt():
        done = subprocess.run(
            [*COMMAND, *args],
            input=stdin_bytes,
            stdout=stdout,
            stderr=subprocess.PIPE,
            timeout=DEADLINE,
            check=False,
            **popen_args,
        )
        return done.stdout, done.stderr, done.returncode

    return again_if_emulator_failed(attempt, lambda result: result[1:] != (b"", 0))


class session:
    """A run whose standard input stays open and is written in steps."""

    def __init__(self, stdout=subprocess.PIPE, **popen_args):
        self.proc = subprocess.Popen(
            COMMAND,
            stdin=subprocess.PIPE,
            stdout=stdout,
            stderr=subprocess.PIPE,
            **popen_args,
        )
        self.output = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=DEADLINE)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream is not None:
                stream.close()

    def type(self, text):
        self.proc.stdin.write(text)
        self.proc.stdin.flush()

    def end_input(self):
        self.proc.stdin.close()

    def _read_some(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return None
        return os.read(self.proc.stdout.fileno(), 4096)

    def expect(self, wanted):
        """Waits until the output so far is exactly `wanted`; returns what arrived."""
        end = time.monotonic() + DEADLINE
        while len(self.output) < len(wanted) and time.monotonic() < end:
            chunk = self._read_some(end - time.monotonic())
            if not chunk:
                break
            self.output += chunk
        return self.output

    def is_waiting(self):
        """True when the program neither exits nor writes anything for a while."""
        if self.proc.stdout is None:
            time.sleep(QUIET)
            return self.proc.poll() is None
        chunk = self._read_some(QUIET)
        if chunk is None:
            return self.proc.poll() is None
        self.output += chunk  # new output, or the end of it when the program has exited
        return False

    def exit_status(self):
        """Waits for the end of the run; returns its exit status, or None if it hangs."""
        try:
            return self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            return None

    def rest_of_output(self):
        if self.proc.stdout:
            self.output += self.proc.stdout.read()
        return self.output

    def errors(self):
        return self.proc.stderr.read()
