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

// An empty WebAssembly module, gzipped, in base64.
const emptyModule = zlib.gzipSync(Uint8Array.of(0, 0x61, 0x73, 0x6d, 1, 0, 0, 0), { level: 9 }).toString("base64");
// Once the module the page's head compiled is instantiated: the listing's
// last line written into the element of that id, and the frame that paints
// it noted.
const showLine = (id) => "compiled.then((module) => WebAssembly.instantiate(module, {}))" +
  `.then(() => { document.getElementById("${id}").textContent = "a15:| -0.000";` +
  " requestAnimationFrame(() => { window.lsqfitListingFrame = performance.now(); }); });\n";

function writePage(dir, name, head, tail, size) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, head + "A".repeat(Math.max(0, size - head.length - tail.length)) + tail);
  return file;
}

// The least a page of the same size can do to show the listing: an empty
// module held as the page holds its module (gzipped, in base64, in an element
// at the top) and decompressed and compiled the same way, by a script after
// it, the rest of the bytes a script's string.
function minimalPage(dir, size) {
  const head = "<!doctype html><meta charset=utf-8><title>lsqfit</title>\n" +
    `<script type="application/octet-stream" id="m">${emptyModule}</script>\n<script>\n` +
    "const text = document.getElementById(\"m\").textContent;\n" +
    "const packed = typeof Uint8Array.fromBase64 === \"function\" ? Uint8Array.fromBase64(text)\n" +
    "  : Uint8Array.from(atob(text), (c) => c.charCodeAt(0));\n" +
    "const inflate = new DecompressionStream(\"gzip\");\n" +
    "const writer = inflate.writable.getWriter();\n" +
    "writer.write(packed);\nwriter.close();\n" +
    "const reader = inflate.readable.getReader();\nconst parts = [];\n" +
    "const more = () => reader.read().then(({ done, value }) => done ? parts : (parts.push(value), more()));\n" +
    "const compiled = more().then((p) => {\n" +
    "  const wasm = new Uint8Array(p.reduce((n, q) => n + q.length, 0));\n" +
    "  let at = 0;\n  for (const q of p) { wasm.set(q, at); at += q.length; }\n" +
    "  return WebAssembly.compile(wasm);\n});\n" +
    "</script>\n<pre id=s></pre>\n<script>\nconst pad = \"";
  return writePage(dir, "minimal.html", head, "\";\n" + showLine("s") + "</script>\n", size);
}

// Not a floor, a part of the page: its own HTML and CSS, with its head's
// script decompressing and compiling the empty module instead of the
// program's, and no other script; the listing's line written into its
// screen. The page over this is what its program's start costs.
function chromePage(dir, page) {
  const html = fs.readFileSync(page, "utf8");
  const held = html.match(/(<script type="application\/octet-stream" id="lsqfit-module">)[^<]*(<\/script>)/);
  const body = html.indexOf("<body");
  if (!held || body < 0) throw new Error(`${page} holds no module element and body`);
  const top = html.slice(0, body).replace(held[0], held[1] + emptyModule + held[2]);
  const rest = html.slice(body).replace(/<script>[\s\S]*?<\/script>\n?/g, "").replace("</body>", "");
  const head = top + rest + "<script>\nconst compiled = window.lsqfitModule;\nconst pad = \"";
  return writePage(dir, "chrome.html", head, "\";\n" + showLine("screen") + "</script>\n</body>\n</html>\n",
                   fs.statSync(page).size);
}

// Opens a page, resolving to the time its line or listing was painted.
async function frameOf(browser, file) {
  const page = await browser.newPage();
  await page.goto(pageUrl(file), { waitUntil: "load" });
  await page.waitForFunction(() => window.lsqfitListingFrame !== undefined, { timeout: 10000 });
  const t = await page.evaluate(() => window.lsqfitListingFrame);
  await page.close();
  return t;
}

async function main() {
  const { browser, close } = await launch();
  const open = [], main = [], again = [], typed = [], minimal = [], chrome = [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-floors-"));
  const minimalFile = minimalPage(dir, fs.statSync(pageFile).size);
  const chromeFile = chromePage(dir, pageFile);
  try {
    for (let i = 0; i < rounds; ++i) {
      // The minimal page of the same size and the page's own HTML and CSS,
      // in alternation with the page.
      minimal.push(await frameOf(browser, minimalFile));
      chrome.push(await frameOf(browser, chromeFile));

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
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(`main to the first wait: ${median(main).toFixed(2)} ms (median of ${rounds})`);
  report(`page open to the listing painted (median of ${rounds})`, median(open), "ms", 300);
  console.log(`a minimal page of the same size to its line painted: ${median(minimal).toFixed(2)} ms` +
              ` (median of ${rounds}, in alternation)`);
  report("page open to the listing / the minimal page", median(open) / median(minimal), "x", 1.3);
  console.log(`the page's HTML and CSS alone, the empty module, to the line painted: ${median(chrome).toFixed(2)} ms` +
              ` (median of ${rounds}, in alternation); the page over it ${(median(open) / median(chrome)).toFixed(2)} x`);
  report(`a whole run, keys typed ahead (median of ${rounds})`, median(typed), "ms", 50);
  report(`run again to its end, keys typed ahead (median)`, median(again), "ms", 100);
  process.exit(results.every(Boolean) ? 0 : 1);
}

main().catch((e) => {
  console.error(`page bench: ${e.stack || e}`);
  process.exit(1);
});
