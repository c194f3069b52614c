// Times the lineage page of a large project in headless Chromium: first load and draw, a click on
// a card, a search, and the columns switch. Not part of CTest (it needs a generated project).
// Usage: node large_page.mjs <chromium> <page.html> [screenshot.png] (run from the directory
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

await timed("load and first draw", () => page.goto(pathToFileURL(pageFile).href));
const cards = await page.locator(".node-box").count();
const edges = await page.locator("path.edge").count();
console.log(`cards drawn: ${cards}, edges drawn: ${edges}`);
const first = await page.$eval(".node-box:nth-of-type(1200)", (g) => g.dataset.id);
await timed(`select ${first}`, () => page.click(`.node-box[data-id="${first}"]`));
await timed("search 'fct_70.customer'", () => page.fill("#search", "fct_70.customer"));
await timed("clear search", () => page.fill("#search", ""));
await timed("columns on", () => page.click(".toggle"));
await timed("columns off", () => page.click(".toggle"));
if (screenshot) await page.screenshot({ path: screenshot });
if (errors.length > 0) {
  console.log(`page errors: ${errors.join("; ")}`);
  process.exitCode = 1;
}
await browser.close();
