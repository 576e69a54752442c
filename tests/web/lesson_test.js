// The page as a learner meets it: the stage and its status line inside every
// usual window at every pause, the end that waits for a deliberate press, the
// messages when WebAssembly or JavaScript is missing, keys outside code page
// 866, what a screen reader is told, colour schemes, nothing fetched.
// The controls and the help: laid out once the listing is painted, below it.
// The controls: each option a run of the native program with that option,
// text and pixels, and what is kept, against the native program's files.
//   node lesson_test.js PAGE.html FAULT-PAGE.html TRANSCRIPT-PROGRAM LSQFIT
"use strict";

const { execFileSync } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { pageUrl, runCases, waitFor } = require("./browser");

const [pageFile, faultPageFile, transcript, lsqfit] = process.argv.slice(2);
if (!pageFile || !faultPageFile || !transcript || !lsqfit) {
  console.error("usage: node lesson_test.js PAGE.html FAULT-PAGE.html TRANSCRIPT-PROGRAM LSQFIT");
  process.exit(2);
}

// A file's RGB pixels as ImageMagick reads them, for a PNG of either writer.
function rgbOf(file) {
  const ppm = execFileSync("convert", [file, "-depth", "8", "ppm:-"]);
  const header = ppm.subarray(0, 20).toString("latin1").match(/^P6\n(\d+) (\d+)\n255\n/);
  return ppm.subarray(header[0].length);
}

// The native run's screens with the options given, as the page shows them.
function nativeScreens(args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-screens-"));
  try {
    execFileSync(transcript, ["--screens", dir, ...args], { stdio: ["ignore", "ignore", "inherit"] });
    const waits = [];
    for (let n = 1; fs.existsSync(path.join(dir, `wait-${n}.txt`)); ++n) {
      const ppm = path.join(dir, `wait-${n}.ppm`);
      waits[n] = { rows: fs.readFileSync(path.join(dir, `wait-${n}.txt`), "utf8").split("\n").map((r) => r.replace(/ +$/, "")),
                   ppm: fs.existsSync(ppm) ? fs.readFileSync(ppm) : null };
    }
    return waits;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function open(browser, file = pageFile, setup = async () => {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await setup(page);
  await page.goto(pageUrl(file), { waitUntil: "load", timeout: 30000 });
  return { page, problems };
}

// Where the stage, its status line and the text are, as laid out now.
function layout(page) {
  return page.evaluate(() => {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
    };
    const screen = document.getElementById("screen");
    const plot = document.getElementById("plot");
    return {
      width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio,
      status: box("status"), statusText: document.getElementById("status").textContent,
      shown: screen.hidden ? box("plot") : box("screen"),
      graphics: screen.hidden, font: parseFloat(getComputedStyle(screen).fontSize),
      plotWidth: parseFloat(plot.style.width), smooth: plot.classList.contains("smooth"),
      scrolled: window.scrollY,
    };
  });
}

function expectInside(l, what) {
  const inside = (b) => b.top >= 0 && b.bottom <= l.height + 0.5;
  if (!inside(l.shown)) throw new Error(`${what}: the stage spans ${l.shown.top}..${l.shown.bottom} of ${l.height}`);
  if (!inside(l.status)) throw new Error(`${what}: the status line spans ${l.status.top}..${l.status.bottom} of ${l.height}`);
  if (l.scrolled !== 0) throw new Error(`${what}: the page is scrolled by ${l.scrolled}`);
  if (!l.graphics && l.font < 12) throw new Error(`${what}: the text is ${l.font} px`);
  if (l.graphics) {
    const device = l.plotWidth * l.ratio;
    // The width is set in CSS pixels, to a thousandth.
    const whole = Math.abs(device / 640 - Math.round(device / 640)) < 0.01 && device > 639;
    if (!whole && (device > 639 || !l.smooth))
      throw new Error(`${what}: the canvas is ${device} device pixels wide, not a whole multiple of 640`);
    if (l.shown.right > l.width + 0.5 || l.shown.left < 0)
      throw new Error(`${what}: the canvas spans ${l.shown.left}..${l.shown.right} of ${l.width}`);
  }
}

// Resolves once the controls and the help below the status line are shown
// (they come after the first listing); when they are not within ms, to what
// is seen of them.
async function controlsShown(page, ms = 500) {
  const seen = () => {
    const box = (e) => e.getBoundingClientRect();
    const controls = document.getElementById("controls");
    const english = document.getElementById("english");
    return { visible: controls.checkVisibility() && box(controls).height > 0 && box(english).height > 0,
             help: document.querySelector("footer p").checkVisibility() };
  };
  try {
    await page.waitForFunction((f) => { const s = eval(f)(); return s.visible && s.help; },
                               { timeout: ms, polling: "raf" }, seen.toString());
  } catch (e) {
    return page.evaluate((f) => eval(f)(), seen.toString());
  }
  return null;
}

const stageNames = ["the coefficients", "the samples", "the fitted curve over the samples",
                    "the squared residuals and the deviation"];

const viewports = [
  ["1280 x 800", { width: 1280, height: 800 }],
  ["1366 x 768", { width: 1366, height: 768 }],
  ["1024 x 600", { width: 1024, height: 600 }],
  ["1920 x 1080", { width: 1920, height: 1080 }],
  ["a phone, 390 x 844", { width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 3 }],
  ["a phone's landscape, 844 x 390", { width: 844, height: 390, hasTouch: true, isMobile: true, deviceScaleFactor: 3 }],
  ["a tablet, 820 x 1180", { width: 820, height: 1180, hasTouch: true, isMobile: true, deviceScaleFactor: 2 }],
  ["1280 x 800 at 200 %", { width: 640, height: 400, deviceScaleFactor: 2 }],
  ["1280 x 800 at a ratio of 1.5", { width: 853, height: 533, deviceScaleFactor: 1.5 }],
];

const cases = [
  ["every viewport shows the stage and the status line at every pause, and the end", async (browser) => {
    const problems = [];
    for (const [name, viewport] of viewports) {
      const opened = await open(browser, pageFile, (page) => page.setViewport(viewport));
      const page = opened.page;
      for (let n = 1; n <= 4; ++n) {
        await waitFor(page, n);
        const l = await layout(page);
        expectInside(l, `${name}, wait ${n}`);
        const want = `Stage ${n} of 4 \u2014 ${stageNames[n - 1]}. Press a key or tap.`;
        if (l.statusText !== want) throw new Error(`${name}, wait ${n}: the status says ${JSON.stringify(l.statusText)}`);
        await page.keyboard.press("Space");
      }
      await waitFor(page, null);
      const l = await layout(page);
      expectInside(l, `${name}, the end`);
      if (!l.statusText.startsWith("The run ended with status 0."))
        throw new Error(`${name}: the end says ${JSON.stringify(l.statusText)}`);
      problems.push(...opened.problems);
      await page.close();
    }
    return problems;
  }],
  ["the controls and the help come right after the first listing, below it, and work", async (browser) => {
    const problems = [];
    // Where the stage and the status line are when the run first waits, as
    // the listing is about to be painted.
    const atFirstWait = () => {
      new MutationObserver((_, observer) => {
        if (document.body && document.body.dataset.wait === "1") {
          observer.disconnect();
          const box = (id) => {
            const r = document.getElementById(id).getBoundingClientRect();
            return { top: r.top, height: r.height };
          };
          window.lsqfitFirstWait = { screen: box("screen"), status: box("status"),
                                     later: document.getElementById("controls").checkVisibility() === false };
        }
      }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-wait"] });
    };
    for (const [name, viewport] of [viewports[0], viewports[4]]) {
      const opened = await open(browser, pageFile, async (page) => {
        await page.setViewport(viewport);
        await page.evaluateOnNewDocument(atFirstWait);
      });
      const page = opened.page;
      await waitFor(page, 1);
      const missing = await controlsShown(page);
      if (missing) throw new Error(`${name}: the controls are not shown after the listing: ${JSON.stringify(missing)}`);
      const before = await page.evaluate(() => window.lsqfitFirstWait);
      if (!before.later) throw new Error(`${name}: the controls were laid out before the first listing`);
      const after = await layout(page);
      for (const [what, was, is] of [["stage", before.screen, after.shown], ["status line", before.status, after.status]])
        if (was.top !== is.top || was.height !== is.height)
          throw new Error(`${name}: the ${what} moved from ${was.top}, ${was.height} high, to ${is.top}, ${is.height} high when the controls came`);
      const below = await page.evaluate(() => document.getElementById("controls").getBoundingClientRect().top -
                                              document.getElementById("status").getBoundingClientRect().bottom);
      if (below < 0) throw new Error(`${name}: the controls overlap the status line by ${-below} px`);
      await page.click("#english");
      await waitFor(page, 1);
      const runs = await page.evaluate(() => document.body.dataset.runs);
      if (runs !== "2") throw new Error(`${name}: the English box started run ${runs}`);
      problems.push(...opened.problems);
      await page.close();
    }
    // A run that ends before its first wait shows them too, and without
    // JavaScript they are there from the start.
    const noWasm = await open(browser, pageFile, (page) => page.evaluateOnNewDocument(() => { delete window.WebAssembly; }));
    await waitFor(noWasm.page, null);
    const missing = await controlsShown(noWasm.page);
    if (missing) throw new Error(`without WebAssembly the controls are not shown: ${JSON.stringify(missing)}`);
    const noScript = await open(browser, pageFile, (page) => page.setJavaScriptEnabled(false));
    const plain = await noScript.page.evaluate(() => document.getElementById("controls").checkVisibility());
    if (!plain) throw new Error("without JavaScript the controls are not shown");
    await noWasm.page.close();
    await noScript.page.close();
    return [...problems, ...noWasm.problems, ...noScript.problems];
  }],
  ["keys held or pressed at the end start no run", async (browser) => {
    const { page, problems } = await open(browser);
    for (let n = 1; n <= 3; ++n) {
      await waitFor(page, n);
      await page.keyboard.press("Space");
    }
    await waitFor(page, 4);
    await page.keyboard.down("Enter");  // held through the end, repeating
    for (let i = 0; i < 30; ++i) {
      await page.keyboard.down("Enter");
      await new Promise((r) => setTimeout(r, 33));
    }
    await page.keyboard.up("Enter");
    for (let i = 0; i < 200; ++i) await page.keyboard.press("Space");
    await new Promise((r) => setTimeout(r, 600));
    for (let i = 0; i < 20; ++i) await page.keyboard.press("Space");
    const after = await page.evaluate(() => ({ runs: document.body.dataset.runs, status: document.body.dataset.status }));
    if (after.runs !== "1" || after.status !== "0")
      throw new Error(`after the keys at the end: run ${after.runs}, status ${after.status}`);
    const focused = await page.evaluate(() => document.activeElement.tagName);
    if (focused === "BUTTON") throw new Error("the button took the focus at the end");
    await page.click("#status button");
    await waitFor(page, 1);
    return problems;
  }],
  ["without WebAssembly or JavaScript the page says so", async (browser) => {
    const noWasm = await open(browser, pageFile, (page) => page.evaluateOnNewDocument(() => { delete window.WebAssembly; }));
    await waitFor(noWasm.page, null);
    const said = await noWasm.page.$eval("#status", (e) => e.textContent);
    if (!/cannot run WebAssembly/.test(said)) throw new Error(`without WebAssembly the status says ${JSON.stringify(said)}`);
    const noScript = await open(browser, pageFile, (page) => page.setJavaScriptEnabled(false));
    const text = await noScript.page.$eval("#status", (e) => e.innerText);
    if (!/needs|allow JavaScript/.test(text)) throw new Error(`without JavaScript the status says ${JSON.stringify(text)}`);
    return [...noWasm.problems, ...noScript.problems];
  }],
  ["a letter outside code page 866 is one key, '?'; Tab is the page's off the stage", async (browser) => {
    const { page, problems } = await open(browser, faultPageFile);
    await waitFor(page, 1);
    const cdp = await page.createCDPSession();
    for (const type of ["keyDown", "keyUp"])
      await cdp.send("Input.dispatchKeyEvent", { type, key: "\u00e9", code: "KeyE", text: "\u00e9" });
    await waitFor(page, 2);
    await page.focus("summary");
    await page.keyboard.press("PageDown");  // scrolls, no key for the run
    await page.keyboard.press("Tab");  // moves the focus on to the stage
    const rows = (await page.$eval("#screen", (e) => e.textContent)).split("\n");
    if (rows[1] !== "key 63") throw new Error(`the letter gave ${JSON.stringify(rows[1])}`);
    if ((await page.evaluate(() => document.body.dataset.wait)) !== "2")
      throw new Error("Tab or Page Down off the stage was taken as a key");
    return problems;
  }],
  ["a screen reader is told each stage, what the canvas shows, and the screen's language", async (browser) => {
    const { page, problems } = await open(browser);
    for (let n = 1; n <= 4; ++n) {
      await waitFor(page, n);
      const tree = await page.accessibility.snapshot({ interestingOnly: false });
      const found = [];
      (function walk(node) {
        if (node.role === "status" || node.role === "img" || node.role === "image") found.push(node);
        for (const child of node.children || []) walk(child);
      })(tree);
      const status = found.find((f) => f.role === "status");
      const text = await page.$eval("#status", (e) => e.textContent);
      if (!status || !text.startsWith(`Stage ${n} of 4`)) throw new Error(`wait ${n}: the status is ${JSON.stringify(text)}`);
      if (n === 2 || n === 3) {
        const img = found.find((f) => f.role !== "status");
        if (!img || !/11 samples/.test(img.name) || (n === 3) !== /fitted polynomial/.test(img.name))
          throw new Error(`wait ${n}: the canvas is described as ${JSON.stringify(img && img.name)}`);
      }
      await page.keyboard.press("Space");
    }
    if ((await page.$eval("#screen", (e) => e.lang)) !== "ru") throw new Error("the screen's lines are not marked Russian");
    return problems;
  }],
  ["light and dark around the stage, the stage in the program's colours", async (browser) => {
    const { page, problems } = await open(browser);
    const colours = {};
    for (const scheme of ["dark", "light"]) {
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      colours[scheme] = await page.evaluate(() => ({
        page: getComputedStyle(document.body).backgroundColor,
        screen: getComputedStyle(document.getElementById("screen")).backgroundColor,
      }));
    }
    const dark = colours.dark.page.match(/\d+/g).map(Number), light = colours.light.page.match(/\d+/g).map(Number);
    if (!(dark.every((c) => c < 80) && light.every((c) => c > 200)))
      throw new Error(`the page is ${colours.dark.page} when dark, ${colours.light.page} when light`);
    for (const scheme of ["dark", "light"])
      if (colours[scheme].screen !== "rgb(0, 0, 0)") throw new Error(`the screen is ${colours[scheme].screen} when ${scheme}`);
    return problems;
  }],
  ["over http:// the page asks for nothing but itself", async (browser) => {
    const body = fs.readFileSync(pageFile);
    const asked = [];
    const server = http.createServer((request, response) => {
      asked.push(request.url);
      if (request.url !== "/") { response.writeHead(404); response.end(); return; }
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(body);
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    try {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "networkidle0", timeout: 30000 });
      await waitFor(page, 1);
      await page.close();
    } finally {
      server.close();
    }
    return asked.length === 1 ? [] : [`the page asked for ${asked.join(", ")}`];
  }],
];

// The page's run at each wait against the native run's screens with the same
// options, the text rows and the canvas pixel for pixel, and its end; and
// what the canvas is said to show at the curve's wait, when told.
async function expectNativeScreens(page, name, args, curveLabel = null) {
  const native = nativeScreens(args);
  for (let n = 1; n < native.length; ++n) {
    await waitFor(page, n);
    if (n === 3 && curveLabel) {
      const label = await page.$eval("#plot", (e) => e.getAttribute("aria-label"));
      if (!curveLabel.test(label)) throw new Error(`${name}: the curves are described as ${JSON.stringify(label)}`);
    }
    const text = await page.$eval("#screen", (e) => e.textContent);
    const shown = text.split("\n").map((r) => r.replace(/ +$/, ""));
    while (shown.length < 25) shown.push("");
    for (let r = 0; r < 25; ++r)
      if (shown[r] !== native[n].rows[r])
        throw new Error(`${name}, wait ${n}, row ${r + 1}: ${JSON.stringify(shown[r])}, natively ${JSON.stringify(native[n].rows[r])}`);
    if (native[n].ppm) {
      const rgba = Buffer.from(await page.evaluate(() => {
        const c = document.getElementById("plot");
        const d = c.getContext("2d").getImageData(0, 0, 640, 480).data;
        let s = "";
        for (let i = 0; i < d.length; ++i) s += String.fromCharCode(d[i]);
        return btoa(s);
      }), "base64");
      const want = native[n].ppm.subarray(native[n].ppm.length - 640 * 480 * 3);
      for (let i = 0; i < 640 * 480; ++i)
        if (rgba[4 * i] !== want[3 * i] || rgba[4 * i + 1] !== want[3 * i + 1] || rgba[4 * i + 2] !== want[3 * i + 2])
          throw new Error(`${name}, wait ${n}: pixel (${i % 640}, ${Math.floor(i / 640)}) differs from the native run's`);
    }
    await page.keyboard.press("Space");
  }
  await waitFor(page, null);
  const status = await page.evaluate(() => document.body.dataset.status);
  if (status !== "0") throw new Error(`${name}: the run ended with status ${status}`);
}

// What is kept, against the native files of the same options: the text as
// --batch writes it and the coefficients byte for byte, the plot as
// --save-plot writes it pixel for pixel. The coefficients are the listing's:
// --coefficients takes neither --compare nor --explain.
async function expectNativeKept(page, name, args, downloads) {
  const listing = args.filter((a) => a !== "--compare" && a !== "--explain");
  for (const [button, file, native] of [
    ["get-text", "lsqfit.txt", () => execFileSync(lsqfit, ["--batch", ...args])],
    ["get-coefficients", "lsqfit-coefficients.txt", () => execFileSync(lsqfit, ["--coefficients", ...listing])],
    ["get-plot", "lsqfit.png", null]]) {
    const where = path.join(downloads, file);
    fs.rmSync(where, { force: true });
    await page.click(`#${button}`);
    const end = Date.now() + 15000;
    while (!fs.existsSync(where) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    if (!fs.existsSync(where)) throw new Error(`${name}: ${file} was not kept`);
    await new Promise((r) => setTimeout(r, 100));
    if (native) {
      if (!fs.readFileSync(where).equals(native())) throw new Error(`${name}: ${file} is not the native program's`);
    } else {
      const mine = path.join(downloads, "native.png");
      execFileSync(lsqfit, ["--batch", "--save-plot", mine, ...args], { stdio: "ignore" });
      if (!rgbOf(where).equals(rgbOf(mine))) throw new Error(`${name}: the kept plot is not --save-plot's`);
    }
  }
}

async function keepingDownloads(page, prefix, body) {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send("Page.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    await body(downloads);
  } finally {
    fs.rmSync(downloads, { recursive: true, force: true });
  }
}

cases.push(["each control is the native program's option, and what is kept its files", async (browser) => {
  const { page, problems } = await open(browser);
  await waitFor(page, 1);
  const missing = await controlsShown(page);
  if (missing) throw new Error(`the controls are not shown: ${JSON.stringify(missing)}`);
  await keepingDownloads(page, "lsqfit-kept-", async (downloads) => {
    const rows = [
      ["English", ["english"], ["--lang", "en"]],
      ["English and the plot for a room", ["english", "annotate"], ["--lang", "en", "--annotate"]],
      ["the plot for a room in Russian", ["annotate"], ["--annotate"]],
    ];
    const checked = new Set();
    for (const [name, boxes, args] of rows) {
      for (const id of ["english", "annotate"]) {
        if (boxes.includes(id) !== checked.has(id)) {
          await page.click(`#${id}`);
          if (checked.has(id)) checked.delete(id); else checked.add(id);
        }
      }
      await expectNativeScreens(page, name, args);
      await expectNativeKept(page, name, args, downloads);
      await page.click("#status button");
    }
  });
  return problems;
}]);

// The exact elimination is Boost's in the page and GMP's natively: the same
// digits and pixels.
cases.push(["the arithmetic and the explanation are the native program's options", async (browser) => {
  const { page, problems } = await open(browser);
  await keepingDownloads(page, "lsqfit-study-", async (downloads) => {
    const rows = [
      ["in exact arithmetic", { arithmetic: "exact" }, ["--arithmetic", "exact"]],
      // The 80-bit elimination explained, beside the exact one.
      ["the three compared and explained", { arithmetic: "compare", explain: true }, ["--compare", "--explain"]],
      ["the exact one explained, in English", { arithmetic: "exact", explain: true, english: true },
       ["--lang", "en", "--arithmetic", "exact", "--explain"]],
      ["in binary64 explained", { arithmetic: "double", explain: true }, ["--arithmetic", "double", "--explain"]],
    ];
    for (const [name, controls, args] of rows) {
      await page.evaluate((c) => {
        document.getElementById("arithmetic").value = c.arithmetic || "";
        document.getElementById("explain").checked = !!c.explain;
        document.getElementById("english").checked = !!c.english;
        document.getElementById("arithmetic").dispatchEvent(new Event("change"));
      }, controls);
      const curves = args.includes("--compare") ? /three arithmetics.*exact.*binary64.*80-bit/ : /in red, the fitted polynomial/;
      await expectNativeScreens(page, name, args, curves);
      await expectNativeKept(page, name, args, downloads);
    }
  });
  return problems;
}]);

cases.push(["the fit's fields are the native program's options, with its messages", async (browser) => {
  const { page, problems } = await open(browser);
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "lsqfit-fit-"));
  const run = (args, input) => {
    const r = require("child_process").spawnSync(path.resolve(lsqfit), args, { cwd: downloads, input: input || "" });
    return { status: r.status, out: r.stdout, err: r.stderr.toString().trim().split("\n").join(" ") };
  };
  try {
    const cdp = await page.createCDPSession();
    await cdp.send("Page.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    const fill = async (fields) => {
      for (const id of ["degree", "points", "interval", "function", "data", "arithmetic"]) {
        await page.$eval(`#${id}`, (e, v) => { e.value = v; }, fields[id] || "");
      }
      // One change starts the run with every field as it stands.
      await page.$eval("#degree", (e) => e.dispatchEvent(new Event("change")));
    };
    const rows = [
      // Beside each, what the canvas must be said to show at the curve's
      // wait: the points, their range and the degree asked for.
      ["degree 3", { degree: "3" }, ["--degree", "3"],
       /^The 11 samples of f on the grid 1\.0 to 4\.0, .* in red, the fitted polynomial \(degree 3 asked for\)/],
      ["21 points, degree 10", { points: "21", degree: "10" }, ["--points", "21", "--degree", "10"],
       /^The 21 samples of f on the grid 1\.0 to 4\.0, .*\(degree 10 asked for\)/],
      ["another interval and function", { interval: "0.5,2", function: "1,0,-1,0,0,0" },
       ["--interval", "0.5,2", "--function", "1,0,-1,0,0,0"], /^The 11 samples of f on the grid 0\.5 to 2\.0, .*\(degree 15 asked for\)/],
      ["points pasted, degree 1", { data: "1 2\n2 3\n3 5\n", degree: "1" }, ["--data", "points", "--degree", "1"],
       /^The 3 points given, with x from 1\.0 to 3\.0, .*\(degree 1 asked for\)/],
      ["in binary64", { arithmetic: "double" }, ["--arithmetic", "double"], null],
      // The page's exact fit (Boost's) on other systems than the default's.
      ["exact, 21 points, degree 10", { arithmetic: "exact", points: "21", degree: "10" },
       ["--arithmetic", "exact", "--points", "21", "--degree", "10"], null],
      ["compared, degree 3, another interval", { arithmetic: "compare", degree: "3", interval: "0.5,2" },
       ["--compare", "--degree", "3", "--interval", "0.5,2"], null],
      ["compared over points pasted, degree 5", { arithmetic: "compare", data: "3 0.5\n1 -1\n2 7\n", degree: "5" },
       ["--compare", "--data", "points", "--degree", "5"],
       /^The 3 points given, with x from 1\.0 to 3\.0, .* three arithmetics \(degree 5 asked for\)/],
    ];
    for (const [name, fields, args, said] of rows) {
      if (fields.data) fs.writeFileSync(path.join(downloads, "points"), fields.data);
      await fill(fields);
      for (let n = 1; n <= 3; ++n) {
        await waitFor(page, n);
        const label = await page.$eval("#plot", (e) => e.getAttribute("aria-label"));
        if (n === 3 && said && !said.test(label))
          throw new Error(`${name}: the canvas is described as ${JSON.stringify(label)}`);
        await page.keyboard.press("Space");
      }
      await waitFor(page, 4);
      // The residuals and the summary on the screen are the native run's last lines.
      const native = run(["--batch", ...args]);
      if (native.status !== 0) throw new Error(`${name}: the native run ended with ${native.status}: ${native.err}`);
      const tail = native.out.toString().trimEnd().split("\n");
      const shown = (await page.$eval("#screen", (e) => e.textContent)).split("\n").map((r) => r.trimEnd())
        .filter((r) => r !== "");
      const want = tail.slice(tail.length - shown.length);
      if (JSON.stringify(shown) !== JSON.stringify(want))
        throw new Error(`${name}: the screen shows ${JSON.stringify(shown.slice(-3))}, natively ${JSON.stringify(want.slice(-3))}`);
      await page.keyboard.press("Space");
      await waitFor(page, null);
      // The coefficients kept are the listing's, as for the controls above.
      const listing = args.filter((a) => a !== "--compare");
      for (const [button, file, flag, given] of [["get-text", "lsqfit.txt", "--batch", args],
                                                 ["get-coefficients", "lsqfit-coefficients.txt", "--coefficients", listing]]) {
        const where = path.join(downloads, file);
        fs.rmSync(where, { force: true });
        await page.click(`#${button}`);
        const end = Date.now() + 15000;
        while (!fs.existsSync(where) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
        await new Promise((r) => setTimeout(r, 100));
        if (!fs.existsSync(where) || !fs.readFileSync(where).equals(run([flag, ...given]).out))
          throw new Error(`${name}: ${file} is not the native ${flag}'s`);
      }
    }
    // Values the program refuses: its own message beside the fields, and no run.
    const bad = [
      ["a degree out of range", { degree: "99" }, ["--degree", "99"]],
      ["an interval through 0", { interval: "-1,1" }, ["--interval", "-1,1"]],
      ["a bad line of points", { data: "1 2\nfoo\n3 4\n" }, ["--data", "points"]],
    ];
    for (const [name, fields, args] of bad) {
      if (fields.data) fs.writeFileSync(path.join(downloads, "points"), fields.data);
      await fill(fields);
      await waitFor(page, null);
      const status = await page.evaluate(() => document.body.dataset.status);
      const said = await page.$eval("#problem", (e) => e.textContent);
      const native = run(args);
      if (status !== String(native.status) || said !== native.err)
        throw new Error(`${name}: the page says ${JSON.stringify(said)} with status ${status}, ` +
                        `natively ${JSON.stringify(native.err)} with ${native.status}`);
    }
  } finally {
    fs.rmSync(downloads, { recursive: true, force: true });
  }
  return problems;
}]);

runCases("lesson test", cases, 120);
