// The web page's terminal without a browser: its line discipline and the replay that runs the
// WebAssembly module on what has been typed, on the module that this build made.
//
// MODULE names the module, WEB_SHIM the WASI shim's index.js, and NATIVE the native program,
// as CTest gives them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { SLICE, Session, runOnce } from "../web/engine.js";

const shim = await import(process.env.WEB_SHIM);
const module = new WebAssembly.Module(readFileSync(process.env.MODULE));

// A session whose module runs here, at once; what the terminal showed, as text.
function newSession(options = {}) {
  const decoder = new TextDecoder();
  const result = { shown: "", ended: undefined, nexts: 0 };
  result.run = new Session({
    show: (bytes) => { result.shown += decoder.decode(bytes, { stream: true }); },
    ended: (how) => { result.ended = how; },
    run: (input, ended) => runOnce(shim, module, input, ended),
    schedule: (next) => { result.nexts += 1; setImmediate(next); },
    ...options,
  });
  return result;
}

// Types each step into a fresh session, each once the one before has been taken and read.
async function session(...steps) {
  const result = newSession();
  result.run.start();
  await result.run.idle();
  for (const step of steps) {
    result.run.type(step);
    await result.run.idle();
  }
  return result;
}

// The program's texts, as every suite reads them.
const TEXTS = JSON.parse(readFileSync(new URL("./dialogue.json", import.meta.url), "utf8"));
const digitLine = (position, digit) => TEXTS.digit.replace("{position}", position).replace("{digit}", digit);
const sumLine = (sum) => TEXTS.sum.replace("{sum}", sum);
const report = (digits, sum, end = "\r\n") =>
  digits.map((digit, i) => digitLine(i + 1, digit) + end).join("") + end + sumLine(sum) + end;
const PROMPT = TEXTS.prompt;
const erased = (n) => "\b \b".repeat(n);

test("the replay stops where the program waits, and shows only what is new", () => {
  const first = runOnce(shim, module, new Uint8Array(0), false);
  assert.equal(new TextDecoder().decode(first.output), PROMPT);
  assert.equal(first.status, null);
  const second = runOnce(shim, module, new TextEncoder().encode("407\n"), false);
  assert.equal(new TextDecoder().decode(second.output), PROMPT + report([4, 0, 7], 11, "\n"));
  assert.equal(second.status, null);
  assert.equal(runOnce(shim, module, new TextEncoder().encode("407\n1\n"), false).status, 0);
});

// Each echo here is what Linux's n_tty writes for the same bytes on a pseudo-terminal set with
// `stty sane iutf8 -ixon` (tests/web_test.py holds the page to it in the browsers).
test("sessions, as a terminal in canonical mode shows them", async () => {
  const cases = [
    [["407\r", "1\r"], "407\r\n" + report([4, 0, 7], 11) + "1\r\n", 0],
    [["-2147483648\r", "0\r"], "-2147483648\r\n" + report([-2, -1, -4, -7, -4, -8, -3, -6, -4, -8], -47) + "0\r\n", 0],
    // Out of range: read as the limit, and the failed read ends the run at once.
    [["99999999999\r"], "99999999999\r\n" + report([2, 1, 4, 7, 4, 8, 3, 6, 4, 7], 46), 0],
    [["12 34\r"], "12 34\r\n" + report([1, 2], 3), 0],
    // Tab is white space, which ends the number: it stays in the line, and the terminal shows it.
    [["12\t34\r"], "12\t34\r\n" + report([1, 2], 3), 0],
    // Backspace erases one character, and nothing before the line.
    [["4", "\x7f", "\x7f", "5\r", "1\r"], "4" + erased(1) + "5\r\n" + report([5], 5) + "1\r\n", 0],
    // A tab is erased back to its start, counted from the prompt's end: one column here, eight
    // after ^O's two; a control character takes two columns, a UTF-8 character one.
    [["1\t\x7f2\r", "1\r"], "1\t\b2\r\n" + report([1, 2], 3) + "1\r\n", 0],
    [["\x0f\t\x7f\x7f5\r", "1\r"], "^O\t" + "\b".repeat(8) + erased(2) + "5\r\n" + report([5], 5) + "1\r\n", 0],
    [["é€\x7f\x7f5\r", "1\r"], "é€" + erased(2) + "5\r\n" + report([5], 5) + "1\r\n", 0],
    // ^W erases a word and what stands after it; ^U the whole line.
    [["12 ab,cd\x17\x17\x17", "3\r", "1\r"], "12 ab,cd" + erased(8) + "3\r\n" + report([3], 3) + "1\r\n", 0],
    [["12\x1534\r", "1\r"], "12" + erased(2) + "34\r\n" + report([3, 4], 7) + "1\r\n", 0],
    [["\x7f\x17\x151\r", "2\r"], "1\r\n" + report([1], 1) + "2\r\n", 0],
    // ^V takes the next byte into the line as it is: ^C, and a CR that ends no line.
    [["1\x16\x032\r"], "1^\b^C2\r\n" + report([1], 1), 0],
    [["1\x16\r2\r"], "1^\b^M2\r\n" + report([1], 1), 0],
    // ^R writes the line again, after which a tab is counted from the line's new start.
    [["12\x12\r", "1\r"], "12^R\r\n12\r\n" + report([1, 2], 3) + "1\r\n", 0],
    [["12\t\x12\x7f\r", "1\r"], "12\t^R\r\n12\t" + "\b".repeat(6) + "\r\n" + report([1, 2], 3) + "1\r\n", 0],
    // ^Z drops the pending line; with no job control, nothing is stopped.
    [["1\x1a2\r", "1\r"], "1^Z2\r\n" + report([2], 2) + "1\r\n", 0],
    // No flow control: ^S and ^Q are characters of the line, and so are ^O and NUL.
    [["1\x132\x11\r"], "1^S2^Q\r\n" + report([1], 1), 0],
    [["12\x00\r"], "12^@\r\n" + report([1, 2], 3), 0],
    // Ctrl-D on an empty line ends the input: the report of 0, and no wait.
    [["\x04"], report([], 0), 0],
    // Ctrl-D in mid-line sends the line so far, and the program goes on waiting.
    [["12\x04"], "12", undefined],
    [["12\x04", "\x04"], "12" + report([1, 2], 3), 0],
    // A paste of several lines is taken as typed lines, all echoed as they arrive, before the
    // program reads them.
    [["407\r1\r"], "407\r\n1\r\n" + report([4, 0, 7], 11), 0],
    // Ctrl-C and Ctrl-\ end the run; what is typed after them is not taken.
    [["12\x03", "3\r"], "12^C", "interrupted"],
    [["12\x1c", "3\r"], "12^\\", "quit"],
    // An arrow key sends its escape sequence, which is echoed with ESC as ^[; the program
    // reads 12, and its closing read fails on the ESC.
    [["12", "\x1b[D", "3\r"], "12^[[D3\r\n" + report([1, 2], 3), 0],
    // Backspace erases the sequence a byte at a time, ESC's two columns at once.
    [["12", "\x1b[3~", "\x7f\x7f\x7f\x7f", "3\r", "1\r"],
      "12^[[3~" + erased(5) + "3\r\n" + report([1, 2, 3], 6) + "1\r\n", 0],
    [["\x1bOP5\r"], "^[OP5\r\n" + report([], 0), 0],
  ];
  for (const [steps, shown, ended] of cases) {
    const { shown: got, ended: how } = await session(...steps);
    assert.deepEqual({ shown: got, ended: how }, { shown: PROMPT + shown, ended }, JSON.stringify(steps));
  }
});

test("keys typed before the program is ready are echoed at once, and read when it starts", async () => {
  const early = newSession();
  early.run.type("407\r");
  await early.run.idle();
  assert.equal(early.shown, "407\r\n");
  early.run.start();
  await early.run.idle();
  assert.equal(early.run.answered, true, "the report is written, and the program waits");
  early.run.type("1");
  await early.run.idle();
  assert.equal(early.shown, "407\r\n" + PROMPT + report([4, 0, 7], 11) + "1");
  // ^C before the program starts ends no run, and drops what was typed.
  const dropped = newSession();
  dropped.run.type("12\r3\x03");
  await dropped.run.idle();
  dropped.run.start();
  await dropped.run.idle();
  dropped.run.type("5\r1\r");
  await dropped.run.idle();
  assert.deepEqual([dropped.shown, dropped.ended], ["12\r\n3^C" + PROMPT + "5\r\n1\r\n" + report([5], 5), 0]);
});

test("the report is known to be written once the program waits again, and not before", async () => {
  const { run } = newSession();
  run.start();
  await run.idle();
  assert.equal(run.answered, false);
  for (const line of ["\r", "  \r"]) {
    run.type(line);
    await run.idle();
  }
  assert.equal(run.answered, false, "blank lines: still waiting for the number");
  run.type("5\r");
  await run.idle();
  assert.equal(run.answered, true);
  run.type("1\r");
  await run.idle();
  assert.equal(run.answered, false, "the run has ended");
});

// A long line costs in proportion to its length: it is taken in slices, with the page's turn
// between them; a line twice as long is scanned for its end no more than about twice as much,
// whatever the size of the module's reads; and its echo, which grows on until the line ends,
// and the report take the same few writes, however many slices the line takes.
test("a long line costs in proportion to its length", async () => {
  const cost = async (n) => {
    const { run, shown, nexts } = await session("7".repeat(n) + "\r");
    assert.ok(shown.endsWith(report([2, 1, 4, 7, 4, 8, 3, 6, 4, 7], 46)));
    assert.equal(run.slices, Math.ceil((n + 1) / SLICE), "slices");
    assert.equal(nexts, run.slices - 1, "the page's turns between slices");
    return { scanned: run.scanned, writes: run.writes };
  };
  const [once, twice] = [await cost(1000000), await cost(2000000)];
  assert.ok(once.scanned <= 1000001 * 2, `scanned ${once.scanned} bytes of a 1000001-byte line`);
  assert.ok(twice.scanned <= once.scanned * 2 + 16, `${once.scanned}, then ${twice.scanned}`);
  assert.equal(twice.writes, once.writes);
  assert.ok(once.writes <= 3, `${once.writes} writes: the prompt, the echo and the report`);
  // Backspace at the end of a long line takes one character, in one write a key.
  const { run } = await session(" ".repeat(100000));
  const before = run.writes;
  for (let key = 0; key < 1000; key++) run.type("\x7f");
  await run.idle();
  assert.equal(run.writes - before, 1000);
  assert.equal(run.line.length, 99000);
});

// The terminal keeps a scrollback of so many rows: of an echo longer than that, only as many
// whole rows as it keeps are written, which leaves every row that it can show as it would be.
test("of a long echo, the terminal gets whole rows, as many as it keeps", async () => {
  const columns = 60;
  const keep = 1017 * columns;
  const paste = newSession({ keep, columns });
  paste.run.start();
  await paste.run.idle();
  paste.run.type("1".repeat(1000000) + "\r");
  await paste.run.idle();
  const echo = paste.shown.slice(PROMPT.length, paste.shown.indexOf("\r\n"));
  assert.match(echo, /^1+$/);
  assert.ok(echo.length >= keep && echo.length <= keep + columns, `${echo.length} bytes of echo`);
  assert.equal((1000000 - echo.length) % columns, 0, "whole rows");
  assert.ok(paste.shown.endsWith("\r\n" + report([2, 1, 4, 7, 4, 8, 3, 6, 4, 7], 46)));
  // A line that is no longer than that is written whole.
  const short = newSession({ keep, columns });
  short.run.start();
  await short.run.idle();
  short.run.type("1".repeat(keep) + "\r");
  await short.run.idle();
  assert.equal(short.shown.indexOf("\r\n"), PROMPT.length + keep);
  // A terminal made narrower (a phone turned) keeps whole rows of its new width.
  const turned = newSession({ keep, columns });
  turned.run.resize({ keep: 1017 * 34, columns: 34 });
  turned.run.start();
  await turned.run.idle();
  turned.run.type("1".repeat(100000) + "\r");
  await turned.run.idle();
  const narrow = turned.shown.slice(PROMPT.length, turned.shown.indexOf("\r\n"));
  assert.ok(narrow.length >= 1017 * 34 && narrow.length <= 1018 * 34, `${narrow.length} bytes of echo`);
  assert.equal((100000 - narrow.length) % 34, 0, "whole rows of the new width");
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
