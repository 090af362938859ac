// Types sessions into the web page, key by key, in a real browser, and prints what the
// terminal on the page shows, and what its status line says, after each step, as JSON; then
// what the page does beyond the sessions: leaving the terminal, copying, Run again during a long
// echo, focus, forced colours and reduced motion, keys typed while the module loads, each fault
// of its download and Try again, a page whose scripts cannot load, and what axe-core finds. The test (tests/web_test.py) holds these facts to what they must be.
//
// usage: node tests/web_browser.mjs TOOLS URL chromium|firefox SESSIONS.json SCREENSHOTS [sessions-only]
//
// TOOLS is the folder of the release tools' node packages (puppeteer-core and axe-core among
// them). A session is a list of steps; a step is one of {"type": TEXT}, {"press": KEY},
// {"ctrl": LETTER}, {"paste": TEXT} or {"again": true}, which clicks "Run again". The first
// session is also saved as screenshots, at a desktop's width and at a phone's. The server at
// URL also serves the site with a fault of its module's download under missing-module/,
// cut-module/, cut-unsized/, stalled-module/, slow-module/, csp/ and broken-module/
// (tests/web_test.py says what each is), and the page alone at no-scripts/index.html, where
// none of its other files can be found.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import path from "node:path";
import { launch } from "./browsers.mjs";

const [tools, url, browserName, sessionsFile, screenshots, only] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(tools), "package.json"));
const puppeteer = require("puppeteer-core");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The program's texts, as every suite reads them.
const TEXTS = JSON.parse(readFileSync(new URL("./dialogue.json", import.meta.url), "utf8"));

// The terminal's rows as the page's DOM holds them, trailing blanks and empty rows dropped.
async function screen(page) {
  return page.evaluate(() => {
    const rows = [...document.querySelectorAll("#terminal .xterm-rows > div")]
      .map((row) => row.textContent.replace(/\u00a0/g, " ").trimEnd());
    while (rows.length && rows[rows.length - 1] === "") rows.pop();
    return { rows, status: document.getElementById("status").textContent };
  });
}

// Waits until what the page shows has not changed for a while: xterm draws on the next frame.
async function settled(page) {
  let last = JSON.stringify(await screen(page));
  for (let quiet = 0; quiet < 4;) {
    await sleep(60);
    const now = JSON.stringify(await screen(page));
    quiet = now === last ? quiet + 1 : 0;
    last = now;
  }
  return JSON.parse(last);
}

// Where the terminal's cursor stands: its column and its row on the screen.
const cursorAt = (page) => page.evaluate(() => {
  const buffer = window.digitReport.terminal.buffer.active;
  return [buffer.cursorX, buffer.cursorY];
});

async function step(page, action) {
  if ("type" in action) {
    for (const character of action.type) await page.keyboard.type(character);
  } else if ("insert" in action) {
    // Text that comes as an input event with no key: in Chromium, the protocol's insertText.
    for (const character of action.insert) await page.keyboard.sendCharacter(character);
  } else if ("paste_event" in action) {
    // A paste as the browser delivers one: a paste event that carries the text.
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      const event = new ClipboardEvent("paste", { bubbles: true, cancelable: true });
      // Firefox's constructor leaves clipboardData out.
      Object.defineProperty(event, "clipboardData", { value: data });
      window.digitReport.terminal.textarea.dispatchEvent(event);
    }, action.paste_event);
  } else if ("press" in action) {
    await page.keyboard.press(action.press);
  } else if ("ctrl" in action) {
    await page.keyboard.down("Control");
    await page.keyboard.press(action.ctrl);
    await page.keyboard.up("Control");
  } else if ("paste" in action) {
    await page.evaluate((text) => window.digitReport.terminal.paste(text), action.paste);
  } else if ("again" in action) {
    await page.click("#again");
  }
}

// Where the focus is: the id of the focused element, or "terminal" inside it.
const focused = (page) => page.evaluate(() => {
  const active = document.activeElement;
  if (document.getElementById("terminal").contains(active)) return "terminal";
  return active && active !== document.body ? active.id || active.tagName.toLowerCase() : "";
});

// Every violation of the page's Content-Security-Policy is kept, from the first script on:
// the test's own scripts come through the protocol's evaluation, which the policy does not
// govern, so that every violation kept is the page's own.
async function watchPolicy(page) {
  await page.evaluateOnNewDocument(() => {
    window.violations = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.violations.push(`${event.violatedDirective}: ${event.blockedURI} (${event.sourceFile}:${event.lineNumber})`);
    });
  });
}

async function load(page, address) {
  await page.goto(address, { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("status").textContent === "running");
}

// Waits until the status line says what matches; a wait in vain says what the page shows.
async function statusSays(page, pattern, timeout = 30000) {
  try {
    await page.waitForFunction((source) => new RegExp(source).test(document.getElementById("status").textContent),
      { timeout }, pattern.source);
  } catch (error) {
    throw new Error(`the status never matched ${pattern}: ${JSON.stringify(await screen(page))}`, { cause: error });
  }
}

async function typeKeys(page, text) {
  for (const character of text) await page.keyboard.type(character);
}

async function main() {
  const sessions = JSON.parse(readFileSync(sessionsFile, "utf8"));
  const browser = await launch(puppeteer, browserName);
  const results = { sessions: [], violations: [] };
  try {
    const page = await browser.newPage();
    if (url.startsWith("file:")) { // the page opened from a file: only what it says
      await page.goto(url, { waitUntil: "load" });
      await sleep(1000);
      results.file = (await screen(page)).status;
      results.file_focus_taken = await page.evaluate(() => {
        document.querySelector("#terminal textarea")?.focus();
        return document.getElementById("terminal").contains(document.activeElement);
      });
      return;
    }
    await watchPolicy(page);
    const violations = async () => results.violations.push(...await page.evaluate(() => window.violations));
    await page.setViewport({ width: 1024, height: 800 });
    for (const [index, session] of sessions.entries()) {
      await load(page, url);
      if (index === 0) results.focus_on_load = await focused(page);
      await page.click("#terminal");
      const shown = [{ ...await settled(page), cursor: await cursorAt(page) }];
      for (const action of session) {
        await step(page, action);
        shown.push({ ...await settled(page), cursor: await cursorAt(page) });
      }
      results.sessions.push(shown);
      await violations();
      if (index === 0) {
        results.focus_after_run = await focused(page);
        if (screenshots) await page.screenshot({ path: path.join(screenshots, `${browserName}-desktop.png`) });
        // An Enter too many goes nowhere, and the report stays.
        const before = await settled(page);
        await page.keyboard.press("Enter");
        results.enter_after_end = JSON.stringify(await settled(page)) === JSON.stringify(before);
        // Run again, from the keyboard: Escape and Tab reach the button, which gives the focus
        // to the terminal.
        await page.keyboard.press("Escape");
        await page.keyboard.press("Tab");
        results.focus_before_again = await focused(page);
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => document.getElementById("status").textContent === "running");
        results.focus_after_again = await focused(page);
      }
      if (index === 0 && screenshots) {
        // At a phone's width, a tap on the terminal focuses its input, which takes the keys.
        await page.setViewport({ width: 360, height: 740, hasTouch: true });
        await load(page, url);
        await page.evaluate(() => document.activeElement.blur());
        await page.tap("#terminal");
        await typeKeys(page, "407\r");
        const phone = await settled(page);
        if (!phone.rows.join("\n").includes(TEXTS.sum.replace("{sum}", "11"))) {
          throw new Error("at a phone's width, the tapped terminal took no keys: " + JSON.stringify(phone));
        }
        await page.screenshot({ path: path.join(screenshots, `${browserName}-phone.png`), fullPage: true });
        await page.setViewport({ width: 1024, height: 800 });
      }
    }
    if (only === "sessions-only") return;

    // A second Enter right after the closing value's, 0 ms and 50 ms after it, and an Enter
    // after a run that ended at once on bad input: no new run, and the report stays.
    results.extra_enters = {};
    for (const [name, typed, gap] of [["0 ms", "407\r1", 0], ["50 ms", "407\r1", 50], ["after abc", "abc", 0]]) {
      await load(page, url);
      await page.click("#terminal");
      await typeKeys(page, typed);
      await page.keyboard.press("Enter");
      if (name === "after abc") await statusSays(page, /^ended/);
      await sleep(gap);
      await page.keyboard.press("Enter");
      await statusSays(page, /^ended/);
      await sleep(500);
      results.extra_enters[name] = await settled(page);
    }

    // As a phone's keyboard sends a key, in the page: a keydown of code 229, its text put into
    // the field with its input events, and the keyup, one after another.
    const key229 = (text) => {
      const field = window.digitReport.terminal.textarea;
      const key = (type) => {
        const event = new KeyboardEvent(type, { key: "Unidentified", bubbles: true, cancelable: true });
        Object.defineProperty(event, "keyCode", { value: 229 });
        field.dispatchEvent(event);
      };
      key("keydown");
      const before = new InputEvent("beforeinput", { inputType: "insertText", data: text, bubbles: true, cancelable: true });
      if (field.dispatchEvent(before)) {
        field.setRangeText(text, field.selectionStart, field.selectionEnd, "end");
        field.dispatchEvent(new InputEvent("input", { inputType: "insertText", data: text, bubbles: true }));
      }
      key("keyup");
    };

    // Composition (an IME's), and a key with key code 229 followed by its text (as a phone's
    // keyboard sends), each deliver each character once.
    await load(page, url);
    await page.click("#terminal");
    for (const digit of "40") {
      await page.evaluate(`(${key229})(${JSON.stringify(digit)})`);
      await sleep(50);
    }
    if (browserName === "chromium") {
      const protocol = await page.createCDPSession();
      await protocol.send("Input.imeSetComposition", { text: "7", selectionStart: 1, selectionEnd: 1 });
      await protocol.send("Input.insertText", { text: "7" });
      await protocol.detach();
    } else {
      await page.keyboard.type("7");
    }
    await page.keyboard.press("Enter");
    results.composed = await settled(page);

    // A phone keyboard's ways with text, each of which must end in the report of 407, as the
    // pseudo-terminal gives it for the same keys:
    // - autocorrect of 4o7 to 407: insertReplacementText over the field's selection, as a
    //   keyboard sends it (no automation makes a trusted one); in Chromium also a composition
    //   that replaces the range, as Android's keyboards make one;
    // - keys of code 229 with their text in input events, with no pause between them, and 60 ms
    //   apart on a page kept busy for 300 ms.
    results.phone_text = {};
    const phoneWays = {
      autocorrect: async () => {
        await typeKeys(page, "4o7");
        await page.evaluate(() => {
          const field = window.digitReport.terminal.textarea;
          field.setSelectionRange(0, 3);
          const before = new InputEvent("beforeinput", { inputType: "insertReplacementText", data: "407", bubbles: true,
            cancelable: true });
          if (field.dispatchEvent(before)) {
            field.setRangeText("407", 0, 3, "end");
            field.dispatchEvent(new InputEvent("input", { inputType: "insertReplacementText", data: "407", bubbles: true }));
          }
        });
      },
      "keys of code 229, no pause": () => page.evaluate(`(${key229})("4"); (${key229})("0"); (${key229})("7")`),
      "keys of code 229, 60 ms apart on a busy page": async () => {
        await page.evaluate(() => setTimeout(() => { const end = performance.now() + 300; while (performance.now() < end); }, 0));
        for (const digit of "407") {
          await page.evaluate(`(${key229})(${JSON.stringify(digit)})`);
          await sleep(60);
        }
      },
    };
    if (browserName === "chromium") {
      phoneWays["autocorrect as a composition"] = async () => {
        await typeKeys(page, "4o7");
        const protocol = await page.createCDPSession();
        await protocol.send("Input.imeSetComposition", { text: "407", selectionStart: 3, selectionEnd: 3,
          replacementStart: 0, replacementEnd: 3 });
        await protocol.send("Input.insertText", { text: "407" });
        await protocol.detach();
      };
    }
    for (const [way, enter] of Object.entries(phoneWays)) {
      await load(page, url);
      await page.click("#terminal");
      await enter();
      await sleep(100);
      await page.keyboard.press("Enter");
      await statusSays(page, /waits for one more value|^ended/);
      results.phone_text[way] = await settled(page);
    }

    // A line break that comes as text, with no key (dictation's "new line", some keyboards'
    // Enter): the Enter key.
    results.line_breaks = {};
    for (const inputType of ["insertLineBreak", "insertParagraph"]) {
      await load(page, url);
      await page.click("#terminal");
      await typeKeys(page, "407");
      await page.evaluate((type) => window.digitReport.terminal.textarea.dispatchEvent(
        new InputEvent("input", { inputType: type, bubbles: true })), inputType);
      await statusSays(page, /waits for one more value/);
      results.line_breaks[inputType] = await settled(page);
    }

    // Escape and then Tab leaves the terminal for the next thing on the page, and Escape and
    // then Shift+Tab for the one before; neither types anything.
    await load(page, url);
    await page.click("#terminal");
    await typeKeys(page, "12");
    const before = await settled(page);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Tab");
    results.left_to = await focused(page);
    await page.click("#terminal");
    await page.keyboard.press("Escape");
    await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    await page.keyboard.up("Shift");
    results.left_back_to = await focused(page);
    results.left_typed = JSON.stringify(await settled(page)) !== JSON.stringify(before);

    // Copying: the report selected, then Ctrl-C, then Ctrl-Shift-C. What the browser puts on
    // the clipboard is what the copy event carries; in Chromium the clipboard is read as well.
    await load(page, url);
    await page.click("#terminal");
    await typeKeys(page, "407\r");
    await settled(page);
    await page.evaluate(() => {
      window.copied = [];
      document.addEventListener("copy", (event) => window.copied.push(event.clipboardData.getData("text/plain")));
      window.digitReport.terminal.selectLines(1, 5);
    });
    for (const shift of [false, true]) {
      await page.keyboard.down("Control");
      if (shift) await page.keyboard.down("Shift");
      await page.keyboard.press("KeyC");
      if (shift) await page.keyboard.up("Shift");
      await page.keyboard.up("Control");
    }
    results.copied = await page.evaluate(() => window.copied);
    results.copy_status = (await settled(page)).status;
    if (browserName === "chromium") {
      await browser.defaultBrowserContext().overridePermissions(new URL(url).origin, ["clipboard-read"]);
      results.clipboard = await page.evaluate(() => navigator.clipboard.readText());
    }
    // With nothing selected, Ctrl-C interrupts.
    await page.evaluate(() => window.digitReport.terminal.clearSelection());
    await step(page, { ctrl: "c" });
    results.unselected_ctrl_c = (await settled(page)).status;

    // Run again while a long paste is still being echoed: the new run's screen is clean.
    await load(page, url);
    await page.click("#terminal");
    await page.evaluate(() => {
      window.digitReport.terminal.paste("1".repeat(300000));
      document.getElementById("again").click();
    });
    results.again_during_echo = await settled(page);

    // A million digits and Enter, pasted at once: the report, read as the limit. What the
    // terminal shows at the moment the status says that the run has ended is kept.
    await load(page, url);
    await page.click("#terminal");
    await page.evaluate(() => {
      const rows = () => [...document.querySelectorAll("#terminal .xterm-rows > div")]
        .map((row) => row.textContent.replace(/\u00a0/g, " ").trimEnd()).filter((row) => row);
      new MutationObserver(() => {
        if (/^ended/.test(document.getElementById("status").textContent)) window.rowsAtEnd ??= rows();
      }).observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
      window.digitReport.terminal.paste("9".repeat(1000000) + "\r");
    });
    results.million = await settled(page);
    results.million.at_end = await page.evaluate(() => window.rowsAtEnd);
    results.million.spoken = await page.evaluate(() => document.querySelector("#terminal .live-region").textContent.length);

    // What axe-core finds against WCAG 2.0, 2.1 and 2.2, A and AA, with a report on the screen.
    await load(page, url);
    await page.click("#terminal");
    await typeKeys(page, "407\r");
    await settled(page);
    await page.evaluate(axeSource);
    results.axe = await page.evaluate(async () => {
      const found = await window.axe.run(document, {
        runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa"] },
      });
      return found.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target).join(", ")})`);
    });
    await violations();

    // Forced colours and reduced motion, where the browser can be asked to emulate them.
    if (browserName === "chromium") {
      // puppeteer's own call knows no forced-colors: the protocol's does.
      const protocol = await page.createCDPSession();
      await protocol.send("Emulation.setEmulatedMedia", { features: [{ name: "forced-colors", value: "active" },
        { name: "prefers-reduced-motion", value: "reduce" }] });
      await load(page, url);
      await page.click("#terminal");
      await typeKeys(page, "407\r");
      await settled(page);
      await page.evaluate(() => window.digitReport.terminal.selectLines(1, 2));
      await sleep(200);
      results.forced = await page.evaluate(() => {
        const style = (element) => element && getComputedStyle(element);
        const tree = [...document.querySelectorAll("#terminal .xterm-accessibility-tree *")];
        const cursor = style(document.querySelector("#terminal .xterm-cursor"));
        const selection = style(document.querySelector("#terminal .xterm-selection div"));
        const rowsStyle = style(document.querySelector("#terminal .xterm-rows"));
        const background = style(document.getElementById("terminal")).backgroundColor;
        return {
          forced: matchMedia("(forced-colors: active)").matches,
          tree_painted: tree.filter((e) => getComputedStyle(e).color !== "rgba(0, 0, 0, 0)").length,
          tree_rows: tree.length,
          cursor: cursor && cursor.backgroundColor,
          selection: selection && selection.backgroundColor,
          text: rowsStyle && rowsStyle.color,
          background,
          blinking: document.querySelectorAll("#terminal .xterm-cursor-blink").length,
          blink_option: window.digitReport.terminal.options.cursorBlink,
        };
      });
      if (screenshots) await page.screenshot({ path: path.join(screenshots, `${browserName}-forced-colours.png`) });
      await protocol.send("Emulation.setEmulatedMedia", { features: [] });
      await violations();
    }

    // Each fault of the download, served beside the site: the status says what failed and what
    // to do, Try again has the focus, and the terminal takes none.
    const failed = () => page.evaluate(() => {
      document.querySelector("#terminal textarea")?.focus();
      return { status: document.getElementById("status").textContent,
        retry_focused: document.activeElement && document.activeElement.id === "retry",
        focus_taken: document.getElementById("terminal").contains(document.activeElement) };
    });
    const retryShown = () => statusSays(page, /^The (program|download)|^This site/, 60000);
    results.faults = {};
    for (const fault of ["missing-module", "cut-module", "cut-unsized", "csp", "broken-module"]) {
      await page.goto(new URL(fault + "/", url).href, { waitUntil: "load" });
      await retryShown();
      results.faults[fault] = await failed();
    }
    // A download that stalls, with keys typed meanwhile: they are echoed and kept, and Try
    // again loads the module afresh and runs the program on them.
    await page.evaluateOnNewDocument(() => { window.digitReportStallSeconds = 2; });
    await page.goto(new URL("stalled-module/", url).href, { waitUntil: "load" });
    await page.click("#terminal");
    await typeKeys(page, "407\r");
    await retryShown();
    results.stalled = await failed();
    // Clicked: headless Firefox takes the window's focus away here, so that no key would come.
    await page.click("#retry");
    results.retried_focus = await focused(page);
    await statusSays(page, /waits for one more value/);
    results.retried = await settled(page);
    // Keys typed while the module is on its way are echoed at once, and read once it starts;
    // Run again waits for a run.
    await page.goto(new URL("slow-module/", url).href, { waitUntil: "load" });
    await page.click("#terminal");
    await typeKeys(page, "407\r");
    await sleep(300);
    results.typed_ahead = { ...(await screen(page)),
      again_disabled: await page.evaluate(() => document.getElementById("again").disabled) };
    await statusSays(page, /waits for one more value/);
    results.typed_ahead.then = await settled(page);

    // Narrow windows, as a phone at 200 % text size or a narrow desktop window is: the terminal
    // fits its box with fewer columns, as a terminal window does, and the line shows whole.
    results.narrow = {};
    for (const width of [195, 160]) {
      await page.setViewport({ width, height: 640 });
      await load(page, url);
      await page.click("#terminal");
      await typeKeys(page, "-2147483648");
      await settled(page);
      results.narrow[width] = await page.evaluate(() => {
        const box = document.getElementById("terminal");
        const style = getComputedStyle(box);
        const room = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const drawn = box.querySelector(".xterm-screen").getBoundingClientRect().width;
        // The screen's lines, each wrapped row joined to the one it continues.
        const buffer = window.digitReport.terminal.buffer.active;
        const lines = [];
        for (let y = 0; y < buffer.length; y++) {
          const line = buffer.getLine(y);
          const text = line.translateToString(false);
          if (line.isWrapped && lines.length) lines[lines.length - 1] += text; else lines.push(text);
        }
        return { fits: drawn <= room + 0.5, columns: window.digitReport.terminal.cols,
          lines: lines.map((line) => line.trimEnd()).filter((line) => line) };
      });
      if (screenshots) await page.screenshot({ path: path.join(screenshots, `${browserName}-${width}px.png`) });
    }
    // A phone turned mid-run, then a long paste: the echo keeps whole rows of the new width, as
    // a full echo at that width leaves them.
    await page.setViewport({ width: 1024, height: 800 });
    await load(page, url);
    await page.click("#terminal");
    await page.setViewport({ width: 390, height: 844 });
    await page.waitForFunction(() => window.digitReport.terminal.cols < 60);
    await page.evaluate(() => window.digitReport.terminal.paste("9".repeat(100000) + "\r"));
    await statusSays(page, /^ended/);
    results.turned = { ...await settled(page), columns: await page.evaluate(() => window.digitReport.terminal.cols) };
    await page.setViewport({ width: 1024, height: 800 });

    // On an emulated phone, in Chromium: the row of keys under the terminal, tapped, sends what
    // the keys send, and keeps the focus in the terminal; text inserted with no key arrives.
    if (browserName === "chromium") {
      await page.emulate({ viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
        userAgent: await browser.userAgent() });
      const tap = (key) => page.tap(`#phone-keys [data-key="${key}"]`);
      results.phone = {};
      await load(page, url);
      await page.tap("#terminal");
      results.phone.coarse = await page.evaluate(() => matchMedia("(pointer: coarse)").matches);
      await tap("ctrl-d");
      results.phone.ctrl_d = await settled(page);
      results.phone.focus = await focused(page);
      await load(page, url);
      await page.tap("#terminal");
      await typeKeys(page, "12");
      await tap("tab");
      await typeKeys(page, "34");
      await page.keyboard.press("Enter");
      results.phone.tab = await settled(page);
      await load(page, url);
      await page.tap("#terminal");
      for (const character of "407") await page.keyboard.sendCharacter(character);
      await page.keyboard.press("Enter");
      results.phone.inserted = await settled(page);
      // Out of the Tab order: Escape and Tab go from the terminal to Run again.
      await page.keyboard.press("Escape");
      await page.keyboard.press("Tab");
      results.phone.tab_order = await focused(page);
      // At 320 px, the row fits, each key whole.
      await page.setViewport({ width: 320, height: 640, isMobile: true, hasTouch: true });
      await sleep(200);
      results.phone.fits = await page.evaluate(() => {
        const row = document.getElementById("phone-keys");
        return row.scrollWidth <= row.clientWidth && [...row.children].every((key) =>
          key.getBoundingClientRect().right <= document.documentElement.clientWidth && key.scrollWidth <= key.clientWidth);
      });
      if (screenshots) await page.screenshot({ path: path.join(screenshots, `${browserName}-phone-keys.png`), fullPage: true });
      // At 195 px (320 px at 160 % text size, say), the row wraps, and each label stays whole.
      await page.setViewport({ width: 195, height: 640, isMobile: true, hasTouch: true });
      await sleep(200);
      results.phone.fits_narrow = await page.evaluate(() => [...document.getElementById("phone-keys").children]
        .every((key) => key.getBoundingClientRect().right <= document.documentElement.clientWidth &&
          key.scrollWidth <= key.clientWidth));
      await page.emulate({ viewport: { width: 1024, height: 800 }, userAgent: await browser.userAgent() });
    }

    // On a slow network (400 ms of latency and 500 kbit/s each way, the cache off), in
    // Chromium: 407 and Enter typed 2 s after the start, before the terminal stands, are
    // answered with the report; no status calls the slow load a fault; and a figure of the
    // module's download shows before it ends. Every status line is kept as it changes.
    if (browserName === "chromium") {
      const slow = await page.createCDPSession();
      await slow.send("Network.enable");
      await slow.send("Network.setCacheDisabled", { cacheDisabled: true });
      await slow.send("Network.emulateNetworkConditions", { offline: false, latency: 400,
        downloadThroughput: 62500, uploadThroughput: 62500 });
      const statuses = [];
      const start = Date.now();
      // The load is not waited for: the keys come while it is under way.
      const loading = page.goto(url, { waitUntil: "load", timeout: 90000 }).catch(() => {});
      const record = async () => {
        const said = await page.evaluate(() => document.getElementById("status")?.innerText ?? "").catch(() => "");
        if (said && said !== statuses[statuses.length - 1]) statuses.push(said);
      };
      while (Date.now() - start < 2000) {
        await record();
        await sleep(100);
      }
      await page.waitForSelector("#terminal");
      await page.click("#terminal");
      await typeKeys(page, "407");
      await page.keyboard.press("Enter");
      results.slow_network = { typed_at: Date.now() - start };
      while (!/waits for one more value|^ended/.test(statuses[statuses.length - 1] ?? "") && Date.now() - start < 90000) {
        await record();
        await sleep(100);
      }
      results.slow_network.answered_at = Date.now() - start;
      await loading;
      results.slow_network.statuses = statuses;
      results.slow_network.shown = await settled(page);
      await slow.send("Network.emulateNetworkConditions", { offline: false, latency: 0, downloadThroughput: -1,
        uploadThroughput: -1 });
      await slow.send("Network.setCacheDisabled", { cacheDisabled: false });
      await slow.detach();
    }

    // The terminal's region, as the accessibility tree gives it to a screen reader.
    if (browserName === "chromium") {
      await load(page, url);
      const tree = await page.accessibility.snapshot({ interestingOnly: false });
      const regions = [];
      const walk = (node) => { if (node.role === "region") regions.push(node.name); (node.children || []).forEach(walk); };
      walk(tree);
      results.regions = regions;
    }

    // A script of the page that the site does not have: the page's first script names it.
    await page.goto(new URL("missing-script/", url).href, { waitUntil: "load" });
    await sleep(1500);
    results.missing_script = await page.evaluate(() => document.getElementById("status").innerText);

    // The page whose scripts cannot be found: at first it says that it loads, after a few
    // seconds that it is still loading, and only after a longer time what may be wrong.
    await page.goto(new URL("no-scripts/index.html", url).href, { waitUntil: "load" });
    results.no_scripts_at_once = await page.evaluate(() => document.getElementById("status").innerText);
    results.no_scripts_again_disabled = await page.evaluate(() => document.getElementById("again").disabled);
    await sleep(6000);
    results.no_scripts_slow = await page.evaluate(() => document.getElementById("status").innerText);
    await sleep(15000);
    results.no_scripts = await page.evaluate(() => document.getElementById("status").innerText);
  } finally {
    await browser.close();
    process.stdout.write(JSON.stringify(results));
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
