// Loads the web page again and again in a browser and reports, as JSON, the median time from
// the start of the load to the prompt on the terminal, and from Enter to the report written.
//
// usage: node bench/web.mjs TOOLS URL chromium|firefox RUNS
import { createRequire } from "node:module";
import path from "node:path";
import { launch } from "../tests/browsers.mjs";

const [tools, url, browserName, runs] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(tools), "package.json"));
const puppeteer = require("puppeteer-core");
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await launch(puppeteer, browserName);
const prompt = [];
const answer = [];
try {
  const page = await browser.newPage();
  for (let run = 0; run < Number(runs); run++) {
    await page.goto(url, { waitUntil: "load" });
    await page.waitForFunction(() => performance.getEntriesByName("digit-report:prompt").length);
    prompt.push(await page.evaluate(() => performance.getEntriesByName("digit-report:prompt")[0].startTime));
    await page.click("#terminal");
    await page.keyboard.type("1234567890");
    await page.evaluate(() => performance.clearMeasures("digit-report:answer"));
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => performance.getEntriesByName("digit-report:answer").length);
    answer.push(await page.evaluate(() => performance.getEntriesByName("digit-report:answer")[0].duration));
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify({ browser: browserName, runs: Number(runs),
  prompt_ms: Number(median(prompt).toFixed(1)), report_ms: Number(median(answer).toFixed(1)) }));
