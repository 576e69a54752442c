// How the page holds and starts its module: gzipped in base64 in an element
// of its own, decompressed to the build's wasm file byte for byte (by node's
// zlib and by the browser), compiled once a page load while the page is
// still being parsed, a fresh instance each run; and the messages when the
// browser cannot decompress it or the page's copy is damaged.
//   node module_test.js PAGE.html PAGE.wasm [PAGE.html PAGE.wasm]...
// The first page is the program's; each page is checked against its wasm.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { pageUrl, runCases, waitFor } = require("./browser");

const args = process.argv.slice(2);
if (args.length < 2 || args.length % 2 !== 0) {
  console.error("usage: node module_test.js PAGE.html PAGE.wasm [PAGE.html PAGE.wasm]...");
  process.exit(2);
}
const pairs = [];
for (let i = 0; i < args.length; i += 2) pairs.push({ page: args[i], wasm: args[i + 1] });
const pageFile = pairs[0].page;

const held = /<script type="application\/octet-stream" id="lsqfit-module">([^<]*)<\/script>/;

// Runs before the page's scripts: notes each decompression started, each
// compilation with the bytes it was given, and each instantiation.
function watchModule() {
  const seen = { inflations: [], compiled: [], instances: [] };
  window.lsqfitSeen = seen;
  const Inflate = window.DecompressionStream;
  if (Inflate) {
    window.DecompressionStream = function (format) {
      seen.inflations.push({ format, bodyParsed: document.getElementById("stage") !== null });
      return new Inflate(format);
    };
  }
  const { compile, compileStreaming, instantiate } = WebAssembly;
  const modules = [];
  WebAssembly.compile = function (bytes) {
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let s = "";
    for (let i = 0; i < view.length; i += 0x8000) s += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
    seen.compiled.push(btoa(s));
    return compile.call(this, bytes).then((m) => { modules.push(m); return m; });
  };
  WebAssembly.compileStreaming = function (source) {
    seen.compiled.push("streamed");
    return compileStreaming.call(this, source).then((m) => { modules.push(m); return m; });
  };
  WebAssembly.instantiate = function (what, imports) {
    return instantiate.call(this, what, imports).then((result) => {
      const instance = result instanceof WebAssembly.Instance ? result : result.instance;
      if (instance) seen.instances.push(modules.indexOf(what));
      return result;
    });
  };
}

async function open(browser, file, setup = async () => {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  await setup(page);
  await page.goto(pageUrl(file), { waitUntil: "load", timeout: 30000 });
  return { page, problems };
}

async function runToEnd(page) {
  for (let n = 1; n <= 4; ++n) {
    await waitFor(page, n);
    await page.keyboard.press("Space");
  }
  await waitFor(page, null);
  return page.evaluate(() => document.body.dataset.status);
}

// What the browser was given to compile, against the build's wasm file.
function unlikeTheBuild(compiled) {
  const built = fs.readFileSync(pairs[0].wasm);
  const given = compiled === "streamed" ? null : Buffer.from(compiled, "base64");
  return given && given.equals(built) ? []
    : [`the browser compiled ${given ? given.length + " bytes unlike the build's wasm" : "a stream"}`];
}

const cases = [
  ["each page holds its module gzipped, once, and it inflates to the build's wasm", async () => {
    const problems = [];
    for (const { page, wasm } of pairs) {
      const text = fs.readFileSync(page, "latin1");
      const found = text.match(held);
      if (!found) { problems.push(`${page} has no module element`); continue; }
      const inflated = zlib.gunzipSync(Buffer.from(found[1], "base64"));
      const built = fs.readFileSync(wasm);
      if (!inflated.equals(built))
        problems.push(`${page}: the module inflates to ${inflated.length} bytes unlike ${wasm}'s ${built.length}`);
      // "\0asm" in base64 at any of its three alignments: a plain copy too.
      const plain = ["AGFzb", "Bhc2", "AYXNt"].filter((s) => text.replace(found[0], "").includes(s));
      if (plain.length) problems.push(`${page} holds a plain copy of a module as well (${plain.join(", ")})`);
    }
    return problems;
  }],
  ["the browser inflates the module to the build's wasm, compiled once while parsing, a fresh instance a run", async (browser) => {
    const { page, problems } = await open(browser, pageFile, (p) => p.evaluateOnNewDocument(watchModule));
    if ((await runToEnd(page)) !== "0") problems.push("the first run did not end with status 0");
    await page.waitForFunction(() => {
      const b = document.querySelector("#status button");
      return b && !b.disabled;
    }, { timeout: 5000 });
    await page.click("#status button");
    if ((await runToEnd(page)) !== "0") problems.push("the run again did not end with status 0");
    const seen = await page.evaluate(() => window.lsqfitSeen);
    if (seen.inflations.length !== 1 || seen.inflations[0].format !== "gzip")
      problems.push(`the page started ${seen.inflations.length} decompressions (${JSON.stringify(seen.inflations)})`);
    else if (seen.inflations[0].bodyParsed)
      problems.push("the decompression started only once the stage had been parsed");
    if (seen.compiled.length !== 1) problems.push(`the module was compiled ${seen.compiled.length} times in two runs`);
    else problems.push(...unlikeTheBuild(seen.compiled[0]));
    // Each run an instance of the one module compiled (its index among them).
    if (JSON.stringify(seen.instances) !== "[0,0]")
      problems.push(`two runs made instances of the modules compiled ${JSON.stringify(seen.instances)}`);
    return problems;
  }],
  ["without Uint8Array.fromBase64 the module decoded by atob is the build's wasm too", async (browser) => {
    const { page, problems } = await open(browser, pageFile, async (p) => {
      await p.evaluateOnNewDocument(() => { delete Uint8Array.fromBase64; });
      await p.evaluateOnNewDocument(watchModule);
    });
    await waitFor(page, 1);
    const seen = await page.evaluate(() => window.lsqfitSeen);
    if (seen.compiled.length !== 1) problems.push(`the module was compiled ${seen.compiled.length} times`);
    else problems.push(...unlikeTheBuild(seen.compiled[0]));
    return problems;
  }],
  ["without DecompressionStream the page says so, and keeps nothing", async (browser) => {
    const { page, problems } = await open(browser, pageFile,
      (p) => p.evaluateOnNewDocument(() => { delete window.DecompressionStream; }));
    await waitFor(page, null);
    const said = await page.$eval("#status", (e) => e.textContent);
    if (!/cannot decompress the program/.test(said) || !/newer browser/.test(said))
      problems.push(`without DecompressionStream the status says ${JSON.stringify(said)}`);
    await page.click("#get-text");
    await page.waitForFunction(() => document.getElementById("kept").textContent !== "", { timeout: 5000 });
    const kept = await page.$eval("#kept", (e) => e.textContent);
    if (!/could not be kept: this browser cannot decompress/.test(kept)) problems.push(`keeping the text says ${JSON.stringify(kept)}`);
    return problems;
  }],
  ["a damaged copy of the module: the page says it could not start the program", async (browser) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-damaged-"));
    try {
      const text = fs.readFileSync(pageFile, "latin1");
      const found = text.match(held);
      // One base64 digit changed in the middle of the deflated data.
      const at = found.index + found[0].indexOf(">") + 1 + Math.floor(found[1].length / 2);
      const damaged = text.slice(0, at) + (text[at] === "A" ? "B" : "A") + text.slice(at + 1);
      const file = path.join(dir, "damaged.html");
      fs.writeFileSync(file, damaged, "latin1");
      const { page, problems } = await open(browser, file);
      await waitFor(page, null);
      const said = await page.$eval("#status", (e) => e.textContent);
      if (!/could not start the program/.test(said)) problems.push(`with a damaged module the status says ${JSON.stringify(said)}`);
      if ((await page.evaluate(() => document.body.dataset.status)) !== "unknown")
        problems.push("the damaged page's run has a status");
      return problems;
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }],
];

runCases("module test", cases, 60);
