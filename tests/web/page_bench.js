// Timings of the page in headless Chromium, each against its bound:
//   node page_bench.js PAGE.html
// The page marks (performance.mark) the start of main, each wait and the end.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { launch, pageUrl, waitFor } = require("./browser");

const pageFile = process.argv[2];
if (!pageFile) {
  console.error("usage: node page_bench.js PAGE.html");
  process.exit(2);
}
const rounds = 20;
const results = [];

function report(name, value, unit, bound) {
  const ok = value <= bound;
  results.push(ok);
  console.log(`${name.padEnd(46)} ${value.toFixed(2).padStart(9)} ${unit.padEnd(4)} (bound ${bound} ${unit}) ${ok ? "ok" : "OVER"}`);
}

function median(values) {
  const v = values.slice().sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

// The frame that paints the first wait's screen, before the page's scripts run.
function watchFirstWait() {
  new MutationObserver((_, observer) => {
    if (document.body && document.body.dataset.wait === "1") {
      observer.disconnect();
      requestAnimationFrame(() => { window.lsqfitListingFrame = performance.now(); });
    }
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-wait"] });
}

const lastMark = (name) => performance.getEntriesByName(name).at(-1).startTime;

// The least a page of the same size can do to show the listing: an empty
// WebAssembly module held as the page holds its module (gzipped, in base64,
// in an element at the top) and decompressed and compiled the same way from
// a script after it, the rest of the bytes a script's string; once the
// module is instantiated, the listing's last line written and the frame that
// paints it noted.
function minimalPage(size) {
  const empty = zlib.gzipSync(Uint8Array.of(0, 0x61, 0x73, 0x6d, 1, 0, 0, 0), { level: 9 }).toString("base64");
  const head = "<!doctype html><meta charset=utf-8><title>lsqfit</title>\n" +
    `<script type="application/octet-stream" id="m">${empty}</script>\n<script>\n` +
    "const text = document.getElementById(\"m\").textContent;\n" +
    "const packed = typeof Uint8Array.fromBase64 === \"function\" ? Uint8Array.fromBase64(text)\n" +
    "  : Uint8Array.from(atob(text), (c) => c.charCodeAt(0));\n" +
    "const inflate = new DecompressionStream(\"gzip\");\n" +
    "const writer = inflate.writable.getWriter();\n" +
    "writer.write(packed);\nwriter.close();\n" +
    "const compiled = new Response(inflate.readable).arrayBuffer().then((bytes) => WebAssembly.compile(bytes));\n" +
    "</script>\n<pre id=s></pre>\n<script>\nconst pad = \"";
  const tail = "\";\ncompiled.then((module) => WebAssembly.instantiate(module, {}))" +
    ".then(() => { document.getElementById(\"s\").textContent = \"a15:| -0.000\";" +
    " requestAnimationFrame(() => { window.lsqfitListingFrame = performance.now(); }); });\n</script>\n";
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-minimal-")), "minimal.html");
  fs.writeFileSync(file, head + "A".repeat(Math.max(0, size - head.length - tail.length)) + tail);
  return file;
}

async function main() {
  const { browser, close } = await launch();
  const open = [], main = [], again = [], typed = [], minimal = [];
  const minimalFile = minimalPage(fs.statSync(pageFile).size);
  try {
    for (let i = 0; i < rounds; ++i) {
      // The minimal page of the same size, in alternation with the page.
      const other = await browser.newPage();
      await other.goto(pageUrl(minimalFile), { waitUntil: "load" });
      await other.waitForFunction(() => window.lsqfitListingFrame !== undefined, { timeout: 10000 });
      minimal.push(await other.evaluate(() => window.lsqfitListingFrame));
      await other.close();

      const page = await browser.newPage();
      await page.evaluateOnNewDocument(watchFirstWait);
      await page.goto(pageUrl(pageFile), { waitUntil: "load" });
      await waitFor(page, 1);
      await page.waitForFunction(() => window.lsqfitListingFrame !== undefined, { timeout: 10000 });
      const t = await page.evaluate((f) => ({
        frame: window.lsqfitListingFrame,
        main: eval(f)("lsqfit-main"),
        wait: eval(f)("lsqfit-wait-1"),
      }), lastMark.toString());
      open.push(t.frame);
      main.push(t.wait - t.main);

      for (let k = 0; k < 4; ++k) await page.keyboard.press("Space");
      await waitFor(page, null);
      // Run again with the four keys typed at once: a fresh program, the
      // whole run without a pause. Its button takes a click once it is
      // enabled, a moment after the end.
      await page.waitForFunction(() => {
        const b = document.querySelector("#status button");
        return b && !b.disabled;
      }, { timeout: 5000 });
      const run = await page.evaluate((f) => new Promise((resolve) => {
        const start = performance.now();
        document.querySelector("#status button").click();
        for (let k = 0; k < 4; ++k)
          document.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true }));
        const poll = () => {
          if (document.body.dataset.status === undefined) return setTimeout(poll, 1);
          resolve({ start, main: eval(f)("lsqfit-main"), end: eval(f)("lsqfit-end"), status: document.body.dataset.status });
        };
        poll();
      }), lastMark.toString());
      if (run.status !== "0") throw new Error(`the run with keys typed ahead ended with ${run.status}`);
      again.push(run.end - run.start);
      typed.push(run.end - run.main);
      await page.close();
    }
  } finally {
    await close();
    fs.rmSync(path.dirname(minimalFile), { recursive: true, force: true });
  }
  console.log(`main to the first wait: ${median(main).toFixed(2)} ms (median of ${rounds})`);
  report(`page open to the listing painted (median of ${rounds})`, median(open), "ms", 300);
  console.log(`a minimal page of the same size to its line painted: ${median(minimal).toFixed(2)} ms` +
              ` (median of ${rounds}, in alternation)`);
  report("page open to the listing / the minimal page", median(open) / median(minimal), "x", 1.3);
  report(`a whole run, keys typed ahead (median of ${rounds})`, median(typed), "ms", 50);
  report(`run again to its end, keys typed ahead (median)`, median(again), "ms", 100);
  process.exit(results.every(Boolean) ? 0 : 1);
}

main().catch((e) => {
  console.error(`page bench: ${e.stack || e}`);
  process.exit(1);
});
