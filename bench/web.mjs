// Loads the web page again and again in a browser and reports, as JSON, the median time from
// the start of the load to the prompt on the terminal, and from Enter to the report written;
// then, once each, the time from a pasted million digits and Enter to their report, and from
// an Enter on a blank line of a million blanks to its echo; for a paste of ten million digits,
// the time to its report, the longest gap between the beats of a page timer meanwhile, and the
// memory (PSS) of the page's renderer processes: idle, at the most, and after Run again; and
// in Chromium, which can throttle its network, the time to the prompt on "Slow 3G", and on a
// network of 400 ms and 500 kbit/s the time to the prompt and from when a typed key is kept.
//
// usage: node bench/web.mjs TOOLS URL chromium|firefox RUNS [COMPRESSED-URL]
//   COMPRESSED-URL  the same site served compressed, for the slow network's figures again
import { createRequire } from "node:module";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { launch } from "../tests/browsers.mjs";

const [tools, url, browserName, runs, compressedUrl] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(tools), "package.json"));
const puppeteer = require("puppeteer-core");
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => Number(value.toFixed(1));

// How long the keys or the paste took, from the moment the terminal passed them on to the
// moment it had written all that they brought.
async function answer(page, act) {
  await page.evaluate(() => performance.clearMeasures("digit-report:answer"));
  await act();
  await page.waitForFunction(() => performance.getEntriesByName("digit-report:answer").length, { timeout: 60000 });
  return page.evaluate(() => performance.getEntriesByName("digit-report:answer")[0].duration);
}

async function prompted(page, address = url) {
  await page.goto(address, { waitUntil: "load", timeout: 120000 });
  await page.waitForFunction(() => performance.getEntriesByName("digit-report:prompt").length, { timeout: 120000 });
  return page.evaluate(() => performance.getEntriesByName("digit-report:prompt")[0].startTime);
}

const paste = (page, text) => page.evaluate((pasted) => window.digitReport.terminal.paste(pasted), text);

// The processes that draw pages, below the browser's own: Chromium's renderers, Firefox's
// content processes for tabs; and their proportional share of memory, in MB.
function renderers(browserProcess) {
  const parents = new Map();
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parents.set(pid, stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch { /* ended meanwhile */ }
  }
  const below = new Set([String(browserProcess.pid)]);
  for (let grown = true; grown;) {
    grown = false;
    for (const [pid, parent] of parents) {
      if (below.has(parent) && !below.has(pid)) grown = below.add(pid);
    }
  }
  return [...below].filter((pid) => {
    try {
      return /--type=renderer|-contentproc.*\btab\b/.test(readFileSync(`/proc/${pid}/cmdline`, "utf8").replace(/\0/g, " "));
    } catch {
      return false;
    }
  });
}
function pss(browserProcess) {
  let kB = 0;
  for (const pid of renderers(browserProcess)) {
    try {
      kB += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
    } catch { /* ended meanwhile */ }
  }
  return Math.round(kB / 1024);
}

// Ten million digits pasted: the time to the report, the longest gap of a timer that beats
// every 10 ms, and the renderers' memory while it runs, sampled from here.
async function tenMillion(page, browserProcess) {
  await prompted(page);
  await page.click("#terminal");
  await page.evaluate(() => {
    window.gap = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.gap = Math.max(window.gap, now - last);
      last = now;
    }, 10);
  });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const idle = pss(browserProcess);
  let peak = idle;
  const sampler = setInterval(() => { peak = Math.max(peak, pss(browserProcess)); }, 100);
  const took = await answer(page, () => page.evaluate(() => {
    window.gap = 0;
    window.digitReport.terminal.paste("9".repeat(10000000) + "\r");
  }));
  await new Promise((resolve) => setTimeout(resolve, 500));
  clearInterval(sampler);
  const gap = await page.evaluate(() => window.gap);
  await page.click("#again");
  await page.waitForFunction(() => document.getElementById("status").textContent === "running");
  await new Promise((resolve) => setTimeout(resolve, 3000));
  return { report_ms: ms(took), longest_gap_ms: ms(gap), idle_mb: idle, peak_mb: peak, after_again_mb: pss(browserProcess) };
}

const browser = await launch(puppeteer, browserName);
const prompt = [];
const report = [];
const result = { browser: browserName, runs: Number(runs) };
try {
  const page = await browser.newPage();
  for (let run = 0; run < Number(runs); run++) {
    prompt.push(await prompted(page));
    await page.click("#terminal");
    await page.keyboard.type("1234567890");
    report.push(await answer(page, () => page.keyboard.press("Enter")));
  }
  result.prompt_ms = ms(median(prompt));
  result.report_ms = ms(median(report));
  await prompted(page);
  result.paste_million_digits_ms = ms(await answer(page, () => paste(page, "9".repeat(1000000) + "\r")));
  result.ten_million_digits = await tenMillion(page, browser.process());
  await prompted(page);
  await page.click("#terminal");
  await answer(page, () => paste(page, " ".repeat(1000000) + "\r"));
  result.enter_on_long_line_ms = ms(await answer(page, () => page.keyboard.press("Enter")));
  if (browserName === "chromium") {
    await page.emulateNetworkConditions(puppeteer.PredefinedNetworkConditions["Slow 3G"]);
    await page.setCacheEnabled(false);
    result.slow_3g_prompt_ms = ms(await prompted(page));
    // A slow mobile network, 400 ms of latency and 500 kbit/s each way, served uncompressed as
    // python3's http.server serves it: the time to the prompt, the time from which a key typed
    // in the terminal's box is kept (the page's field, once the HTML is parsed), and the time
    // from which its echo is drawn (boot.js, once engine.js has come).
    await page.emulateNetworkConditions({ download: 62500, upload: 62500, latency: 400 });
    for (const [served, address] of [["uncompressed", url], ["compressed", compressedUrl]]) {
      if (!address) continue;
      const prompt = await prompted(page, address);
      const kept = await page.evaluate(() => ({
        field: performance.getEntriesByType("navigation")[0].domInteractive,
        echo: performance.getEntriesByName("digit-report:echo")[0]?.startTime ?? null,
      }));
      result[`slow_500kbit_${served}`] = { prompt_ms: ms(prompt), key_kept_ms: ms(kept.field),
        echo_ms: kept.echo === null ? null : ms(kept.echo) };
    }
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
