// The web page's terminal without a browser: its line discipline and the replay that runs the
// WebAssembly module on what has been typed, on the module that this build made.
//
// MODULE names the module, WEB_SHIM the WASI shim's index.js, and NATIVE the native program,
// as CTest gives them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { Session, runOnce } from "../web/engine.js";

const shim = await import(process.env.WEB_SHIM);
const module = new WebAssembly.Module(readFileSync(process.env.MODULE));

// Types each step into a fresh session; returns what the terminal showed and how it ended.
function session(...steps) {
  let shown = "";
  let ended;
  const run = new Session(shim, module, (text) => { shown += text; }, (how) => { ended = how; });
  run.start();
  for (const step of steps) run.type(step);
  return { shown, ended, run };
}

const report = (digits, sum) =>
  digits.map((digit, i) => ` Number ${i + 1} = ${digit}\r\n`).join("") + `\r\n Summa all number: ${sum}\r\n`;

test("the replay stops where the program waits, and shows only what is new", () => {
  const first = runOnce(shim, module, new Uint8Array(0), false);
  assert.equal(new TextDecoder().decode(first.output), "Enter Number: ");
  assert.equal(first.status, null);
  const second = runOnce(shim, module, new TextEncoder().encode("407\n"), false);
  assert.equal(new TextDecoder().decode(second.output),
    "Enter Number:  Number 1 = 4\n Number 2 = 0\n Number 3 = 7\n\n Summa all number: 11\n");
  assert.equal(second.status, null);
  assert.equal(runOnce(shim, module, new TextEncoder().encode("407\n1\n"), false).status, 0);
});

test("sessions, as a terminal in canonical mode shows them", () => {
  const cases = [
    [["407\r", "1\r"], "Enter Number: 407\r\n" + report([4, 0, 7], 11) + "1\r\n", 0],
    [["-2147483648\r", "0\r"], "Enter Number: -2147483648\r\n" +
      report([-2, -1, -4, -7, -4, -8, -3, -6, -4, -8], -47) + "0\r\n", 0],
    // Out of range: read as the limit, and the failed read ends the run at once.
    [["99999999999\r"], "Enter Number: 99999999999\r\n" + report([2, 1, 4, 7, 4, 8, 3, 6, 4, 7], 46), 0],
    [["12 34\r"], "Enter Number: 12 34\r\n" + report([1, 2], 3), 0],
    // Backspace erases one character, and nothing before the line.
    [["4", "\x7f", "\x7f", "5\r", "1\r"], "Enter Number: 4\b \b5\r\n" + report([5], 5) + "1\r\n", 0],
    // Ctrl-D on an empty line ends the input: the report of 0, and no wait.
    [["\x04"], "Enter Number: " + report([], 0), 0],
    // Ctrl-D in mid-line sends the line so far, and the program goes on waiting.
    [["12\x04"], "Enter Number: 12", undefined],
    [["12\x04", "\x04"], "Enter Number: 12" + report([1, 2], 3), 0],
    // A paste of several lines is taken as typed lines, all echoed as they arrive, before the
    // program reads them.
    [["407\r1\r"], "Enter Number: 407\r\n1\r\n" + report([4, 0, 7], 11), 0],
    // Ctrl-C ends the run; what is typed after it is not taken.
    [["12\x03", "3\r"], "Enter Number: 12^C", "interrupted"],
    // An arrow key sends its escape sequence, which is echoed with ESC as ^[; the program
    // reads 12, and its closing read fails on the ESC.
    [["12", "\x1b[D", "3\r"], "Enter Number: 12^[[D3\r\n" + report([1, 2], 3), 0],
    // Backspace erases the sequence a byte at a time, ESC's two columns at once.
    [["12", "\x1b[3~", "\x7f\x7f\x7f\x7f", "3\r", "1\r"],
      "Enter Number: 12^[[3~\b \b\b \b\b \b\b \b\b \b" + "3\r\n" + report([1, 2, 3], 6) + "1\r\n", 0],
    [["\x1bOP5\r"], "Enter Number: ^[OP5\r\n" + report([], 0), 0],
  ];
  for (const [steps, shown, ended] of cases) {
    const { shown: got, ended: how } = session(...steps);
    assert.deepEqual({ shown: got, ended: how }, { shown, ended }, JSON.stringify(steps));
  }
});

test("the report is known to be written once the program waits again, and not before", () => {
  const run = new Session(shim, module, () => {}, () => {});
  run.start();
  assert.equal(run.answered, false);
  run.type("\r");
  run.type("  \r");
  assert.equal(run.answered, false, "blank lines: still waiting for the number");
  run.type("5\r");
  assert.equal(run.answered, true);
  run.type("1\r");
  assert.equal(run.answered, false, "the run has ended");
});

// A long line costs in proportion to its length: a line twice as long is scanned for its end
// no more than about twice as much, whatever the size of the module's reads, and its echo and
// the report take the same few writes.
test("a long line costs in proportion to its length", () => {
  const cost = (n) => {
    const { run, shown } = session("7".repeat(n) + "\r");
    assert.ok(shown.endsWith(report([2, 1, 4, 7, 4, 8, 3, 6, 4, 7], 46)));
    return { scanned: run.scanned, writes: run.writes };
  };
  const [once, twice] = [cost(100000), cost(200000)];
  assert.ok(once.scanned <= 100001 * 2, `scanned ${once.scanned} bytes of a 100001-byte line`);
  assert.ok(twice.scanned <= once.scanned * 2 + 16, `${once.scanned}, then ${twice.scanned}`);
  assert.equal(twice.writes, once.writes);
  assert.ok(once.writes <= 3, `${once.writes} writes: the prompt, the echo and the report`);
  // Backspace at the end of a long line takes one character, in one write a key.
  const { run } = session(" ".repeat(100000));
  const before = run.writes;
  for (let key = 0; key < 1000; key++) run.type("\x7f");
  assert.equal(run.writes - before, 1000);
  assert.equal(run.line.length, 99000);
});

// A terminal in canonical mode hands over at most 4,096 bytes of a line, which the page does
// not copy: long lines are held to the native program fed through a pipe.
test("long lines, as the native program reads them from a pipe", () => {
  const inputs = [
    "9".repeat(1 << 20) + "\n1\n",
    "-" + "0".repeat(300000) + "407\n1\n",
    " ".repeat(500000) + "\n\n" + "\t".repeat(70000) + "5 6\n",
    "12" + "x".repeat(200000) + "\n",
  ];
  for (const text of inputs) {
    const input = new TextEncoder().encode(text);
    const native = spawnSync(process.env.NATIVE, [], { input, timeout: 30000 });
    assert.equal(native.status, 0, native.error && native.error.message);
    const page = runOnce(shim, module, input, true);
    assert.equal(page.status, 0);
    assert.equal(new TextDecoder().decode(page.output), native.stdout.toString(), text.slice(0, 20));
  }
});
