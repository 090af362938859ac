"""digit-report against a model of its own, on thousands of generated inputs.

The model below shares nothing with the program: it reads integers the way the dialogue is
meant to, and writes the report the way it is meant to. Every generated input runs through the
built executable with its input ending after it, and a share of them once more with the input
held open, where the model also says whether the program ends by itself or waits for more.

DIGIT_REPORT_SEED picks the inputs (the same seed, the same inputs); without it a new seed is
drawn, and printed so that a failing run can be repeated. DIGIT_REPORT_DIFFERENTIAL_RUNS says
how many inputs to generate, fewer where every run starts an emulator.
"""

import os
import random
import shlex
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import COMMAND, PROMPT, TEXT_MODE, again_if_emulator_failed, report, run, session

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
WHITE_SPACE = b" \t\n\r\v\f"
DIGITS = b"0123456789"

# Inputs run with the input ending after them, and the share of them run again held open.
CLOSED_RUNS = int(os.environ.get("DIGIT_REPORT_DIFFERENTIAL_RUNS") or 4000)
OPEN_RUNS = max(CLOSED_RUNS * 3 // 40, 1)


# --- The model -------------------------------------------------------------------------


class model_input:
    """Standard input as the dialogue sees it: a position, and a state once a read went wrong.

    `open_ended` means more may still arrive after `data`: a read that reaches the end of it
    then has to wait, where on ended input it would stop.
    """

    def __init__(self, data, open_ended):
        self.data = data
        self.pos = 0
        self.open_ended = open_ended
        self.failed = False
        self.at_end = False

    def _peek(self):
        return self.data[self.pos] if self.pos < len(self.data) else None

    def read_int(self):
        """Returns ("value", n), ("none", None) or ("waits", None)."""
        if self.failed or self.at_end:
            self.failed = True
            return "none", None
        while self._peek() is not None and self._peek() in WHITE_SPACE:
            self.pos += 1
        if self._peek() is None:
            if self.open_ended:
                return "waits", None
            self.at_end = self.failed = True
            return "none", None
        negative = False
        if self._peek() in b"+-":
            negative = self._peek() == ord("-")
            self.pos += 1
        start = self.pos
        while self._peek() is not None and self._peek() in DIGITS:
            self.pos += 1
        if self._peek() is None:
            # The number ends only at the next character, or at the end of input.
            if self.open_ended:
                return "waits", None
            self.at_end = True
        if self.pos == start:
            self.failed = True
            return "none", None
        value = int(self.data[start : self.pos])
        value = -value if negative else value
        if not INT32_MIN <= value <= INT32_MAX:
            self.failed = True
            value = min(max(value, INT32_MIN), INT32_MAX)
        return "value", value


def text_mode_view(data, open_ended):
    """What a program reading in Windows' text mode gets of these bytes, written in one piece,
    and whether more may still come: CR LF arrives as LF, and a Ctrl-Z byte ends the input."""
    ctrl_z = data.find(b"\x1a")
    if ctrl_z >= 0:
        data, open_ended = data[:ctrl_z], False
    if open_ended and data.endswith(b"\r"):
        # The C runtime takes in what has arrived as one read; when that ends in CR, it waits
        # for the next byte, to see whether it is CR LF, before it hands on any of the read.
        return b"", True
    return data.replace(b"\r\n", b"\n"), open_ended


def model_report(number):
    text = str(number)
    digits = [int(c) for c in text.lstrip("-")] if number else []
    if number < 0:
        digits = [-d for d in digits]
    return report(digits, sum(digits))


def model_run(data, open_ended):
    """What standard output holds, and whether the program is still waiting for input."""
    if TEXT_MODE:
        data, open_ended = text_mode_view(data, open_ended)
    stdin = model_input(data, open_ended)
    out = PROMPT
    kind, number = stdin.read_int()
    if kind == "waits":
        return out, True
    out += model_report(number if kind == "value" else 0)
    kind, _ = stdin.read_int()
    return out, kind == "waits"


# --- Generated inputs --------------------------------------------------------------------

LIMITS = [
    "2147483647", "2147483648", "2147483646", "2147483649", "4294967295", "4294967296",
    "9223372036854775807", "9223372036854775808", "9223372036854775806",
    "18446744073709551615", "18446744073709551616", "1000000000", "1999999999", "999999999",
]
JUNK = [b"a", b"Z", b"x", b"X", b",", b".", b"\x00", b"\x1a", b"\x80", b"\xa0", b"\xff", b"e", b"#"]
LINE_ENDS = [b"\n", b"\n", b"\n", b"\r\n", b"\r"]


def _white_space(rng):
    return bytes(rng.choice(WHITE_SPACE) for _ in range(rng.choice([0, 0, 1, 1, 2, 4])))


def _digit_run(rng):
    shape = rng.random()
    if shape < 0.45:
        text = rng.choice(LIMITS)
        if rng.random() < 0.3:
            text = "0" * rng.randint(1, 4) + text
    elif shape < 0.9:
        text = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 25)))
    else:
        text = ""
    return text.encode()


def _token(rng):
    signs = bytes(rng.choice(b"+-") for _ in range(rng.choice([0, 0, 0, 1, 1, 2])))
    token = signs + _digit_run(rng)
    while rng.random() < 0.3:
        token += rng.choice(JUNK) + (_digit_run(rng) if rng.random() < 0.3 else b"")
    return token


def generate(rng):
    data = _white_space(rng) + _token(rng)
    if rng.random() < 0.6:
        data += _white_space(rng) + (b" " if rng.random() < 0.5 else rng.choice(LINE_ENDS))
        data += _token(rng)
    if rng.random() < 0.6:
        data += rng.choice(LINE_ENDS)
    return data


def shell_form(data):
    """The input as a command that can be pasted into a shell."""
    text = "".join(
        chr(b) if 32 <= b < 127 and chr(b) not in "'\\%" else "\\%03o" % b for b in data
    )
    return "printf '%s' | %s" % (text, shlex.join(COMMAND))


# --- Running the program -----------------------------------------------------------------


def run_open(data):
    """Writes the input, holds it open, and sees whether the program ends by itself.

    Returns the output it had written by then, whether it was still waiting, and the output,
    standard error and exit status once the input has ended. Where the model expects an end,
    the program has the whole deadline to reach it; where it expects a wait, the program has
    the deadline to write what comes before it, and must then sit still.
    """
    expected_so_far, expected_waiting = model_run(data, open_ended=True)

    def attempt():
        with session() as s:
            s.type(data)
            s.expect(expected_so_far)
            waiting = s.is_waiting() if expected_waiting else s.exit_status() is None
            so_far = s.output if waiting else s.rest_of_output()
            s.end_input()
            status = s.exit_status()
            return so_far, waiting, s.rest_of_output(), s.errors(), status

    return again_if_emulator_failed(attempt, lambda result: result[3:] != (b"", 0))


class differential_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.seed = int(os.environ.get("DIGIT_REPORT_SEED") or random.SystemRandom().randrange(2**32))
        print("differential: seed %d (DIGIT_REPORT_SEED=%d repeats it)" % (cls.seed, cls.seed),
              file=sys.stderr)
        rng = random.Random(cls.seed)
        cls.inputs = [generate(rng) for _ in range(CLOSED_RUNS)]

    def _check_all(self, how, runner, inputs, check, workers):
        started = time.monotonic()
        with ThreadPoolExecutor(max_workers=workers) as pool:
            results = list(pool.map(runner, inputs))
        failures = []
        for data, result in zip(inputs, results):
            problem = check(data, result)
            if problem:
                failures.append("%s\n  %s" % (shell_form(data), problem))
        print("differential: %d inputs, %s, in %.1f s" %
              (len(inputs), how, time.monotonic() - started), file=sys.stderr)
        if failures:
            self.fail("seed %d: %d of %d inputs differ from the model; the first:\n%s"
                      % (self.seed, len(failures), len(inputs), "\n".join(failures[:5])))

    def test_ended_input(self):
        def check(data, result):
            out, err, status = result
            expected, _ = model_run(data, open_ended=False)
            if (out, err, status) != (expected, b"", 0):
                return "got %r, stderr %r, status %d; the model writes %r" % (out, err, status, expected)
            return None

        self._check_all("input ended", run, self.inputs, check, workers=os.cpu_count() or 2)

    def test_input_held_open(self):
        def check(data, result):
            so_far, waiting, out, err, status = result
            expected_so_far, expected_waiting = model_run(data, open_ended=True)
            expected_out, _ = model_run(data, open_ended=False)
            if (so_far, waiting) != (expected_so_far, expected_waiting):
                return "with input open: %r and %s; the model: %r and %s" % (
                    so_far, "waiting" if waiting else "ended",
                    expected_so_far, "waiting" if expected_waiting else "ended")
            if (out, err, status) != (expected_out, b"", 0):
                return "once input ended: %r, stderr %r, status %d; the model writes %r" % (
                    out, err, status, expected_out)
            return None

        # Most of these runs sit idle while they wait, so many run side by side.
        self._check_all("input held open", run_open, self.inputs[:OPEN_RUNS], check, workers=32)


if __name__ == "__main__":
    unittest.main()
