// Loads the web page again and again in a browser and reports, as JSON, the median time from
// the start of the load to the prompt on the terminal, and from Enter to the report written;
// then, once each, the time from a pasted million digits and Enter to their report, and from
// an Enter on a blank line of a million blanks to its echo; and in Chromium, which can throttle
// its network, the time to the prompt on "Slow 3G".
//
// usage: node bench/web.mjs TOOLS URL chromium|firefox RUNS
import { createRequire } from "node:module";
import path from "node:path";
import { launch } from "../tests/browsers.mjs";

const [tools, url, browserName, runs] = process.argv.slice(2);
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

async function prompted(page) {
  await page.goto(url, { waitUntil: "load", timeout: 120000 });
  await page.waitForFunction(() => performance.getEntriesByName("digit-report:prompt").length, { timeout: 120000 });
  return page.evaluate(() => performance.getEntriesByName("digit-report:prompt")[0].startTime);
}

const paste = (page, text) => page.evaluate((pasted) => window.digitReport.terminal.paste(pasted), text);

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
  await prompted(page);
  await page.click("#terminal");
  await answer(page, () => paste(page, " ".repeat(1000000) + "\r"));
  result.enter_on_long_line_ms = ms(await answer(page, () => page.keyboard.press("Enter")));
  if (browserName === "chromium") {
    await page.emulateNetworkConditions(puppeteer.PredefinedNetworkConditions["Slow 3G"]);
    await page.setCacheEnabled(false);
    result.slow_3g_prompt_ms = ms(await prompted(page));
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
