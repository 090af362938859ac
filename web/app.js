// The page: an xterm.js terminal in front of the replay engine, a status line and a button.
import { Terminal } from "./vendor/xterm/xterm.mjs";
import * as shim from "./vendor/browser_wasi_shim/index.js";
import { Session } from "./engine.js";

const status = document.getElementById("status");
const again = document.getElementById("again");
const element = document.getElementById("terminal");

function say(text) {
  status.textContent = text;
}

// A cursor that blinks is motion: it stays still for those who ask for less.
const stillMotion = window.matchMedia("(prefers-reduced-motion: reduce)");

// The terminal's text stays in the page (xterm's DOM renderer) and is read out to screen
// readers as it is written.
const terminal = new Terminal({
  screenReaderMode: true,
  rows: 16,
  cols: 60,
  cursorBlink: !stillMotion.matches,
  fontFamily: '"DejaVu Sans Mono", monospace',
  fontSize: 15,
});
terminal.open(element);
stillMotion.addEventListener("change", () => { terminal.options.cursorBlink = !stillMotion.matches; });
window.digitReport = { terminal }; // for the tests, which read what the terminal shows

// Under forced colours the terminal takes the user's colours, as system colours that the
// browser resolves (style.css keeps the browser from painting over the terminal's own).
const forcedColours = window.matchMedia("(forced-colors: active)");
function systemColour(name) {
  const probe = document.createElement("span");
  probe.style.color = name;
  probe.style.forcedColorAdjust = "none";
  document.body.append(probe);
  const colour = getComputedStyle(probe).color;
  probe.remove();
  return colour;
}
function colours() {
  terminal.options.theme = forcedColours.matches ? {
    background: systemColour("Canvas"),
    foreground: systemColour("CanvasText"),
    cursor: systemColour("CanvasText"),
    cursorAccent: systemColour("Canvas"),
    selectionBackground: systemColour("Highlight"),
    selectionForeground: systemColour("HighlightText"),
  } : {};
}
colours();
forcedColours.addEventListener("change", colours);

// As many columns as fit, up to 60: a phone's screen holds about 34.
function fit() {
  const probe = document.createElement("span");
  probe.style.font = `${terminal.options.fontSize}px ${terminal.options.fontFamily}`;
  probe.style.visibility = "hidden";
  probe.style.position = "absolute";
  probe.textContent = "0".repeat(50);
  document.body.append(probe);
  const cell = probe.getBoundingClientRect().width / 50;
  probe.remove();
  const room = element.clientWidth - 16; // less the terminal's padding
  const columns = Math.max(20, Math.min(60, Math.floor(room / cell)));
  if (columns !== terminal.cols) terminal.resize(columns, terminal.rows);
}
fit();
window.addEventListener("resize", fit);

// Keys that the page takes before the terminal does:
// - Escape and then Tab or Shift+Tab leaves the terminal, which otherwise keeps Tab for
//   itself. Escape itself is not sent. A modifier pressed on its own in between (Shift, for
//   Shift+Tab) changes nothing.
// - With text selected, Ctrl-C, Ctrl-Shift-C and Cmd-C copy it, and do not interrupt the run.
let escaped = false;
const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);
terminal.attachCustomKeyEventHandler((event) => {
  if (event.type !== "keydown") return true;
  if (MODIFIERS.has(event.key)) return true;
  if (event.key === "Escape") {
    escaped = true;
    return false;
  }
  if (event.key === "Tab" && escaped) {
    escaped = false;
    return false; // the browser moves the focus on, or back with Shift
  }
  escaped = false;
  const copyKey = (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "c";
  if (copyKey && terminal.hasSelection()) {
    // Ctrl-C and Cmd-C copy by the browser's own action, which xterm fills with the selection;
    // Ctrl-Shift-C opens the developer tools in browsers, so it copies here instead.
    if (event.shiftKey) {
      event.preventDefault();
      document.execCommand("copy");
    }
    return false;
  }
  return true;
});
// A tap on the terminal focuses its input, which brings up a phone's keyboard.
element.addEventListener("click", () => terminal.focus());

let session = null;
// User timings, for bench/web: how long from a key to what it brings written to the terminal.
terminal.onData((data) => {
  if (!session) return;
  const start = performance.now();
  const current = session;
  session.type(data);
  terminal.write("", () => {
    performance.measure("digit-report:answer", { start });
    // Said once the terminal shows the report, not before it.
    if (current === session && current.answered) say("the program waits for one more value, which ends the run");
  });
});

// Starts a run on a clean screen. What the terminal was still to write of the run before is
// dropped: the screen is cleared once the terminal has taken it, and the new run starts then.
let runs = 0;
function run(module, focus) {
  session = null;
  const number = ++runs;
  terminal.write("", () => {
    if (number !== runs) return; // Run again was pressed again meanwhile
    terminal.reset();
    say("running");
    const current = new Session(shim, module, (text) => { if (session === current) terminal.write(text); },
      (ended) => {
        say(ended === "interrupted" ? "the run was interrupted (Ctrl-C)" : `ended with exit status ${ended}`);
        // The run is over, and what is left to do is to run it again.
        again.focus();
      });
    session = current;
    session.start();
    terminal.write("", () => performance.mark("digit-report:prompt"));
    if (focus) terminal.focus();
  });
}

// Fetches the module, saying how much of it has come, and compiles it as it arrives where the
// host sends it as WebAssembly; many static hosts send .wasm as application/octet-stream, which
// streaming compilation refuses, and then the bytes are compiled once they have all come.
async function load(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  // The length is of what is sent, which is not the module's when the host compresses it.
  const size = response.headers.get("content-encoding") ? 0 : Number(response.headers.get("content-length"));
  let received = 0;
  const kib = (bytes) => Math.round(bytes / 1024);
  const counted = response.body.pipeThrough(new TransformStream({
    transform(chunk, controller) {
      received += chunk.length;
      say(size ? `downloading the program: ${kib(received)} of ${kib(size)} KiB`
        : `downloading the program: ${kib(received)} KiB`);
      controller.enqueue(chunk);
    },
  }));
  const type = (response.headers.get("content-type") || "").split(";")[0].trim().toLowerCase();
  if (type === "application/wasm") {
    return WebAssembly.compileStreaming(new Response(counted, { headers: { "content-type": type } }));
  }
  return WebAssembly.compile(await new Response(counted).arrayBuffer());
}

// A page opened from a file cannot fetch the module, and says so (boot.js).
if (location.protocol !== "file:") {
  // The page's scripts have started: what the status line said until now (that they may not
  // have) no longer holds.
  say("downloading the program");
  load("digit-report.wasm")
    .then((module) => {
      again.addEventListener("click", () => run(module, true));
      run(module, false);
    })
    .catch((error) => {
      say(`The program could not be loaded: ${error.message}`);
      again.disabled = true;
      // A terminal with no program behind it takes no focus and no keys.
      element.inert = true;
    });
}
