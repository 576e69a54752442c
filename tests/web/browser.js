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

// Runs each [name, run] case in one browser, each within seconds: run(browser)
// resolves to the problems it saw. Prints PASS or FAIL a case and the tally,
// and ends the process with 0 when every case passed.
async function runCases(what, cases, seconds) {
  try {
    const { browser, close } = await launch();
    let passed = 0, failed = 0;
    try {
      for (const [name, run] of cases) {
        try {
          const problems = await Promise.race([
            run(browser),
            new Promise((_, reject) =>
              setTimeout(() => reject(new Error(`the case took more than ${seconds} s`)), seconds * 1000)),
          ]);
          if (problems.length) throw new Error(problems.join("; "));
          console.log(`PASS ${name}`);
          ++passed;
        } catch (e) {
          console.log(`FAIL ${name}: ${e.message}`);
          ++failed;
        }
      }
    } finally {
      await close();
    }
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed === 0 ? 0 : 1);
  } catch (e) {
    console.error(`${what}: ${e.stack || e}`);
    process.exit(1);
  }
}

module.exports = { launch, pageUrl, runCases, waitFor };
