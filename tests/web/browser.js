// Debian's Chromium, headless, for the page's test, its timings and its
// screenshot: a fresh profile each time, nothing fetched, nothing kept.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { pathToFileURL } = require("url");
const puppeteer = require("puppeteer-core");

const chromium = process.env.LSQFIT_CHROMIUM || "/usr/bin/chromium";

async function launch() {
  if (!fs.existsSync(chromium)) throw new Error(`no browser at ${chromium} (Debian's chromium package)`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
  ];
  // Chromium refuses to start its sandbox as root; nobody else goes without it.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, args, protocolTimeout: 60000,
    defaultViewport: { width: 1280, height: 1000 },
  });
  const close = async () => {
    await browser.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

function pageUrl(file) { return pathToFileURL(path.resolve(file)).href; }

// Resolves once the run waits for its Nth key, or has ended when n is null.
async function waitFor(page, n, timeout = 15000) {
  const want = n === null ? null : String(n);
  try {
    await page.waitForFunction(
      (w) => (w === null ? document.body.dataset.status !== undefined : document.body.dataset.wait === w),
      { timeout, polling: 5 }, want);
  } catch (e) {
    const now = await page.evaluate(() => ({ wait: document.body.dataset.wait, status: document.body.dataset.status }));
    throw new Error(`${n === null ? "the end of the run" : "wait " + n} did not come within ${timeout} ms ` +
                    `(wait "${now.wait}", status ${now.status})`);
  }
}

module.exports = { launch, pageUrl, waitFor };
