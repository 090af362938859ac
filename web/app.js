// The page: an xterm.js terminal in front of the replay engine, a status line and a button.
import { Terminal } from "./vendor/xterm/xterm.mjs";
import * as shim from "./vendor/browser_wasi_shim/index.js";
import { Session } from "./engine.js";

const status = document.getElementById("status");
const again = document.getElementById("again");
const element = document.getElementById("terminal");

// The terminal's text stays in the page (xterm's DOM renderer) and is read out to screen
// readers as it is written.
const terminal = new Terminal({
  screenReaderMode: true,
  rows: 16,
  cols: 60,
  cursorBlink: true,
  fontFamily: '"DejaVu Sans Mono", monospace',
  fontSize: 15,
});
terminal.open(element);
window.digitReport = { terminal }; // for the tests, which read what the terminal shows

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

// Escape and then Tab leaves the terminal, which otherwise keeps Tab for itself.
let escaped = false;
terminal.attachCustomKeyEventHandler((event) => {
  if (event.type !== "keydown") return true;
  if (event.key === "Escape") {
    escaped = true;
    return false;
  }
  if (event.key === "Tab" && escaped) {
    escaped = false;
    return false; // the browser moves the focus on
  }
  escaped = false;
  return true;
});
// A tap on the terminal focuses its input, which brings up a phone's keyboard.
element.addEventListener("click", () => terminal.focus());

let session = null;
// User timings, for bench/web: how long from a key to what it brings written to the terminal.
terminal.onData((data) => {
  if (!session) return;
  const start = performance.now();
  session.type(data);
  terminal.write("", () => performance.measure("digit-report:answer", { start }));
});

function say(text) {
  status.textContent = text;
}

function run(module) {
  terminal.reset();
  say("running");
  session = new Session(shim, module, (text) => terminal.write(text), (ended) => {
    say(ended === "interrupted" ? "the run was interrupted (Ctrl-C)" : `ended with exit status ${ended}`);
  });
  session.start();
  terminal.write("", () => performance.mark("digit-report:prompt"));
  terminal.focus();
}

if (location.protocol !== "file:") {
  WebAssembly.compileStreaming(fetch("digit-report.wasm"))
    .then((module) => {
      again.addEventListener("click", () => run(module));
      run(module);
    })
    .catch((error) => {
      say(`The program could not be loaded: ${error.message}`);
      again.disabled = true;
    });
}
