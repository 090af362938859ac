"""The web archive's page, in Chromium and in Firefox, against the native program at a terminal.

The unpacked web archive is served from 127.0.0.1 by a plain static server. Each session is
typed into the page key by key (tests/web_browser.mjs drives the browser), and the same keys
are typed into the native program on a pseudo-terminal; after each step, the text that the
page's terminal shows must be the screen that the native run shows, as a terminal emulator
(pyte) draws it from the bytes of the pseudo-terminal, echo and all. Nothing expected is typed
here. The page's status line must say "running" while the native program runs, that it waits
for one more value once the native program has written its report and waits again, and how it
ended once it has.

The site is served with .wasm as application/octet-stream, as many static hosts send it, and
the sessions are typed there; a second server sends application/wasm. Beside the site, the
server serves each fault of the module's download (_QuietHandler says which).

CTest gives, in the environment: NATIVE, the native program built for this test; CPACK and
CPACK_CONFIG, which write the web archive afresh; ARCHIVE_NAME; TOOLS_SCRIPT, which installs
the node packages that drive the browsers; SCREENSHOTS, where the screenshots go.
"""

import fcntl
import functools
import hashlib
import http.server
import json
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tarfile
import tempfile
import termios
import threading
import time
import unittest


NATIVE = os.environ.get("NATIVE", "")
CPACK = os.environ.get("CPACK", "cpack")
CPACK_CONFIG = os.environ.get("CPACK_CONFIG", "")
ARCHIVE_NAME = os.environ.get("ARCHIVE_NAME", "")
TOOLS_SCRIPT = os.environ.get("TOOLS_SCRIPT", "")
SCREENSHOTS = os.environ.get("SCREENSHOTS", "")
DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_browser.mjs")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COLUMNS, ROWS = 60, 16  # the page's terminal at a desktop's width
QUIET = 0.4  # seconds without output that count as waiting
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "dialogue.json"), encoding="utf-8") as _file:
    TEXTS = json.load(_file)  # the program's texts, as every suite reads them
PROMPT = TEXTS["prompt"]


def _report(digits):
    """The rows of a report, as a terminal shows them."""
    return [TEXTS["digit"].format(position=i, digit=d) for i, d in enumerate(digits, 1)] + [
        "", TEXTS["sum"].format(sum=sum(digits))]

# The sessions: what is typed, step by step, as tests/web_browser.mjs takes it.
ENTER = {"press": "Enter"}
SESSIONS = {
    "a number and the closing value": [{"type": "407"}, ENTER, {"type": "1"}, ENTER],
    "the smallest number": [{"type": "-2147483648"}, ENTER, {"type": "0"}, ENTER],
    "a number out of range": [{"type": "99999999999"}, ENTER],
    "Backspace edits": [{"type": "4"}, {"press": "Backspace"}, {"press": "Backspace"},
                        {"type": "58"}, {"press": "Backspace"}, ENTER, {"type": "1"}, ENTER],
    "two values on one line": [{"type": "12 34"}, ENTER],
    "Ctrl-D at the prompt": [{"ctrl": "d"}],
    "Ctrl-D in mid-line": [{"type": "12"}, {"ctrl": "d"}, {"ctrl": "d"}],
    "a paste of two lines": [{"paste": "407\n1\n"}],
    "Ctrl-C": [{"type": "12"}, {"ctrl": "c"}],
    "Run again": [{"type": "5"}, ENTER, {"type": "1"}, ENTER, {"again": True}, {"type": "-7"},
                  ENTER, {"type": "2"}, ENTER],
    "zero": [{"type": "0"}, ENTER, {"type": "9"}, ENTER],
    "letters after the number": [{"type": "12abc"}, ENTER],
    "letters alone": [{"type": "abc"}, ENTER],
    "blank lines first": [ENTER, ENTER, {"type": "5"}, ENTER, {"type": "1"}, ENTER],
    "not hexadecimal": [{"type": "0x1A"}, ENTER],
    "an arrow key between digits": [{"type": "12"}, {"press": "ArrowLeft"}, {"type": "3"}, ENTER],
    "Backspace over an escape sequence": [{"type": "12"}, {"press": "Delete"}]
    + [{"press": "Backspace"}] * 4 + [{"type": "3"}, ENTER, {"type": "1"}, ENTER],
    "Home and a function key": [{"type": "5"}, {"press": "Home"}, {"press": "F1"}, ENTER],
    # The line discipline's other keys. Those that browsers keep for themselves (Ctrl-W closes
    # the tab, Ctrl-R reloads, Ctrl-S saves, Ctrl-Q quits) are pasted, as the same bytes.
    "a Tab between two values": [{"type": "12"}, {"press": "Tab"}, {"type": "34"}, ENTER],
    "a pasted Tab": [{"paste": "12\t34\n"}],
    "erasing a word, the line and a tab": [{"type": "12 ab"}, {"paste": "\x17"}, {"paste": "\x15"},
                                           {"type": "1"}, {"press": "Tab"}, {"press": "Backspace"},
                                           {"type": "5"}, ENTER, {"type": "1"}, ENTER],
    "Ctrl-V and Ctrl-R": [{"type": "1"}, {"paste": "\x16\x03"}, {"type": "2"}, {"paste": "\x12"}, ENTER],
    "Ctrl-Z drops the line": [{"type": "1"}, {"ctrl": "z"}, {"type": "2"}, ENTER, {"type": "1"}, ENTER],
    "Ctrl-\\ quits": [{"type": "12"}, {"ctrl": "\\"}],
    "no flow control": [{"type": "1"}, {"paste": "\x13"}, {"type": "2"}, {"paste": "\x11"}, ENTER],
    "a character of two bytes, erased whole": [{"paste": "é"}, {"press": "Backspace"}, {"type": "5"},
                                               ENTER, {"type": "1"}, ENTER],
    # Wide as a terminal draws it: the cursor stands two columns on.
    "an emoji, two columns wide": [{"paste": "😀"}, {"type": "5"}, ENTER],
    # Text that comes as an input event with no key, as dictation and emoji pickers send it,
    # and a paste as the browser delivers one: each character once.
    "text inserted with no key": [{"insert": "407"}, ENTER, {"insert": "1"}, ENTER],
    "a paste event": [{"paste_event": "407\n1\n"}],
}
# The settings of the pseudo-terminal that each session is held to: those of `stty sane` with
# iutf8, as a terminal emulator gives its session, and where a session says more, those too.
# The page has no flow control.
STTY = ["sane", "iutf8"]
SESSION_STTY = {"no flow control": ["-ixon"]}
# What a terminal sends for each key (xterm's, in its normal cursor mode).
KEYS = {"Enter": b"\r", "Backspace": b"\x7f", "Tab": b"\t", "ArrowLeft": b"\x1b[D", "Delete": b"\x1b[3~",
        "Home": b"\x1b[H", "F1": b"\x1bOP"}
WAITING = "the program waits for one more value, which ends the run"
INTERRUPTED = "the run was interrupted (Ctrl-C)"
QUIT = "the run was quit (Ctrl-\\)"
# What the page's status line adds once a run has ended.
AGAIN = "; Run again starts a new run"
ENDED = "ended with exit status 0" + AGAIN


def _on_page(shown):
    """What the page shows for what the native run shows: the same, and once the run has ended
    the status line says how to run again."""
    ended = shown["status"] not in ("running", WAITING)
    return {**shown, "status": shown["status"] + AGAIN if ended else shown["status"]}


def _keys(step):
    """The bytes that a terminal sends for a step."""
    if "type" in step or "insert" in step:
        return step.get("type", step.get("insert")).encode()
    if "paste_event" in step:
        return step["paste_event"].replace("\n", "\r").encode()
    if "press" in step:
        return KEYS[step["press"]]
    if "ctrl" in step:
        return bytes([ord(step["ctrl"]) & 0x1F])
    return step["paste"].replace("\n", "\r").encode()


class _Native:
    """The native program on a pseudo-terminal, and the screen that a terminal shows of it."""

    def __init__(self, stty=()):
        try:
            import pyte
        except ImportError:  # Debian's python3-pyte, where python3 is another interpreter
            sys.path.append("/usr/lib/python3/dist-packages")
            import pyte

        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.master, slave = pty.openpty()
        subprocess.run(["stty", *STTY, *stty, "cols", str(COLUMNS), "rows", str(ROWS)], stdin=slave,
                       check=True, timeout=10)
        self.process = subprocess.Popen([NATIVE], stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True,
                                        # The terminal is the program's own, so that Ctrl-C
                                        # interrupts it.
                                        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.drain()
        # What the program had written when it first waited for input: the prompt.
        self.first_wait = self.written()

    def written(self):
        """How many bytes the program has written, as its kernel counts them."""
        with open("/proc/%d/io" % self.process.pid, encoding="ascii") as file:
            return int(dict(line.split(": ") for line in file.read().splitlines())["wchar"])

    def drain(self):
        """Reads what the terminal gets until nothing more comes for a while."""
        deadline = time.monotonic() + 10
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:  # the program has ended, and the terminal is gone
                    data = b""
                if data:
                    self.stream.feed(data)
                    quiet_since = time.monotonic()
                    continue
            if time.monotonic() - quiet_since >= QUIET:
                return
        raise AssertionError("the native program kept writing")

    def type(self, data):
        os.write(self.master, data)
        self.drain()

    def shown(self):
        rows = [row.rstrip() for row in self.screen.display]
        while rows and rows[-1] == "":
            rows.pop()
        status = self.process.poll()
        if status is None:
            # Quiet and still there, the program waits for input; once it has written more
            # than the prompt, it has written its report and waits for the closing value.
            said = WAITING if self.written() > self.first_wait else "running"
        elif status == -signal.SIGINT:
            said = INTERRUPTED
        elif status == -signal.SIGQUIT:
            said = QUIT
        else:
            said = "ended with exit status %d" % status
        return {"rows": rows, "status": said, "cursor": [self.screen.cursor.x, self.screen.cursor.y]}

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        os.close(self.master)


def _native_screens(session, stty=()):
    """What the native program shows after each step of a session."""
    native = _Native(stty)
    shown = [native.shown()]
    try:
        for step in session:
            if "again" in step:
                native.close()
                native = _Native(stty)
            else:
                native.type(_keys(step))
            shown.append(native.shown())
    finally:
        native.close()
    return shown


class web_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        out = os.path.join(cls.work.name, "out")
        packed = subprocess.run([CPACK, "-G", "TGZ", "--config", CPACK_CONFIG, "-B", out],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300,
                                check=False)
        if packed.returncode != 0:
            raise RuntimeError("cpack failed:\n" + packed.stdout.decode(errors="replace"))
        with tarfile.open(os.path.join(out, ARCHIVE_NAME + ".tar.gz")) as archive:
            archive.extractall(cls.work.name)
        cls.site = site = os.path.join(cls.work.name, ARCHIVE_NAME)
        cls.servers = []
        cls.url = cls._serve(site, "application/octet-stream")
        cls.streaming_url = cls._serve(site, "application/wasm")
        tools = subprocess.run([TOOLS_SCRIPT], capture_output=True, timeout=600, check=False)
        if tools.returncode != 0:
            raise RuntimeError("the node tools could not be installed:\n" + tools.stderr.decode())
        cls.tools = tools.stdout.decode().strip()
        cls.sessions = os.path.join(cls.work.name, "sessions.json")
        with open(cls.sessions, "w", encoding="utf-8") as file:
            json.dump(list(SESSIONS.values()), file)
        cls.native = {name: _native_screens(steps, SESSION_STTY.get(name, ())) for name, steps in SESSIONS.items()}

    @classmethod
    def _serve(cls, site, wasm_type):
        """Serves the site from 127.0.0.1, with .wasm as the type given; returns its address."""
        handler = type("_Handler", (_QuietHandler,), {"extensions_map": {
            **_QuietHandler.extensions_map, ".wasm": wasm_type}})
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                 functools.partial(handler, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cls.servers.append(server)
        return "http://127.0.0.1:%d/" % server.server_address[1]

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers:
            server.shutdown()
            server.server_close()
        cls.work.cleanup()

    def _page_in(self, browser):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        shown = self._browser(browser, self.url, self.sessions)
        self._same_sessions(browser, shown)
        for width in ("desktop", "phone"):
            self.assertTrue(os.path.getsize(os.path.join(SCREENSHOTS, "%s-%s.png" % (browser, width))))
        with self.subTest(browser=browser, what="policy and accessibility"):
            self.assertEqual(shown["violations"], [], "the page broke its own Content-Security-Policy")
            self.assertEqual(shown["axe"], [], "axe-core found WCAG violations")
        with self.subTest(browser=browser, what="focus"):
            self.assertNotEqual(shown["focus_on_load"], "terminal", "the load took the focus")
            self.assertEqual(shown["focus_after_run"], "terminal", "the end of the run moved the focus")
            self.assertTrue(shown["enter_after_end"], "an Enter after the end changed the screen")
            self.assertEqual(shown["focus_before_again"], "again", "Escape and Tab after the end")
            self.assertEqual(shown["focus_after_again"], "terminal", "Run again")
            self.assertEqual(shown["retried_focus"], "terminal", "Try again")
        with self.subTest(browser=browser, what="an Enter too many"):
            report = self.native["a number and the closing value"][-1]["rows"]
            for gap in ("0 ms", "50 ms"):
                self.assertEqual(shown["extra_enters"][gap], {"rows": report, "status": ENDED}, gap)
            letters = _on_page(self.native["letters alone"][-1])
            self.assertEqual(shown["extra_enters"]["after abc"], {"rows": letters["rows"], "status": letters["status"]})
        with self.subTest(browser=browser, what="composition and key code 229"):
            self.assertEqual(shown["composed"], {"rows": self.native["a number and the closing value"][2]["rows"],
                                                 "status": WAITING})
        with self.subTest(browser=browser, what="a phone keyboard's corrections and keys"):
            expected = {"rows": self.native["a number and the closing value"][2]["rows"], "status": WAITING}
            self.assertEqual(shown["phone_text"], {way: expected for way in shown["phone_text"]})
        with self.subTest(browser=browser, what="a line break as text"):
            for kind, seen in shown["line_breaks"].items():
                self.assertEqual(seen, {"rows": self.native["a number and the closing value"][2]["rows"],
                                        "status": WAITING}, kind)
        with self.subTest(browser=browser, what="leaving the terminal"):
            self.assertEqual(shown["left_to"], "again", "Escape and Tab did not leave the terminal")
            self.assertNotEqual(shown["left_back_to"], "terminal", "Escape and Shift+Tab")
            self.assertFalse(shown["left_typed"], "Escape and Tab or Shift+Tab typed something")
        with self.subTest(browser=browser, what="copying"):
            report = "\n".join(_report([4, 0, 7]))
            self.assertEqual(len(shown["copied"]), 2, "Ctrl-C and Ctrl-Shift-C each copy")
            for copied in shown["copied"] + ([shown["clipboard"]] if "clipboard" in shown else []):
                self.assertEqual(copied.strip("\n"), report)
            self.assertEqual(shown["copy_status"], WAITING, "copying interrupted the run")
            self.assertEqual(shown["unselected_ctrl_c"], INTERRUPTED + AGAIN)
        with self.subTest(browser=browser, what="long input"):
            self.assertEqual(shown["again_during_echo"], {"rows": [PROMPT.rstrip()], "status": "running"},
                             "Run again during a long echo")
            # A million nines are out of range, and read as the largest int, 2147483647.
            self.assertEqual(shown["million"]["rows"][-1], _report([2, 1, 4, 7, 4, 8, 3, 6, 4, 7])[-1])
            self.assertEqual(shown["million"]["status"], ENDED)
        with self.subTest(browser=browser, what="the end after the report"):
            self.assertEqual(shown["million"]["at_end"][-1], _report([2, 1, 4, 7, 4, 8, 3, 6, 4, 7])[-1],
                             "the end was said before the report was drawn")
            # Of the long echo, whole rows, as a full echo leaves them: the prompt's 14 columns
            # and a million digits, 60 to a row.
            echo = shown["million"]["rows"][:-12]
            self.assertEqual(echo[-1], "9" * ((14 + 10 ** 6) % COLUMNS or COLUMNS))
            self.assertEqual(set(echo[:-1]), {"9" * COLUMNS})
            self.assertLessEqual(shown["million"]["spoken"], COLUMNS * ROWS, "what screen readers are given")
        with self.subTest(browser=browser, what="keys typed while the module loads"):
            typed = shown["typed_ahead"]
            self.assertEqual(typed["rows"], ["407"])
            self.assertTrue(typed["status"].startswith("downloading the program"), typed["status"])
            self.assertTrue(typed["again_disabled"], "Run again with no run to restart")
            report = _report([4, 0, 7])
            self.assertEqual(typed["then"], {"rows": ["407", PROMPT + report[0], *report[1:]], "status": WAITING})
        with self.subTest(browser=browser, what="failures"):
            faults = shown["faults"]
            said = {
                "missing-module": "This site has no digit-report.wasm beside the page (404): the web archive's "
                                  "folder must be served whole.",
                "cut-module": "The download of the program broke off after ",
                "cut-unsized": "The download of the program broke off after ",
                "csp": "The program cannot run here: this host's Content-Security-Policy must allow "
                       "'wasm-unsafe-eval' in script-src.",
                "broken-module": "The program could not be loaded: ",
            }
            for fault, start in said.items():
                self.assertTrue(faults[fault]["status"].startswith(start), (fault, faults[fault]["status"]))
                self.assertTrue(faults[fault]["retry_focused"], (fault, "Try again has no focus"))
                self.assertFalse(faults[fault]["focus_taken"], (fault, "a terminal with no program took the focus"))
            self.assertRegex(faults["cut-module"]["status"], r"after \d+ of \d+ KiB: check the connection, then try again\.$")
            self.assertRegex(shown["stalled"]["status"], r"^The download of the program stalled: nothing came for 2 s, "
                             r"after \d+ of \d+ KiB\. Check the connection, then try again\. What you typed is kept "
                             r"for the next try\.$")
            self.assertEqual(shown["retried"], shown["typed_ahead"]["then"], "Try again, and what was typed")
            # Named where the browser's record of the fetch gives its status (Chromium does), else
            # as the module script's graph.
            self.assertRegex(shown["missing_script"], r"^The page's script (xterm\.mjs|app\.js, or a script that it "
                                                      r"imports,) could not be loaded: check the connection, then reload")
            self.assertIn("loading the program", shown["no_scripts_at_once"])
            self.assertTrue(shown["no_scripts_again_disabled"], "Run again with no run, before any script")
            # A load that is only slow is not called a fault: first that it is still loading.
            self.assertIn("the page is still loading", shown["no_scripts_slow"])
            self.assertNotIn("scripts have not started", shown["no_scripts_slow"])
            self.assertIn("scripts have not started", shown["no_scripts"])
            self.assertNotIn("loading the program", shown["no_scripts"])
        with self.subTest(browser=browser, what="a narrow window and a turned phone"):
            line = PROMPT + "-2147483648"
            for width, narrow in shown["narrow"].items():
                self.assertTrue(narrow["fits"], (width, "the terminal is wider than its box"))
                self.assertEqual(narrow["lines"], [line], (width, narrow))
            self.assertLess(shown["narrow"]["160"]["columns"], 20, "a floor of columns that cuts the rows off")
            turned, columns = shown["turned"], shown["turned"]["columns"]
            self.assertLess(columns, COLUMNS)
            # Whole rows of the new width, as a full echo of the prompt's 14 columns and the
            # 100,000 digits at that width leaves them.
            echo = turned["rows"][:-12]
            self.assertEqual(echo[-1], "9" * ((14 + 10 ** 5) % columns or columns))
            self.assertEqual(set(echo[:-1]), {"9" * columns})
        if browser == "chromium":
            self._forced_colours(shown["forced"])
            self._phone(shown["phone"])
            with self.subTest(browser=browser, what="a slow network"):
                slow = shown["slow_network"]
                self.assertEqual(slow["shown"], shown["typed_ahead"]["then"], "407 and Enter typed before the terminal")
                faults = [said for said in slow["statuses"] if re.search(
                    r"could not|have not started|broke off|stalled|cannot", said)]
                self.assertEqual(faults, [], "a load that is only slow called a fault")
                figures = [re.search(r"downloading the program: (\d+) of (\d+) KiB", said) for said in slow["statuses"]]
                self.assertTrue(any(int(figure[1]) < int(figure[2]) for figure in figures if figure),
                                ("no figure before the download ended", slow["statuses"]))
            with self.subTest(browser=browser, what="the terminal's region"):
                self.assertIn("digit-report terminal", shown["regions"], "no region named for the terminal")

    def _phone(self, phone):
        with self.subTest(what="the keys of a phone"):
            self.assertTrue(phone["coarse"], "the browser did not emulate a phone's pointer")
            end = _on_page(self.native["Ctrl-D at the prompt"][-1])
            self.assertEqual(phone["ctrl_d"], {"rows": end["rows"], "status": end["status"]}, "^D on an empty line")
            self.assertEqual(phone["focus"], "terminal", "a tapped key took the focus")
            tab = self.native["a Tab between two values"][-1]
            self.assertEqual(phone["tab"], {"rows": tab["rows"], "status": _on_page(tab)["status"]}, "Tab between numbers")
            self.assertEqual(phone["inserted"], {"rows": self.native["a number and the closing value"][2]["rows"],
                                                 "status": WAITING}, "text inserted with no key")
            self.assertEqual(phone["tab_order"], "again", "the keys are in the Tab order")
            self.assertTrue(phone["fits"], "the row of keys does not fit 320 px")
            self.assertTrue(phone["fits_narrow"], "a label of the row of keys overflows its key at 195 px")

    def _forced_colours(self, forced):
        with self.subTest(what="forced colours and reduced motion"):
            self.assertTrue(forced["forced"], "the browser did not emulate forced colours")
            self.assertGreater(forced["tree_rows"], 0)
            self.assertEqual(forced["tree_painted"], 0, "the screen readers' copy of the text is drawn")
            self.assertNotEqual(forced["cursor"], forced["background"], "the cursor is invisible")
            self.assertNotEqual(forced["selection"], forced["background"], "the selection is invisible")
            self.assertNotEqual(forced["text"], forced["background"])
            self.assertEqual(forced["blinking"], 0, "the cursor blinks under reduced motion")
            self.assertFalse(forced["blink_option"])

    def _same_sessions(self, browser, shown):
        for (name, native), page in zip(self.native.items(), shown["sessions"]):
            with self.subTest(browser=browser, session=name):
                self.assertEqual(len(page), len(native))
                for step, (on_page, at_terminal) in enumerate(zip(page, native)):
                    self.assertEqual(on_page, _on_page(at_terminal), "after step %d" % step)
        self.assertEqual(len(shown["sessions"]), len(self.native))

    def _browser(self, browser, url, sessions, *mode):
        home = os.path.join(self.work.name, "home-" + browser)
        os.makedirs(home, exist_ok=True)
        environment = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
                           XDG_CONFIG_HOME=os.path.join(home, "config"))
        done = subprocess.run(["node", DRIVER, self.tools, url, browser, sessions, SCREENSHOTS, *mode],
                              capture_output=True, timeout=400, check=False, env=environment)
        self.assertEqual(done.returncode, 0, done.stderr.decode()[-3000:])
        return json.loads(done.stdout)

    def test_opened_from_a_file_the_page_says_it_cannot_load_the_program(self):
        for browser in ("chromium", "firefox"):
            with self.subTest(browser):
                shown = self._browser(browser, "file://" + os.path.join(self.site, "index.html"),
                                      self.sessions)
                self.assertIn("cannot be loaded from a file", shown["file"])
                self.assertNotIn("ended", shown["file"])
                self.assertFalse(shown["file_focus_taken"])

    def test_in_chromium_the_page_shows_what_the_terminal_shows(self):
        self._page_in("chromium")

    def test_in_firefox_the_page_shows_what_the_terminal_shows(self):
        self._page_in("firefox")

    def test_served_as_webassembly_the_module_loads_too(self):
        first = os.path.join(self.work.name, "first-session.json")
        with open(first, "w", encoding="utf-8") as file:
            json.dump(list(SESSIONS.values())[:1], file)
        for browser in ("chromium", "firefox"):
            shown = self._browser(browser, self.streaming_url, first, "sessions-only")
            with self.subTest(browser=browser):
                self.assertEqual(shown["sessions"], [[_on_page(step) for step in list(self.native.values())[0]]])

    def test_the_table_of_the_sites_weight_is_this_sites(self):
        # docs/performance.md gives what a load of the page fetches, as this build makes it.
        done = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "site_sizes.py"), "check", self.site],
                              capture_output=True, timeout=60, check=False)
        self.assertEqual(done.returncode, 0, done.stderr.decode())

    def test_the_page_carries_a_policy_that_allows_no_inline_or_evaluated_script(self):
        with open(os.path.join(self.site, "index.html"), encoding="utf-8") as file:
            page = file.read()
        policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]+)">', page)
        self.assertIsNotNone(policy)
        directives = {part.split()[0]: part.split()[1:] for part in policy.group(1).split(";") if part.strip()}
        self.assertEqual(directives["default-src"], ["'none'"])
        self.assertEqual(set(directives["script-src"]), {"'self'", "'wasm-unsafe-eval'"})
        self.assertNotIn("<script>", page, "an inline script")

    def test_the_native_sessions_end_as_the_program_does(self):
        # A check of the comparison itself: the sessions reach each way that a run ends, and
        # the wait for the closing value.
        endings = {shown[-1]["status"] for shown in self.native.values()}
        self.assertEqual(endings, {"ended with exit status 0", INTERRUPTED, QUIT})
        statuses = {step["status"] for shown in self.native.values() for step in shown}
        self.assertLessEqual({"running", WAITING}, statuses)


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    """A plain static server, and sites beside the real one, each with a fault of its module:
    - broken-module/: a module that does not compile, whose size and SHA-256 the page names;
    - missing-module/: no module (404);
    - cut-module/: a connection that closes halfway through the module, its length sent;
    - cut-unsized/: the same with no Content-Length, so that the body just ends;
    - stalled-module/: half the module and then nothing; the whole where the request asks not
      to be served from a cache, as Try again's does;
    - slow-module/: the module three seconds late;
    - csp/: a page sent with a Content-Security-Policy that allows no WebAssembly;
    - missing-script/: no xterm.js (404), which the page's own script names;
    and no-scripts/, which has the page and nothing else."""

    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".mjs": "text/javascript", ".js": "text/javascript",
                      ".txt": "text/plain; charset=utf-8"}
    BROKEN = b"\0asm\x09\0\0\0"
    FAULTS = ("broken-module", "missing-module", "cut-module", "cut-unsized", "stalled-module", "slow-module", "csp",
              "missing-script")

    def do_GET(self):
        if self.path.startswith("/no-scripts/"):
            if self.path != "/no-scripts/index.html":
                self.send_error(404)
                return
            self.path = "/index.html"
            super().do_GET()
            return
        fault, _, rest = self.path[1:].partition("/")
        if fault not in self.FAULTS:
            super().do_GET()
            return
        self.path = "/" + rest
        if fault == "missing-script" and rest == "vendor/xterm/xterm.mjs":
            self.send_error(404)
        elif rest == "digit-report.wasm":
            self._module(fault)
        elif rest in ("", "index.html") and fault in ("broken-module", "csp"):
            self._page(fault)
        else:
            super().do_GET()

    def _page(self, fault):
        with open(os.path.join(self.directory, "index.html"), "rb") as file:
            page = file.read()
        if fault == "broken-module":
            page = re.sub(rb'data-size="\d+" data-sha256="[0-9a-f]+"', b'data-size="%d" data-sha256="%s"' % (
                len(self.BROKEN), hashlib.sha256(self.BROKEN).hexdigest().encode()), page)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        if fault == "csp":
            self.send_header("Content-Security-Policy", "script-src 'self'")
        self.end_headers()
        self.wfile.write(page)

    def _module(self, fault):
        with open(os.path.join(self.directory, "digit-report.wasm"), "rb") as file:
            module = file.read()
        if fault == "missing-module":
            self.send_error(404)
            return
        if fault == "broken-module":
            module = self.BROKEN
        if fault == "slow-module":
            time.sleep(3)
        stall = fault == "stalled-module" and "no-cache" not in self.headers.get("Cache-Control", "")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if fault != "cut-unsized":
            self.send_header("Content-Length", str(len(module)))
        self.end_headers()
        cut = fault in ("cut-module", "cut-unsized") or stall
        try:
            self.wfile.write(module[: len(module) // 2] if cut else module)
            self.wfile.flush()
            if stall:
                time.sleep(6)  # the page gives up before: it is told to wait 2 s
        except OSError:  # the page gave up, and closed the connection
            pass
        self.close_connection = True

    def log_message(self, *args):  # the test's output is the comparison, not the requests
        pass


if __name__ == "__main__":
    unittest.main()
