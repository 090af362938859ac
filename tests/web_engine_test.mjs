// The web page's terminal without a browser: its line discipline and the replay that runs the
// WebAssembly module on what has been typed, on the module that this build made.
//
// MODULE names the module, and WEB_SHIM the WASI shim's index.js, as CTest gives them.
import { test } from "node:test";
import assert from "node:assert/strict";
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
  return { shown, ended };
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
  ];
  for (const [steps, shown, ended] of cases) {
    assert.deepEqual(session(...steps), { shown, ended }, JSON.stringify(steps));
  }
});
