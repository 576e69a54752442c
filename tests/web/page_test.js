// The page in headless Chromium, opened from file://, against the native
// build's own run on the scripted backend (the transcript program's
// --screens): the text at each wait, the canvas at the graphics waits, the
// exit status; and the keys: extended keys, clicks and taps, Ctrl-C. The
// fault page (tests/web/fault_page.cpp) stops on purpose.
//   node page_test.js PAGE.html TRANSCRIPT-PROGRAM FAULT-PAGE.html
"use strict";

const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { launch, pageUrl, waitFor } = require("./browser");

const [pageFile, transcript, faultPageFile] = process.argv.slice(2);
if (!pageFile || !transcript || !faultPageFile) {
  console.error("usage: node page_test.js PAGE.html TRANSCRIPT-PROGRAM FAULT-PAGE.html");
  process.exit(2);
}

// The native run: the screen at every wait, and the framebuffer at those
// where the graphics screen is shown.
function nativeScreens() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-screens-"));
  try {
    execFileSync(transcript, ["--screens", dir], { stdio: ["ignore", "ignore", "inherit"] });
    const waits = [];
    for (let n = 1; fs.existsSync(path.join(dir, `wait-${n}.txt`)); ++n) {
      const ppm = path.join(dir, `wait-${n}.ppm`);
      waits[n] = {
        rows: fs.readFileSync(path.join(dir, `wait-${n}.txt`), "utf8").split("\n"),
        pixels: fs.existsSync(ppm) ? readPpm(ppm) : null,
      };
    }
    return waits;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function readPpm(file) {
  const data = fs.readFileSync(file);
  const header = data.subarray(0, 20).toString("latin1").match(/^P6\n(\d+) (\d+)\n255\n/);
  if (!header) throw new Error(`${file} is not a binary PPM`);
  return { width: Number(header[1]), height: Number(header[2]), rgb: data.subarray(header[0].length) };
}

const native = nativeScreens();
if (native.length !== 5) throw new Error(`the native run has ${native.length - 1} waits, not 4`);

// The screen's rows as shown, without trailing blanks, as the native rows are.
async function screenRows(page) {
  const text = await page.$eval("#screen", (e) => e.textContent);
  const rows = text.split("\n").map((r) => r.replace(/ +$/, ""));
  while (rows.length < 25) rows.push("");
  return rows;
}

async function expectText(page, n, want = native[n].rows, source = "the native run") {
  const rows = await screenRows(page);
  if (rows.length !== want.length) throw new Error(`wait ${n}: ${rows.length} rows, the native run ${want.length}`);
  for (let r = 0; r < want.length; ++r)
    if (rows[r] !== want[r])
      throw new Error(`wait ${n}, row ${r + 1}: the page shows ${JSON.stringify(rows[r])}, ` +
                      `${source} ${JSON.stringify(want[r])}`);
}

async function shown(page) {
  return page.evaluate(() => ({
    screen: !document.getElementById("screen").hidden,
    plot: !document.getElementById("plot").hidden,
  }));
}

async function expectCanvas(page, n) {
  const want = native[n].pixels;
  const got = await page.evaluate(() => {
    const c = document.getElementById("plot");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height);
    let s = "";
    for (let i = 0; i < d.data.length; ++i) s += String.fromCharCode(d.data[i]);
    return { width: c.width, height: c.height, rgba: btoa(s) };
  });
  if (got.width !== want.width || got.height !== want.height)
    throw new Error(`wait ${n}: the canvas is ${got.width} x ${got.height}, the framebuffer ${want.width} x ${want.height}`);
  const rgba = Buffer.from(got.rgba, "base64");
  for (let i = 0; i < want.width * want.height; ++i) {
    const [r, g, b, a] = rgba.subarray(4 * i, 4 * i + 4);
    const [wr, wg, wb] = want.rgb.subarray(3 * i, 3 * i + 3);
    if (r !== wr || g !== wg || b !== wb || a !== 255) {
      const hex = (...c) => c.map((v) => v.toString(16).padStart(2, "0")).join("");
      throw new Error(`wait ${n}: pixel (${i % want.width}, ${Math.floor(i / want.width)}) is #${hex(r, g, b)} ` +
                      `alpha ${a}, the native framebuffer's #${hex(wr, wg, wb)}`);
    }
  }
}

// Each wait as the native run shows it: the text screen, or the canvas.
async function expectWait(page, n) {
  await waitFor(page, n);
  await expectText(page, n);
  const s = await shown(page);
  const graphics = native[n].pixels !== null;
  if (s.plot !== graphics || s.screen === graphics)
    throw new Error(`wait ${n}: the ${graphics ? "canvas" : "text screen"} should be shown alone ` +
                    `(text screen ${s.screen ? "shown" : "hidden"}, canvas ${s.plot ? "shown" : "hidden"})`);
  if (graphics) await expectCanvas(page, n);
}

async function expectEnd(page, status) {
  await waitFor(page, null);
  const got = await page.evaluate(() => document.body.dataset.status);
  if (got !== String(status)) throw new Error(`the run ended with status ${got}, not ${status}`);
  const ended = await page.$eval("#status", (e) => e.textContent);
  if (!ended.includes(`The run ended with status ${status}.`) || !ended.includes("Run again"))
    throw new Error(`the page does not say the run has ended: ${JSON.stringify(ended)}`);
  if ((await page.evaluate(() => document.body.dataset.wait)) !== "") throw new Error("data-wait is set after the end");
}

async function openPage(browser, file = pageFile) {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  // One file: nothing but the page itself and what it holds (data: URLs).
  page.on("request", (r) => {
    if (r.url() !== pageUrl(file) && !r.url().startsWith("data:")) problems.push(`the page asked for ${r.url()}`);
  });
  await page.goto(pageUrl(file), { waitUntil: "load", timeout: 30000 });
  const protocol = await page.evaluate(() => location.protocol);
  if (protocol !== "file:") throw new Error(`the page was opened as ${protocol}, not from a file`);
  return { page, problems };
}

// The 25 rows of a screen with these lines at its top.
function screenOf(lines) {
  const rows = lines.slice();
  while (rows.length < 25) rows.push("");
  return rows;
}

// A key by its name, or as a layout other than the US one sends it.
async function press(page, key) {
  if (typeof key === "string") return page.keyboard.press(key);
  const cdp = await page.createCDPSession();
  for (const type of ["keyDown", "keyUp"])
    await cdp.send("Input.dispatchKeyEvent", { type, key: key.key, code: key.code, text: key.text });
  await cdp.detach();
}

const cases = [
  ["a whole run shows the native text and pixels, ends with 0, and runs again", async (browser) => {
    const { page, problems } = await openPage(browser);
    const keys = ["Space", "Enter", "KeyX", "Escape"];
    for (let n = 1; n <= 4; ++n) {
      await expectWait(page, n);
      await page.keyboard.press(keys[n - 1]);
    }
    await expectEnd(page, 0);
    await expectText(page, 4);
    await page.waitForSelector("#status button:not([disabled])", { timeout: 5000 });
    await page.click("#status button");
    await expectWait(page, 1);
    await press(page, { key: "ж", code: "Semicolon", text: "ж" });  // a Cyrillic letter is one key
    await expectWait(page, 2);
    return problems;
  }],
  ["an extended key satisfies two waits", async (browser) => {
    const { page, problems } = await openPage(browser);
    await expectWait(page, 1);
    await page.keyboard.press("ArrowUp");
    await expectWait(page, 3);  // wait 2 took the scan code
    await page.keyboard.press("End");
    await expectEnd(page, 0);
    await expectText(page, 4);
    return problems;
  }],
  ["a click or a tap anywhere is one key", async (browser) => {
    const { page, problems } = await openPage(browser);
    await page.setViewport({ width: 1280, height: 1000, hasTouch: true });
    await expectWait(page, 1);
    await page.mouse.click(5, 5);
    await expectWait(page, 2);
    const box = await (await page.$("#plot")).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await expectWait(page, 3);
    await page.click("footer p");  // the title folds the header instead
    await expectWait(page, 4);
    return problems;
  }],
  ["Ctrl-C in the graphics stage ends the run with ^C and 255", async (browser) => {
    const { page, problems } = await openPage(browser);
    await expectWait(page, 1);
    await page.keyboard.press("Space");
    await expectWait(page, 2);
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyC");
    await page.keyboard.up("Control");
    await expectEnd(page, 255);
    const s = await shown(page);
    if (!s.screen || s.plot) throw new Error("the text screen is not back after Ctrl-C");
    // The text screen as at wait 2, with "^C" on the line the cursor was on.
    const rows = await screenRows(page);
    const at = rows.indexOf("^C");
    if (at < 0) throw new Error(`no "^C" line on the screen: ${JSON.stringify(rows)}`);
    const want = native[2].rows.slice();
    if (want[at] !== "") throw new Error(`"^C" is on row ${at + 1}, which the native run has as ${JSON.stringify(want[at])}`);
    want[at] = "^C";
    await expectText(page, "after Ctrl-C", want);
    return problems;
  }],
  ["the run-time error stop with the graphics screen up writes its line on the text screen", async (browser) => {
    const { page, problems } = await openPage(browser, faultPageFile);
    await waitFor(page, 1);
    await page.keyboard.press("Space");
    await waitFor(page, 2);
    if (!(await shown(page)).plot) throw new Error("the fault page shows no graphics screen at its second wait");
    await page.keyboard.press("Space");
    await expectEnd(page, 207);
    const s = await shown(page);
    if (!s.screen || s.plot) throw new Error("the text screen is not back after the error stop");
    await expectText(page, "after the stop",
                     screenOf(["probe ready", "key 32", "key 32", "pending Runtime error 207 at 0000:0000."]),
                     "the stop should leave");
    return problems;
  }],
  ["a trap of the machine ends the run through the error stop", async (browser) => {
    const { page, problems } = await openPage(browser, faultPageFile);
    await waitFor(page, 1);
    await page.keyboard.press("KeyT");
    await expectEnd(page, 216);
    await expectText(page, "after the trap",
                     screenOf(["probe ready", "key 116", "pending Runtime error 216 at 0000:0000."]),
                     "the stop should leave");
    return problems;
  }],
  ["keys give the characters of a PC keyboard", async (browser) => {
    // The codes: the PC's scan codes (Up 72, F1 59, Del 83), code page 866
    // (Ж 134, ж 166, Ё 240, ё 241), ASCII.
    const russian = (key, code) => ({ key, code, text: key });
    const table = [
      [["ArrowUp"], [0, 72]],
      [["F1"], [0, 59]],
      [["Delete"], [0, 83]],
      [[russian("ж", "Semicolon"), russian("Ё", "Backquote")], [166, 240]],
      [[russian("Ж", "Semicolon"), russian("ё", "Backquote")], [134, 241]],
      [["Enter", "Escape"], [13, 27]],
      [["Backspace", "Tab"], [8, 9]],
    ];
    const problems = [];
    for (const [keys, codes] of table) {
      const opened = await openPage(browser, faultPageFile);
      await waitFor(opened.page, 1);
      for (const k of keys) await press(opened.page, k);
      await expectEnd(opened.page, 207);
      await expectText(opened.page, `after ${JSON.stringify(keys)}`,
                       screenOf(["probe ready", ...codes.map((c) => `key ${c}`),
                                 "pending Runtime error 207 at 0000:0000."]),
                       "the keys should give");
      problems.push(...opened.problems);
      await opened.page.close();
    }
    return problems;
  }],
];

async function main() {
  const { browser, close } = await launch();
  let passed = 0, failed = 0;
  try {
    for (const [name, run] of cases) {
      try {
        const problems = await Promise.race([
          run(browser),
          new Promise((_, reject) => setTimeout(() => reject(new Error("the case took more than 60 s")), 60000)),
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
}

main().catch((e) => {
  console.error(`page test: ${e.stack || e}`);
  process.exit(1);
});
