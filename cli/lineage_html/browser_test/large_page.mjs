// Times the lineage page of a large project in headless Chromium: first load and draw, a click on
// a card, a search, the columns switch, scrolling (near the top and in the middle of the canvas,
// where the most edges cross the view) and the frame rate while highlighted dashes flow. Not part
// of CTest (it needs a generated project).
// Usage: node large_page.mjs <chromium> <page.html> [screenshot prefix] (run from the directory
// holding node_modules, e.g. the browser test's work directory in the build tree).
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const require = createRequire(path.join(process.cwd(), "/"));
const { chromium } = require("playwright-core");
const [chromiumPath, pageFile, screenshot] = process.argv.slice(2);

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
  ],
});
const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
const errors = [];
page.on("pageerror", (e) => errors.push(e.message));

// Waits for two animation frames, so that style, layout and paint of the last change are done.
const settled = () => page.evaluate(() => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(resolve));
}));

const timed = async (label, action) => {
  const start = performance.now();
  await action();
  await settled();
  const ms = performance.now() - start;
  console.log(`${label}: ${ms.toFixed(0)} ms`);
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

// A card that is drawn and lies inside the visible part of the canvas.
const visibleCard = (nth) => page.evaluate((nth) => {
  const box = document.getElementById("graph-scroll").getBoundingClientRect();
  const inView = [...document.querySelectorAll(".node-box")].filter((g) => {
    const r = g.getBoundingClientRect();
    return r.top >= box.top && r.bottom <= box.bottom && r.left >= box.left &&
      r.right <= box.right;
  });
  return inView[Math.min(nth, inView.length - 1)].dataset.id;
}, nth);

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

await timed("load and first draw", () => page.goto(pathToFileURL(pageFile).href, { timeout: 300000 }));
// The renderer's script heap once the page is drawn (the largest part of its memory).
const heap = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : 0);
console.log(`  script heap after load: ${(heap / 1048576).toFixed(0)} MB`);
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
await timed("columns on", () => page.click(".toggle"));
await counts("columns on");
await timed("scroll one screen (columns on)", () => scrollBy(900));
await timed("scroll to the middle (columns on)", () => scrollTo(0.5));
await counts("columns on, middle");
const withColumns = await visibleCard(5);
await timed(`select ${withColumns} (columns on)`, () =>
  page.click(`.node-box[data-id="${withColumns}"] .node-rect`, { position: { x: 100, y: 10 } }));
const row = await page.evaluate((id) =>
  document.querySelector(`.node-box[data-id="${id}"] .col-row`)?.dataset.column, withColumns);
if (row !== undefined) {
  await timed(`select column ${row}`, () =>
    page.click(`.node-box[data-id="${withColumns}"] .col-row[data-column="${row}"]`));
  console.log(`  frames in 1 s with flowing dashes: ${await frameRate()}`);
}
if (screenshot) await page.screenshot({ path: `${screenshot}_columns.png` });
await timed("columns off", () => page.click(".toggle"));
if (errors.length > 0) {
  console.log(`page errors: ${errors.join("; ")}`);
  process.exitCode = 1;
}
await browser.close();
