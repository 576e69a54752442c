// The page in headless Chromium, opened from file://, against the native
// build's own run on the scripted backend (the transcript program's
// --screens): the text at each wait, the canvas at the graphics waits, the
// exit status; and the keys: extended keys, clicks and taps, Ctrl-C at every
// wait and before the first. The fault page (tests/web/fault_page.cpp) stops
// on purpose; the text screen page (tests/web/text_screen_page.cpp) wraps and
// scrolls its text screen, against the same probe on the scripted backend.
//   node page_test.js PAGE.html TRANSCRIPT-PROGRAM FAULT-PAGE.html TEXT-SCREEN-PAGE.html
"use strict";

const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pageUrl, runCases, waitFor } = require("./browser");

const [pageFile, transcript, faultPageFile, textPageFile] = process.argv.slice(2);
if (!pageFile || !transcript || !faultPageFile || !textPageFile) {
  console.error("usage: node page_test.js PAGE.html TRANSCRIPT-PROGRAM FAULT-PAGE.html TEXT-SCREEN-PAGE.html");
  process.exit(2);
}

// A native run on the scripted backend with the transcript program's options
// after --screens: the screen at every wait, the framebuffer at those where
// the graphics screen is shown, and the screen a Ctrl-Break ended with.
function nativeScreens(options = [], status = 0) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-screens-"));
  const rowsOf = (file) => fs.readFileSync(path.join(dir, file), "utf8").split("\n");
  try {
    const run = spawnSync(transcript, ["--screens", dir, ...options], { stdio: ["ignore", "ignore", "inherit"] });
    if (run.status !== status)
      throw new Error(`the native run ${JSON.stringify(options)} ended with ${run.status}, not ${status}`);
    const waits = [];
    for (let n = 1; fs.existsSync(path.join(dir, `wait-${n}.txt`)); ++n) {
      const ppm = path.join(dir, `wait-${n}.ppm`);
      waits[n] = { rows: rowsOf(`wait-${n}.txt`), pixels: fs.existsSync(ppm) ? readPpm(ppm) : null };
    }
    if (fs.existsSync(path.join(dir, "interrupted.txt"))) waits.interrupted = rowsOf("interrupted.txt");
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
// The screen the native run ends with when Ctrl-Break comes at wait n.
const nativeInterrupted = [];
for (let n = 1; n <= 4; ++n) {
  const run = nativeScreens(["--interrupt-at", String(n)], 255);
  if (!run.interrupted) throw new Error(`the native run interrupted at wait ${n} left no screen`);
  nativeInterrupted[n] = run.interrupted;
}
// The probe of the text screen on the scripted backend, a key at each wait.
const nativeText = nativeScreens(["--text-screen-probe"]);
if (nativeText.length !== 5) throw new Error(`the native probe has ${nativeText.length - 1} waits, not 4`);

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

// Runs in the page before its scripts: holds the program's start (the page
// calls main once the module is ready) until window.lsqfitTestStart() is
// called, so that a key can come before the run has written anything.
function holdTheStart() {
  let compiled, release;
  const held = new Promise((resolve) => { release = resolve; });
  window.lsqfitTestStart = release;
  Object.defineProperty(window, "lsqfitModule", {
    configurable: true,
    get() { return compiled && compiled.then((module) => held.then(() => module)); },
    set(value) { compiled = value; },
  });
}

async function openPage(browser, file = pageFile, beforeScripts = null) {
  const page = await browser.newPage();
  if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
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

async function pressCtrlC(page) {
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyC");
  await page.keyboard.up("Control");
}

// The waits the run has suspended at, by the marks the page sets at each.
async function waitMarks(page) {
  return page.evaluate(() => performance.getEntriesByType("mark").map((m) => m.name)
    .filter((name) => name.startsWith("lsqfit-wait-")));
}

// The end after Ctrl-C: status 255, the text screen alone and as wanted, and
// no wait after the one it came at (0: before the first).
async function expectStoppedByCtrlC(page, at, want, source, lastWait) {
  await expectEnd(page, 255);
  const s = await shown(page);
  if (!s.screen || s.plot) throw new Error(`Ctrl-C ${at}: the text screen is not back`);
  await expectText(page, `after Ctrl-C ${at}`, want, source);
  const marks = await waitMarks(page);
  const expected = Array.from({ length: lastWait }, (_, i) => `lsqfit-wait-${i + 1}`);
  if (JSON.stringify(marks) !== JSON.stringify(expected))
    throw new Error(`Ctrl-C ${at}: the run waited at ${JSON.stringify(marks)}, not ${JSON.stringify(expected)}`);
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
  // Ctrl-C at each wait, the graphics ones among them: the run ends at once
  // with 255 and the text screen the native run ends with, "^C" where its
  // cursor was, and waits no more.
  ...[1, 2, 3, 4].map((n) => [`Ctrl-C at wait ${n} ends the run with ^C and 255`, async (browser) => {
    const { page, problems } = await openPage(browser);
    for (let k = 1; k < n; ++k) {
      await expectWait(page, k);
      await page.keyboard.press("Space");
    }
    await expectWait(page, n);
    await pressCtrlC(page);
    await expectStoppedByCtrlC(page, `at wait ${n}`, nativeInterrupted[n], "the native run interrupted there", n);
    return problems;
  }]),
  ["Ctrl-C before the first wait ends the run with ^C alone and 255", async (browser) => {
    const { page, problems } = await openPage(browser, pageFile, holdTheStart);
    if ((await waitMarks(page)).length || (await page.evaluate(() => performance.getEntriesByName("lsqfit-main").length)))
      throw new Error("the run started while its start was held");
    await pressCtrlC(page);
    await page.evaluate(() => window.lsqfitTestStart());
    await expectStoppedByCtrlC(page, "before the first wait", screenOf(["^C"]), "the stop should leave", 0);
    if (!(await page.evaluate(() => performance.getEntriesByName("lsqfit-main").length)))
      throw new Error("the run ended without starting");
    return problems;
  }],
  ["the text screen wraps after 80 columns and scrolls past 25 rows as the scripted one does", async (browser) => {
    const { page, problems } = await openPage(browser, textPageFile);
    for (let n = 1; n <= 4; ++n) {
      await waitFor(page, n);
      await expectText(page, n, nativeText[n].rows, "the scripted backend");
      await page.keyboard.press("Space");
    }
    await expectEnd(page, 0);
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
  ["a trap on the way to a wait (the stack over its room) ends the run through the error stop", async (browser) => {
    // The page as built, with the room the run's stack is unwound into at a
    // wait cut to a few bytes.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-room-"));
    const cramped = path.join(dir, "cramped.html");
    const html = fs.readFileSync(pageFile, "utf8");
    const room = "const stackRoom = 16384;";
    if (!html.includes(room)) throw new Error(`the page has no "${room}"`);
    fs.writeFileSync(cramped, html.replace(room, "const stackRoom = 16;"));
    try {
      const { page, problems } = await openPage(browser, cramped);
      await expectEnd(page, 216);
      const rows = await screenRows(page);
      const at = rows.indexOf("Runtime error 216 at 0000:0000.");
      if (at < 0) throw new Error(`the screen has no error line: ${JSON.stringify(rows)}`);
      for (let r = 0; r < at; ++r)
        if (rows[r] !== native[1].rows[r])
          throw new Error(`row ${r + 1} before the error line: ${JSON.stringify(rows[r])}, natively ` +
                          JSON.stringify(native[1].rows[r]));
      return problems;
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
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

runCases("page test", cases, 60);
