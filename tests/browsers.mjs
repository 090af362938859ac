// The browsers that the web page is tested and measured in: Debian's Chromium and Firefox ESR,
// driven by puppeteer-core, which downloads no browser of its own.
export const BROWSERS = {
  chromium: {
    browser: "chrome",
    executablePath: "/usr/lib/chromium/chromium",
    // Chromium's sandbox refuses to start as root.
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  },
  firefox: { browser: "firefox", executablePath: "/usr/lib/firefox-esr/firefox-esr" },
};

export function launch(puppeteer, name) {
  return puppeteer.launch({ headless: true, ...BROWSERS[name] });
}
