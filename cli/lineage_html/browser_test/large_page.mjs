// Times the lineage page of a large project in headless Chromium: first load and draw, a click on
// a card, a search, the columns switch, scrolling (near the top and in the middle of the canvas,
// where the most edges cross the view), the frame rate while highlighted dashes flow, frame times
// while scrolling and zooming in cards and in the overview (also with columns on) with the longest
// main-thread task meanwhile, and the renderer's memory. Not part of CTest (it needs a generated
// project).
// Usage: node large_page.mjs <chromium> <page.html> [screenshot prefix] (run from the directory
// holding node_modules, e.g. the browser test's work directory in the build tree).
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";
import zlib from "node:zlib";

const require = createRequire(path.join(process.cwd(), "/"));
const { chromium } = require("playwright-core");
const [chromiumPath, pageFile, screenshot] = process.argv.slice(2);

// Resident memory of this run's renderer processes (descendants of the browser process started
// with the marker switch), in MB; 0 where /proc cannot be read.
const rendererMemory = () => {
  try {
    const procs = new Map();
    for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
        const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
        procs.set(Number(pid), { ppid, cmdline });
      } catch {
        // The process ended meanwhile.
      }
    }
    const root = [...procs].find(([, p]) => p.cmdline.includes(marker) &&
      !p.cmdline.includes("--type="));
    if (!root) return 0;
    const ours = new Set([root[0]]);
    let grew = true;
    while (grew) {
      grew = false;
      for (const [pid, p] of procs) {
        if (!ours.has(pid) && ours.has(p.ppid)) {
          ours.add(pid);
          grew = true;
        }
      }
    }
    let kb = 0;
    for (const pid of ours) {
      if (!procs.get(pid).cmdline.includes("--type=renderer")) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
      kb = Math.max(kb, Number((status.match(/VmHWM:\s+(\d+)/) || [0, 0])[1]));
    }
    return kb / 1024;
  } catch {
    return 0;
  }
};

// A switch of no meaning to Chromium that finds this run's browser process among others.
const marker = `--tovu-large-page=${process.pid}`;
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: [
    marker, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
  ],
});
const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
// Main-thread tasks of 50 ms or more, kept for the figures on overview use.
await page.addInitScript(() => {
  window.tovuLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.tovuLongTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: "longtask", buffered: true });
  // Clicks and keys, from the event to the frame painted after its handlers ran (what a user
  // waits for; the browser gives it in steps of 8 ms). Not the mouse moves of content scrolled
  // under the pointer.
  window.tovuInputs = [];
  const inputs = /^(pointerdown|pointerup|mousedown|mouseup|click|keydown|keyup|beforeinput|input)$/;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (inputs.test(entry.name)) window.tovuInputs.push([entry.startTime, entry.duration]);
    }
  }).observe({ type: "event", durationThreshold: 16, buffered: true });
});
const errors = [];
page.on("pageerror", (e) => errors.push(e.message));

// Waits for two animation frames, so that style, layout and paint of the last change are done.
const settled = () => page.evaluate(() => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(resolve));
}));

// Prints how long an action took as the driver sees it (its own waits for the element, some tens
// of milliseconds, included) and, for a click or key, the page's longest input to next paint.
const timed = async (label, action) => {
  const from = await page.evaluate(() => performance.now());
  const start = performance.now();
  await action();
  await settled();
  const ms = performance.now() - start;
  // The browser reports an input some time after its paint.
  const paint = await page.evaluate((from) => new Promise((resolve) => setTimeout(() => resolve(
    (window.tovuInputs || []).filter(([at]) => at >= from)
      .reduce((longest, [, ms]) => Math.max(longest, ms), 0)), 100)), from);
  console.log(`${label}: ${ms.toFixed(0)} ms${paint > 0 ? ` (input to next paint ${paint} ms)` : ""}`);
  return ms;
};

const counts = async (label) => {
  const [cards, edges, segments] = await page.evaluate(() => [
    document.querySelectorAll(".node-box").length,
    document.querySelectorAll("path.edge").length,
    [...document.querySelectorAll(".edge-bundle")]
      .reduce((n, b) => n + (b.getAttribute("d") || "").split("M").length - 1, 0),
  ]);
  console.log(`  ${label}: cards drawn ${cards}, edge paths ${edges}, bundle segments ${segments}`);
};

// A card that is drawn and lies inside the visible part of the canvas (its header, for a card
// taller than the view), one with column rows when asked.
const visibleCard = (nth, withRows = false) => page.evaluate(([nth, withRows]) => {
  const box = document.getElementById("graph-scroll").getBoundingClientRect();
  const inView = [...document.querySelectorAll(".node-box")].filter((g) => {
    const r = g.querySelector(".node-title").getBoundingClientRect();
    return r.top >= box.top && r.bottom <= box.bottom && r.left >= box.left &&
      r.right <= box.right && (!withRows || g.querySelector(".col-label") !== null);
  });
  if (inView.length === 0) throw new Error("no card in view");
  return inView[Math.min(nth, inView.length - 1)].dataset.id;
}, [nth, withRows]);

const scrollTo = (fraction) => page.evaluate((fraction) => {
  const s = document.getElementById("graph-scroll");
  s.scrollTop = (s.scrollHeight - s.clientHeight) * fraction;
}, fraction);

const scrollBy = (dy) => page.evaluate((dy) => {
  document.getElementById("graph-scroll").scrollTop += dy;
}, dy);

// Frames painted in one second while the page is left alone.
const frameRate = () => page.evaluate(() => new Promise((resolve) => {
  let frames = 0;
  const start = performance.now();
  const tick = (now) => {
    frames += 1;
    if (now - start < 1000) requestAnimationFrame(tick);
    else resolve(frames);
  };
  requestAnimationFrame(tick);
}));

// The page draws once its data blocks are inflated, which may be after the load event: wait for
// the mark its script sets once the frame showing the graph has been painted.
await timed("load and first draw", async () => {
  await page.goto(pathToFileURL(pageFile).href, { timeout: 300000 });
  await page.waitForFunction(() => performance.getEntriesByName("lineage-first-frame").length > 0,
    null, { timeout: 300000 });
});
const marks = await page.evaluate(() => {
  const at = (name) => performance.getEntriesByName(name)[0].startTime;
  const navigation = performance.getEntriesByType("navigation")[0];
  return [navigation.domInteractive, navigation.loadEventEnd, at("lineage-drawn"),
    at("lineage-first-frame")];
});
console.log(`  from navigation start: document parsed ${marks[0].toFixed(0)} ms, load event ` +
  `${marks[1].toFixed(0)} ms, graph drawn ${marks[2].toFixed(0)} ms, first frame painted ` +
  `${marks[3].toFixed(0)} ms`);
// The renderer's script heap once the page is drawn (the largest part of its memory).
const heap = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : 0);
console.log(`  script heap after load: ${(heap / 1048576).toFixed(0)} MB`);
console.log(`  renderer peak resident memory: ${rendererMemory().toFixed(0)} MB`);
await counts("top");
const first = await visibleCard(20);
await timed(`select ${first}`, () => page.click(`.node-box[data-id="${first}"]`));
console.log(`  frames in 1 s with flowing dashes: ${await frameRate()}`);
await timed("search 'fct_70.customer'", () => page.fill("#search", "fct_70.customer"));
await timed("clear search", () => page.fill("#search", ""));
await timed("scroll one screen (top)", () => scrollBy(900));
await timed("scroll to the middle", () => scrollTo(0.5));
await counts("middle");
const middle = await visibleCard(30);
await timed(`select ${middle}`, () => page.click(`.node-box[data-id="${middle}"]`));
console.log(`  frames in 1 s with flowing dashes: ${await frameRate()}`);
if (screenshot) await page.screenshot({ path: `${screenshot}_middle.png` });
let worst = 0;
for (let i = 0; i < 6; i++) worst = Math.max(worst, await timed(`  scroll step ${i + 1}`, () => scrollBy(450)));
console.log(`scroll half screens (middle), slowest: ${worst.toFixed(0)} ms`);


// Frame times while the page scrolls or zooms one step per frame, as a wheel or trackpad does.
// step(i) runs in the page before frame i; reports the median and the slowest frame.
const frameTimes = (label, frames, step) => page.evaluate(([frames, stepText]) =>
  new Promise((resolve) => {
    const step = new Function("i", stepText);
    const times = [];
    let last = performance.now();
    let i = 0;
    const tick = (now) => {
      if (i > 0) times.push(now - last);
      last = now;
      if (i === frames) {
        times.sort((a, b) => a - b);
        resolve([times[times.length >> 1], times[Math.floor(times.length * 0.95)],
          times[times.length - 1]]);
        return;
      }
      step(i++);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }), [frames, step]).then(([median, p95, worst]) => {
  console.log(`${label}: frame median ${median.toFixed(1)} ms, 95th ${p95.toFixed(1)} ms, ` +
    `slowest ${worst.toFixed(1)} ms`);
});
const wheelZoom = (deltaY) => `
  const s = document.getElementById("graph-scroll");
  const box = s.getBoundingClientRect();
  s.dispatchEvent(new WheelEvent("wheel", { deltaY: ${deltaY}, ctrlKey: true, bubbles: true,
    cancelable: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));`;
await scrollTo(0.5);
await settled();
await frameTimes("scroll 60 px a frame, cards", 120,
  "document.getElementById('graph-scroll').scrollTop += 60;");
// The longest main-thread task since the mark was taken.
let taskMark = 0;
const markTasks = async () => {
  taskMark = await page.evaluate(() => performance.now());
};
const longestTask = async (label) => {
  const longest = await page.evaluate((since) => Math.max(0, ...window.tovuLongTasks
    .filter(([start]) => start >= since).map(([, duration]) => duration)), taskMark);
  console.log(`  ${label}: longest main-thread task ${longest.toFixed(0)} ms`);
};
await markTasks();
await frameTimes("zoom out a little each frame, cards to overview", 90, wheelZoom(30));
// And back in to full-size cards, and out again to where the figures below start.
await page.waitForTimeout(500);
await frameTimes("zoom in a little each frame, overview to cards", 90, wheelZoom(-30));
await page.waitForTimeout(500);
await frameTimes("zoom out a little each frame, cards to overview again", 90, wheelZoom(30));
await frameTimes("scroll 60 px a frame, overview", 120,
  "document.getElementById('graph-scroll').scrollTop += 60;");
await timed("zoom to fit", () => page.click("#zoom-fit"));
if (screenshot) await page.screenshot({ path: `${screenshot}_overview.png` });
await frameTimes("zoom in and out each frame, whole graph", 90,
  `${wheelZoom(-30).replace("-30", "i % 20 < 10 ? -30 : 30")}`);
// Moving and resting in turns, so that the view is painted in full while the frames go on.
await frameTimes("zoom in and out, resting every 20 frames, whole graph", 160,
  `if (i % 40 < 20) { ${wheelZoom(-30).replace("-30", "i % 40 < 10 ? -30 : 30")} }`);
await page.click("#zoom-in");
await page.click("#zoom-in");
await frameTimes("scroll 60 px a frame, resting every 20 frames, overview", 160,
  "if (i % 40 < 20) document.getElementById('graph-scroll').scrollTop += 60;");
await page.click("#zoom-fit");
await page.waitForTimeout(500);
await longestTask("zooming and scrolling in the overview");
await timed("search 'fct_7' in the overview", () => page.fill("#search", "fct_7"));
await timed("search step in the overview", () => page.press("#search", "Enter"));
if (screenshot) await page.screenshot({ path: `${screenshot}_overview_search.png` });
await page.fill("#search", "");
// Back into cards at a spot of the overview.
const spot = await page.$eval("#graph-scroll", (s) => {
  const r = s.getBoundingClientRect();
  return [r.left + r.width * 0.4, r.top + r.height * 0.4];
});
await timed("click into cards", () => page.mouse.click(spot[0], spot[1]));
if (screenshot) await page.screenshot({ path: `${screenshot}_zoomed_in.png` });
// The page's graph block (JSON, deflated, in base64), read here rather than in the page: its
// objects in the renderer would count toward the renderer's peak memory.
const pageData = (() => {
  const html = fs.readFileSync(pageFile, "utf8");
  const text = html.match(/<script[^>]*id="lineage-data"[^>]*>([^<]*)<\/script>/)[1];
  return JSON.parse(zlib.inflateSync(Buffer.from(text, "base64")).toString("utf8"));
})();
// The card read by the most others, selected.
const hub = (() => {
  const counts = new Map();
  for (let k = 0; k < pageData.links.length; k += 2) {
    counts.set(pageData.links[k], (counts.get(pageData.links[k]) || 0) + 1);
  }
  const [index, readers] = [...counts].sort((a, b) => b[1] - a[1])[0];
  return [pageData.names[index], readers];
})();
console.log(`  most read: ${hub[0]} (${hub[1]} readers)`);
const hubId = pageData.ids[pageData.names.indexOf(hub[0])];
// Search brings it into view: step through the matches to it.
await page.fill("#search", hub[0]);
for (let i = 0; i < 100; i++) {
  const current = await page.$eval(".node-box.search-current", (g) => g.dataset.id).catch(() => null);
  if (current === hubId) break;
  await page.press("#search", "Enter");
}
await page.fill("#search", "");
await timed(`select the hub ${hub[0]}`, () => page.click(`.node-box[data-id="${hubId}"] .node-rect`));
if (screenshot) await page.screenshot({ path: `${screenshot}_hub.png` });
for (let i = 0; i < 5; i++) await page.keyboard.press("-");
// Until the view rests the overview shows its last paint moved and scaled; wait for the repaint.
await page.waitForTimeout(500);
if (screenshot) await page.screenshot({ path: `${screenshot}_hub_overview.png` });
console.log(`  renderer peak resident memory: ${rendererMemory().toFixed(0)} MB`);
// Columns last, at full size: at 50,000 models they bring half a million column-level edges.
await page.keyboard.press("1");
await timed("columns on", () => page.click(".toggle"));
await counts("columns on");
await markTasks();
await timed("scroll one screen (columns on)", () => scrollBy(900));
await timed("scroll to the middle (columns on)", () => scrollTo(0.5));
await counts("columns on, middle");
// The whole window around the view is drawn at idle after a jump.
await page.waitForTimeout(500);
await longestTask("scrolling with columns on, the idle work after it included");
await markTasks();
await frameTimes("scroll 60 px a frame, cards (columns on)", 120,
  "document.getElementById('graph-scroll').scrollTop += 60;");
await page.waitForTimeout(500);
await longestTask("scrolling 60 px a frame with columns on");
// Back where the figures below were first taken.
await scrollTo(0.5);
await page.waitForTimeout(500);
const withColumns = await visibleCard(5, true);
await timed(`select ${withColumns} (columns on)`, () =>
  page.click(`.node-box[data-id="${withColumns}"] .node-rect`, { position: { x: 100, y: 10 } }));
// A row is its label (older pages: a rect behind it carried the column's name).
const rowSelector = await page.evaluate((id) =>
  document.querySelector(`.node-box[data-id="${id}"] .col-label[data-column]`) ? ".col-label" : ".col-row",
withColumns);
const row = await page.evaluate(([id, rows]) =>
  document.querySelector(`.node-box[data-id="${id}"] ${rows}[data-column]`)?.dataset.column,
[withColumns, rowSelector]);
if (row !== undefined) {
  await timed(`select column ${row}`, () =>
    page.click(`.node-box[data-id="${withColumns}"] ${rowSelector}[data-column="${row}"]`));
  console.log(`  frames in 1 s with flowing dashes: ${await frameRate()}`);
}
if (screenshot) await page.screenshot({ path: `${screenshot}_columns.png` });
await timed("columns off", () => page.click(".toggle"));
console.log(`  renderer peak resident memory after the session: ${rendererMemory().toFixed(0)} MB`);
// The overview with columns on: half a million column-level edges between the cards.
await page.click(".toggle");
await page.waitForTimeout(500);
await markTasks();
await timed("zoom to fit (columns on)", () => page.click("#zoom-fit"));
await frameTimes("zoom in and out, resting every 20 frames, whole graph (columns on)", 160,
  `if (i % 40 < 20) { ${wheelZoom(-30).replace("-30", "i % 40 < 10 ? -30 : 30")} }`);
await page.waitForTimeout(500);
if (screenshot) await page.screenshot({ path: `${screenshot}_columns_overview.png` });
await longestTask("the overview with columns on");
console.log(`  renderer peak resident memory at the end: ${rendererMemory().toFixed(0)} MB`);
if (errors.length > 0) {
  console.log(`page errors: ${errors.join("; ")}`);
  process.exitCode = 1;
}
await browser.close();
