"""The web archive's page, in Chromium and in Firefox, against the native program at a terminal.

The unpacked web archive is served from 127.0.0.1 by a plain static server. Each session is
typed into the page key by key (tests/web_browser.mjs drives the browser), and the same keys
are typed into the native program on a pseudo-terminal; after each step, the text that the
page's terminal shows must be the screen that the native run shows, as a terminal emulator
(pyte) draws it from the bytes of the pseudo-terminal, echo and all. Nothing expected is typed
here. The page's status line must say "running" while the native program runs, and how it
ended once it has.

CTest gives, in the environment: NATIVE, the native program built for this test; CPACK and
CPACK_CONFIG, which write the web archive afresh; ARCHIVE_NAME; TOOLS_SCRIPT, which installs
the node packages that drive the browsers; SCREENSHOTS, where the screenshots go.
"""

import fcntl
import functools
import http.server
import json
import os
import pty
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

import results

NATIVE = os.environ.get("NATIVE", "")
CPACK = os.environ.get("CPACK", "cpack")
CPACK_CONFIG = os.environ.get("CPACK_CONFIG", "")
ARCHIVE_NAME = os.environ.get("ARCHIVE_NAME", "")
TOOLS_SCRIPT = os.environ.get("TOOLS_SCRIPT", "")
SCREENSHOTS = os.environ.get("SCREENSHOTS", "")
DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_browser.mjs")
COLUMNS, ROWS = 60, 16  # the page's terminal at a desktop's width
QUIET = 0.4  # seconds without output that count as waiting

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
    "blank lines first": [ENTER, ENTER, {"type": "5"}, ENTER, {"type": "1"}, ENTER],
    "not hexadecimal": [{"type": "0x1A"}, ENTER],
}
KEYS = {"Enter": b"\r", "Backspace": b"\x7f"}


def _keys(step):
    """The bytes that a terminal sends for a step."""
    if "type" in step:
        return step["type"].encode()
    if "press" in step:
        return KEYS[step["press"]]
    if "ctrl" in step:
        return bytes([ord(step["ctrl"]) & 0x1F])
    return step["paste"].replace("\n", "\r").encode()


class _Native:
    """The native program on a pseudo-terminal, and the screen that a terminal shows of it."""

    def __init__(self):
        try:
            import pyte
        except ImportError:  # Debian's python3-pyte, where python3 is another interpreter
            sys.path.append("/usr/lib/python3/dist-packages")
            import pyte

        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.master, slave = pty.openpty()
        subprocess.run(["stty", "cols", str(COLUMNS), "rows", str(ROWS)], stdin=slave, check=True,
                       timeout=10)
        self.process = subprocess.Popen([NATIVE], stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True,
                                        # The terminal is the program's own, so that Ctrl-C
                                        # interrupts it.
                                        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.drain()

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
            said = "running"
        elif status == -signal.SIGINT:
            said = "the run was interrupted (Ctrl-C)"
        else:
            said = "ended with exit status %d" % status
        return {"rows": rows, "status": said}

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        os.close(self.master)


def _native_screens(session):
    """What the native program shows after each step of a session."""
    native = _Native()
    shown = [native.shown()]
    try:
        for step in session:
            if "again" in step:
                native.close()
                native = _Native()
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
        handler = functools.partial(_QuietHandler, directory=site)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = "http://127.0.0.1:%d/" % cls.server.server_address[1]
        tools = subprocess.run([TOOLS_SCRIPT], capture_output=True, timeout=600, check=False)
        if tools.returncode != 0:
            raise RuntimeError("the node tools could not be installed:\n" + tools.stderr.decode())
        cls.tools = tools.stdout.decode().strip()
        cls.sessions = os.path.join(cls.work.name, "sessions.json")
        with open(cls.sessions, "w", encoding="utf-8") as file:
            json.dump(list(SESSIONS.values()), file)
        cls.native = {name: _native_screens(steps) for name, steps in SESSIONS.items()}

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.work.cleanup()

    def _page_in(self, browser):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        shown = self._browser(browser, self.url, self.sessions)
        self.assertEqual(shown["left_to"], "again", "Escape and Tab did not leave the terminal")
        for (name, native), page in zip(self.native.items(), shown["sessions"]):
            with self.subTest(browser=browser, session=name):
                self.assertEqual(len(page), len(native))
                for step, (on_page, at_terminal) in enumerate(zip(page, native)):
                    self.assertEqual(on_page, at_terminal, "after step %d" % step)
        for width in ("desktop", "phone"):
            self.assertTrue(os.path.getsize(os.path.join(SCREENSHOTS, "%s-%s.png" % (browser, width))))

    def _browser(self, browser, url, sessions):
        home = os.path.join(self.work.name, "home-" + browser)
        os.makedirs(home, exist_ok=True)
        environment = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
                           XDG_CONFIG_HOME=os.path.join(home, "config"))
        done = subprocess.run(["node", DRIVER, self.tools, url, browser, sessions, SCREENSHOTS],
                              capture_output=True, timeout=300, check=False, env=environment)
        self.assertEqual(done.returncode, 0, done.stderr.decode()[-3000:])
        return json.loads(done.stdout)

    def test_opened_from_a_file_the_page_says_it_cannot_load_the_program(self):
        for browser in ("chromium", "firefox"):
            with self.subTest(browser):
                said = self._browser(browser, "file://" + os.path.join(self.site, "index.html"),
                                     self.sessions)["file"]
                self.assertIn("cannot be loaded from a file", said)
                self.assertNotIn("ended", said)

    def test_in_chromium_the_page_shows_what_the_terminal_shows(self):
        self._page_in("chromium")

    def test_in_firefox_the_page_shows_what_the_terminal_shows(self):
        self._page_in("firefox")

    def test_the_native_sessions_end_as_the_program_does(self):
        # A check of the comparison itself: the sessions reach each way that a run ends.
        endings = {shown[-1]["status"] for shown in self.native.values()}
        self.assertEqual(endings, {"ended with exit status 0", "the run was interrupted (Ctrl-C)"})
        self.assertIn("running", {step["status"] for shown in self.native.values() for step in shown})


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".mjs": "text/javascript",
                      ".js": "text/javascript"}

    def log_message(self, *args):  # the test's output is the comparison, not the requests
        pass


if __name__ == "__main__":
    results.main()
