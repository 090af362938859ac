// The page: an xterm.js terminal in front of the line discipline and the replay engine
// (engine.js), the module running in a worker (worker.js), a status line and two buttons.
import { Terminal } from "./vendor/xterm/xterm.mjs";
import { Unicode11Addon } from "./vendor/xterm/addon-unicode11.mjs";
import * as shim from "./vendor/browser_wasi_shim/index.js";
import { Session, SLICE, runOnce } from "./engine.js";

const status = document.getElementById("status");
const again = document.getElementById("again");
const retry = document.getElementById("retry");
const element = document.getElementById("terminal");
const MODULE = "digit-report.wasm";
// The module's size and SHA-256, which the build wrote into the page.
const released = document.querySelector(`link[rel="preload"][href="${MODULE}"]`).dataset;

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
  scrollback: 1000,
  cursorBlink: !stillMotion.matches,
  fontFamily: '"DejaVu Sans Mono", monospace',
  fontSize: 15,
  allowProposedApi: true, // for the widths of Unicode 11, below
});
// Characters as wide as a terminal draws them: an emoji takes two columns, as in a terminal
// emulator, so that the cursor stands where the program's next output goes.
terminal.loadAddon(new Unicode11Addon());
terminal.unicode.activeVersion = "11";
terminal.open(element);
stillMotion.addEventListener("change", () => { terminal.options.cursorBlink = !stillMotion.matches; });
window.digitReport = { terminal }; // for the tests, which read what the terminal shows

// What is read out to screen readers holds the end of what was written, a screenful at most,
// as the screen holds a bounded scrollback: xterm's region for it keeps all that comes.
const spoken = element.querySelector(".live-region");
const speakable = () => terminal.rows * terminal.cols;
function boundSpoken() {
  const text = spoken.textContent;
  if (text.length > speakable()) spoken.textContent = text.slice(-speakable());
}
new MutationObserver(boundSpoken).observe(spoken, { childList: true, characterData: true, subtree: true });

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

let session = null;
let module = null;
let typed = false; // something was typed into the session before its program was ready

// As many columns as fit, up to 60: a phone's screen holds about 34, and a narrow window or a
// large text size fewer, down to the two that the terminal needs, as a terminal window has
// fewer columns when it is made narrower. The font stays the size the user chose. The session
// is told each new width, so that a long echo after a turn is kept in whole rows of it.
const MOST_COLUMNS = 60;
const FEWEST_COLUMNS = 2; // xterm.js's own least
function fit() {
  const probe = document.createElement("span");
  probe.style.font = `${terminal.options.fontSize}px ${terminal.options.fontFamily}`;
  probe.style.visibility = "hidden";
  probe.style.position = "absolute";
  probe.textContent = "0".repeat(50);
  document.body.append(probe);
  const cell = probe.getBoundingClientRect().width / 50;
  probe.remove();
  const padding = parseFloat(getComputedStyle(element).paddingLeft) + parseFloat(getComputedStyle(element).paddingRight);
  const room = element.clientWidth - padding;
  const columns = Math.max(FEWEST_COLUMNS, Math.min(MOST_COLUMNS, Math.floor(room / cell)));
  if (columns !== terminal.cols) {
    terminal.resize(columns, terminal.rows);
    session?.resize(dimensions());
  }
}
// How much of a printable run the terminal keeps: its scrollback and its screen, whole rows.
function dimensions() {
  return { keep: (terminal.options.scrollback + terminal.rows + 1) * terminal.cols, columns: terminal.cols };
}
// At once, before anything is written, so that nothing written is reflowed; then as the
// terminal's own box changes, not only the window: a turned phone, a zoom, a side panel.
fit();
new ResizeObserver(() => fit()).observe(element);

// Keys that the page takes before the terminal does:
// - Escape and then Tab or Shift+Tab leaves the terminal, which otherwise keeps Tab for
//   itself. Escape itself is not sent. A modifier pressed on its own in between (Shift, for
//   Shift+Tab) changes nothing.
// - With text selected, Ctrl-C, Ctrl-Shift-C and Cmd-C copy it, and do not interrupt the run.
let escaped = false;
const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);
terminal.attachCustomKeyEventHandler((event) => {
  if (event.type !== "keydown") return true;
  // A key whose text comes in its input events (key code 229, as Android keyboards send most
  // keys, and the keys of a composition): the page takes that text from the events themselves,
  // in their order, however close together they come (below), not xterm.js from the field.
  if (event.keyCode === 229) return false;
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

// The keys that a phone's keyboard lacks, in a row under the terminal where the primary
// pointer is coarse (style.css): each sends what its key sends on this page, through the
// terminal's input, as typed. A key of the row never takes the focus from the terminal, and
// is out of the Tab order, so that Escape and Tab still leave the terminal for Run again.
// The arrows are sent as xterm sends them, in the cursor mode that the terminal is in.
const arrow = (final) => () => (terminal.modes.applicationCursorKeysMode ? "\x1bO" : "\x1b[") + final;
const PHONE_KEYS = {
  tab: () => "\t", "ctrl-c": () => "\x03", "ctrl-d": () => "\x04",
  left: arrow("D"), right: arrow("C"), up: arrow("A"), down: arrow("B"),
};
for (const key of document.querySelectorAll("#phone-keys button")) {
  key.addEventListener("pointerdown", (event) => event.preventDefault());
  key.addEventListener("mousedown", (event) => event.preventDefault());
  key.addEventListener("click", () => {
    terminal.input(PHONE_KEYS[key.dataset.key](), true);
    terminal.focus();
  });
}

// The module runs here on short input, which takes it a few milliseconds, and in a worker on
// input longer than a slice, which can take it most of a second: so the page is never held,
// and the prompt does not wait for the worker's scripts, which a slow network brings one round
// trip after another. The worker starts with the page. Run again while it runs ends it and
// starts another, so that the new run does not wait for the old one.
class Runner {
  constructor() {
    this.module = null;
    this.worker = null;
    this.waiting = new Map();
    this.next = 0;
    this.fresh();
  }
  use(module) {
    this.module = module;
    this.worker.postMessage({ module });
  }
  fresh() {
    this.worker?.terminate();
    this.waiting.clear();
    this.worker = new Worker(new URL("worker.js", import.meta.url), { type: "module" });
    this.worker.addEventListener("message", ({ data }) => {
      this.waiting.get(data.id)?.(data);
      this.waiting.delete(data.id);
    });
    if (this.module) this.worker.postMessage({ module: this.module });
  }
  restart() {
    if (this.waiting.size) this.fresh();
  }
  run(input, ended) {
    if (input.length <= SLICE) return runOnce(shim, this.module, input, ended);
    const id = this.next++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.worker.postMessage({ id, input, ended }, [input.buffer]);
    });
  }
}
const runner = new Runner();

// The next slice of a long paste runs once the page has had its turn: a message, which no
// timer's clamping delays.
const channel = new MessageChannel();
const slices = [];
channel.port1.onmessage = () => slices.shift()?.();
function nextTask(next) {
  slices.push(next);
  channel.port2.postMessage(null);
}

// Calls back once the terminal has drawn all that was written before: xterm's write callback,
// then its next render (or two frames, where there was nothing left to draw).
function drawn(callback) {
  terminal.write("", () => {
    let done = false;
    const render = terminal.onRender(() => finish());
    function finish() {
      if (done) return;
      done = true;
      render.dispose();
      callback();
    }
    requestAnimationFrame(() => requestAnimationFrame(finish));
  });
}

const WAITING = "the program waits for one more value, which ends the run";
const ENDINGS = {
  interrupted: "the run was interrupted (Ctrl-C)",
  quit: "the run was quit (Ctrl-\\)",
};
// What the status line says after how a run ended.
const AGAIN = "; Run again starts a new run";
const megabytes = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;


// A session of the program. Until the module is ready, what is typed is echoed and kept, as a
// terminal keeps what is typed ahead, and the program reads it once it starts.
function newSession() {
  const current = new Session({
    show: (bytes) => { if (session === current) terminal.write(bytes); },
    ended: (how) => drawn(() => {
      if (session !== current) return;
      // The focus stays where it is, and the report on the screen: keys typed into the ended
      // terminal go nowhere, as an Enter too many at a terminal goes to the shell. The status
      // line, not the terminal, says how to run again.
      say(`${ENDINGS[how] || `ended with exit status ${how}`}${AGAIN}`);
    }),
    run: (input, ended) => runner.run(input, ended),
    schedule: nextTask,
    ...dimensions(),
    reading: (bytes) => {
      if (session === current && module) say(bytes ? `reading a long line: ${megabytes(bytes)}` : "running");
    },
    replayed: () => drawn(() => {
      // Said once the terminal shows the report, not before it.
      if (session === current && current.answered) say(WAITING);
    }),
  });
  return current;
}

// Text that comes as an input event with no key of its own (dictation, an emoji picker, a
// phone's keyboard, whose keys come as key code 229 with their text in input events, a
// browser's own insertion of text) goes to the line discipline as typed text. xterm.js takes
// such events only outside its screen-reader mode, which this page has on; it takes the text
// of the other keys (keypress) itself, so an input event that follows such a key is left to it.
// A paste is xterm's too, where a paste event came. The event still bubbles, for screen readers.
//
// The field that takes the keys holds the end of the line being typed, as the line discipline
// has it, so that a keyboard's idea of the word is the line's: a correction (autocorrect's
// insertReplacementText) or a composition that replaces a range erases what it replaces, as
// the erase key would, and types the new text. The page owns composition for that, ahead of
// xterm.js, whose own helper sends only what follows the field's old length.
const INSERTED = new Set(["insertText", "insertReplacementText", "insertFromDictation", "insertFromPaste"]);
const ERASE = "\x7f"; // what Backspace sends, the line discipline's erase character
// Types what turns the field's text BEFORE into AFTER: from where they first differ, each
// character of BEFORE erased, then the rest of AFTER typed.
function replaceText(before, after) {
  const old = [...before];
  const now = [...after];
  let same = 0;
  while (same < old.length && same < now.length && old[same] === now[same]) same += 1;
  const typed = ERASE.repeat(old.length - same) + now.slice(same).join("");
  if (typed) terminal.input(typed, true);
}
let composedFrom = null; // the field's text as a composition began, until it is settled
function settleComposition() {
  if (composedFrom === null) return;
  const before = composedFrom;
  composedFrom = null;
  replaceText(before, input.value);
  showLine();
}
// The field shows the end of the line, its caret at the end, but while a composition is under
// way, which owns it then.
function showLine() {
  if (composedFrom !== null || !session) return;
  const text = session.lineText();
  if (input.value !== text) input.value = text;
  input.setSelectionRange(text.length, text.length);
}
// A line break that comes as text with no key (dictation's "new line", some keyboards' Enter) is
// the Enter key.
const LINE_BREAKS = new Set(["insertLineBreak", "insertParagraph"]);
let keyDown = false; // a key is down whose text xterm.js takes
let pasteSeen = false;
const input = terminal.textarea;
input.addEventListener("keydown", (event) => { keyDown = event.keyCode !== 229; }, true);
input.addEventListener("keyup", () => { keyDown = false; }, true);
input.addEventListener("paste", () => { pasteSeen = true; }, true);
input.addEventListener("focus", () => showLine());
// The composition's events stop at the terminal's element, before xterm.js's helper: the page
// settles the composition from what it did to the field, once it has ended (in Firefox the
// field takes the composed text in the input event that follows the end).
element.addEventListener("compositionstart", (event) => {
  event.stopPropagation();
  settleComposition();
  composedFrom = input.value;
}, true);
element.addEventListener("compositionupdate", (event) => event.stopPropagation(), true);
element.addEventListener("compositionend", (event) => {
  event.stopPropagation();
  setTimeout(settleComposition, 0);
}, true);
input.addEventListener("beforeinput", (event) => {
  if (event.inputType !== "insertReplacementText" || !event.cancelable || composedFrom !== null) return;
  // A correction of what the field holds: the range that it replaces is the field's selection.
  const text = event.data ?? event.dataTransfer?.getData("text/plain") ?? "";
  const before = input.value;
  const after = before.slice(0, input.selectionStart) + text + before.slice(input.selectionEnd);
  event.preventDefault();
  replaceText(before, after);
  showLine();
});
input.addEventListener("input", (event) => {
  const pasted = pasteSeen;
  pasteSeen = false;
  if (event.inputType === "insertCompositionText" && !event.isComposing) {
    settleComposition();
    return;
  }
  if (LINE_BREAKS.has(event.inputType) && !event.isComposing && !keyDown) {
    input.value = "";
    terminal.input("\r", true);
    return;
  }
  if (event.isComposing || composedFrom !== null) return;
  const taken = keyDown || (event.inputType === "insertFromPaste" && pasted); // xterm.js's, as it came
  if (INSERTED.has(event.inputType) && event.data && !taken) terminal.input(event.data, true);
  // The field is the line again, whatever the browser put into it.
  showLine();
});

// User timings, for bench/web: how long from a key to what it brings written to the terminal.
terminal.onData((data) => {
  if (!session) return;
  if (!module) typed = true;
  const start = performance.now();
  const current = session;
  current.type(data);
  showLine();
  current.idle().then(() => terminal.write("", () => performance.measure("digit-report:answer", { start })));
});

function begin() {
  say("running");
  session.start();
  session.idle().then(() => terminal.write("", () => performance.mark("digit-report:prompt")));
}

// Starts a run on a clean screen. What the terminal was still to write of the run before is
// dropped: the screen is cleared once the terminal has taken it, and the new run starts then.
let runs = 0;
function runAgain() {
  session = null;
  runner.restart();
  const number = ++runs;
  terminal.write("", () => {
    if (number !== runs) return; // Run again was pressed again meanwhile
    terminal.reset();
    spoken.textContent = "";
    session = newSession();
    begin();
    terminal.focus();
  });
}
again.addEventListener("click", runAgain);

// A fault of the download, said in one line that says what to do.
class Fault extends Error {}

// The page is refused the compilation of WebAssembly where the host's Content-Security-Policy
// lacks 'wasm-unsafe-eval': the browser says so in this event.
let refusedWasm = false;
document.addEventListener("securitypolicyviolation", (event) => {
  if (/^(wasm-)?eval$/.test(event.blockedURI) && /^script-src/.test(event.violatedDirective)) refusedWasm = true;
});

// Fetches the module, saying how much of it has come; a body that breaks off, stalls (no byte
// for 15 s), or is not the one that the page was released with is said as such. Only a module
// that arrived whole and right and still does not compile is blamed on the module. Nothing is
// compiled before its size and SHA-256 are checked. Again, the cache is not asked: a body cut
// short may be in it.
async function load(reload, early) {
  const size = Number(released.size);
  const stall = (window.digitReportStallSeconds || 15) * 1000;
  const kib = (bytes) => Math.round(bytes / 1024);
  const controller = new AbortController();
  let response;
  try {
    // The first load takes the response that boot.js has watched from its first bytes.
    response = await (early ?? fetch(MODULE, { cache: reload ? "reload" : "default", signal: controller.signal }));
  } catch (error) {
    throw new Fault(`The program could not be downloaded (${error.message}): check the connection, then try again.`);
  }
  if (response.status === 404) {
    throw new Fault(`This site has no ${MODULE} beside the page (404): the web archive's folder must be served whole.`);
  }
  if (!response.ok) {
    throw new Fault(`The site answered ${response.status} ${response.statusText} for ${MODULE}: try again later.`);
  }
  const reader = response.body.getReader();
  const body = new Uint8Array(size);
  let received = 0;
  let longer = false; // more came than the module's size
  let stalled = false;
  let timer = 0;
  const watch = () => {
    clearTimeout(timer);
    // A response taken from boot.js is none of this controller's: its reader is cancelled.
    timer = setTimeout(() => { stalled = true; controller.abort(); reader.cancel().catch(() => {}); }, stall);
  };
  const stalledOff = () => new Fault(`The download of the program stalled: nothing came for ${stall / 1000} s, after ${kib(received)} of ${kib(size)} KiB. Check the connection, then try again.`);
  const brokeOff = () => new Fault(`The download of the program broke off after ${kib(received)} of ${kib(size)} KiB: check the connection, then try again.`);
  try {
    for (watch(); ;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (received + value.length > size) {
        longer = true;
        break;
      }
      body.set(value, received);
      received += value.length;
      watch();
      say(`downloading the program: ${kib(received)} of ${kib(size)} KiB`);
    }
  } catch {
    throw stalled ? stalledOff() : brokeOff();
  } finally {
    clearTimeout(timer);
    if (longer) {
      controller.abort();
      reader.cancel().catch(() => {});
    }
  }
  if (stalled) throw stalledOff();
  if (!longer && received < size) throw brokeOff();
  // SubtleCrypto is there in every secure context: https, and this machine's own addresses.
  const digest = !longer && crypto.subtle
    ? [...new Uint8Array(await crypto.subtle.digest("SHA-256", body))].map((b) => b.toString(16).padStart(2, "0")).join("")
    : released.sha256;
  if (longer || digest !== released.sha256) {
    throw new Fault(`The program that came is not the one this page was released with (its size or SHA-256 differs): the site may serve a changed file; try again, or serve the web archive as it was released.`);
  }
  try {
    return await WebAssembly.compile(body);
  } catch (error) {
    await new Promise((resolve) => setTimeout(resolve, 0)); // the policy's event comes as a task
    if (refusedWasm) {
      throw new Fault("The program cannot run here: this host's Content-Security-Policy must allow 'wasm-unsafe-eval' in script-src.");
    }
    throw new Fault(`The program could not be loaded: ${error.message}`);
  }
}

function loadProgram(reload, early) {
  say("downloading the program");
  retry.hidden = true;
  element.inert = false;
  load(reload, early)
    .then((compiled) => {
      module = compiled;
      runner.use(module);
      again.disabled = false;
      begin();
    })
    .catch((error) => {
      say(error.message + (typed ? " What you typed is kept for the next try." : ""));
      // A terminal with no program behind it takes no focus and no keys.
      element.inert = true;
      retry.hidden = false;
      retry.focus();
    });
}
// Try again hides itself once pressed: the focus goes to the terminal, which takes the keys
// again, rather than fall to the page.
retry.addEventListener("click", () => {
  loadProgram(true);
  terminal.focus();
});

// A page opened from a file cannot fetch the module, and says so (boot.js).
if (location.protocol !== "file:") {
  // The page's scripts have started: what the status line said until now (that they may not
  // have) no longer holds. Run again, disabled in the page, waits for a run to restart. What
  // was typed in the place to type before the terminal stood (boot.js) is typed into the
  // session, whose terminal shows the same echo, and the focus follows.
  session = newSession();
  const early = window.digitReportEarly?.take() ?? { typed: element.querySelector(".early-field")?.value ?? "" };
  for (const place of element.querySelectorAll(".early-field, .early-echo")) place.remove();
  if (early?.typed) {
    typed = true;
    session.type(early.typed);
  }
  if (early?.focused) terminal.focus();
  loadProgram(false, early?.module);
}
