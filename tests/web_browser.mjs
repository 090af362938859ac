// Types sessions into the web page, key by key, in a real browser, and prints what the
// terminal on the page shows, and what its status line says, after each step, as JSON.
//
// usage: node tests/web_browser.mjs TOOLS URL chromium|firefox SESSIONS.json SCREENSHOTS
//
// TOOLS is the folder of the release tools' node packages (puppeteer-core among them). A
// session is a list of steps; a step is one of {"type": TEXT}, {"press": KEY},
// {"ctrl": LETTER}, {"paste": TEXT} or {"again": true}, which clicks "Run again". The first
// session is also saved as screenshots, at a desktop's width and at a phone's.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import path from "node:path";
import { launch } from "./browsers.mjs";

const [tools, url, browserName, sessionsFile, screenshots] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(tools), "package.json"));
const puppeteer = require("puppeteer-core");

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
    await new Promise((resolve) => setTimeout(resolve, 60));
    const now = JSON.stringify(await screen(page));
    quiet = now === last ? quiet + 1 : 0;
    last = now;
  }
  return JSON.parse(last);
}

async function step(page, action) {
  if ("type" in action) {
    for (const character of action.type) await page.keyboard.type(character);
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

async function main() {
  const sessions = JSON.parse(readFileSync(sessionsFile, "utf8"));
  const browser = await launch(puppeteer, browserName);
  const results = { sessions: [] };
  try {
    const page = await browser.newPage();
    if (url.startsWith("file:")) { // the page opened from a file: only what it says
      await page.goto(url, { waitUntil: "load" });
      await new Promise((resolve) => setTimeout(resolve, 1000));
      results.file = (await screen(page)).status;
      return;
    }
    await page.setViewport({ width: 1024, height: 800 });
    for (const [index, session] of sessions.entries()) {
      await page.goto(url, { waitUntil: "load" });
      await page.waitForFunction(() => document.getElementById("status").textContent === "running");
      await page.click("#terminal");
      const shown = [await settled(page)];
      for (const action of session) {
        await step(page, action);
        shown.push(await settled(page));
      }
      results.sessions.push(shown);
      if (index === 0 && screenshots) {
        await page.screenshot({ path: path.join(screenshots, `${browserName}-desktop.png`) });
        // At a phone's width, a tap on the terminal focuses its input, which takes the keys.
        await page.setViewport({ width: 360, height: 740, hasTouch: true });
        await page.goto(url, { waitUntil: "load" });
        await page.waitForFunction(() => document.getElementById("status").textContent === "running");
        await page.evaluate(() => document.activeElement.blur());
        await page.tap("#terminal");
        for (const character of "407\r") await page.keyboard.type(character);
        const phone = await settled(page);
        if (!phone.rows.join("\n").includes("Summa all number: 11")) {
          throw new Error("at a phone's width, the tapped terminal took no keys: " + JSON.stringify(phone));
        }
        await page.screenshot({ path: path.join(screenshots, `${browserName}-phone.png`), fullPage: true });
        await page.setViewport({ width: 1024, height: 800 });
      }
    }
    // Escape and then Tab leaves the terminal for the next thing on the page.
    await page.click("#terminal");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Tab");
    results.left_to = await page.evaluate(() => document.activeElement.id);
  } finally {
    await browser.close();
    process.stdout.write(JSON.stringify(results));
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
