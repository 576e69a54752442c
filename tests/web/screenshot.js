// The page as headless Chromium shows it at a wait, as a PNG:
//   node screenshot.js PAGE.html OUT.png [WAIT]   (WAIT 3, the curve, unless given)
"use strict";

const { launch, pageUrl, waitFor } = require("./browser");

async function main() {
  const [pageFile, out, wait = "3"] = process.argv.slice(2);
  if (!pageFile || !out) throw new Error("usage: node screenshot.js PAGE.html OUT.png [WAIT]");
  const { browser, close } = await launch();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 1000 });
    await page.goto(pageUrl(pageFile), { waitUntil: "load" });
    for (let n = 1; n < Number(wait); ++n) {
      await waitFor(page, n);
      await page.keyboard.press("Space");
    }
    await waitFor(page, Number(wait));
    await page.screenshot({ path: out, fullPage: true });
  } finally {
    await close();
  }
}

main().catch((e) => {
  console.error(`screenshot: ${e.message}`);
  process.exit(1);
});
