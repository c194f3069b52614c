// Opens lineage pages written by tovu in headless Chromium and checks what a user sees and does:
// the whole-project view, a target's scoped view, a column's lineage, search, the columns switch,
// the panel's column list, the resize handle, and hostile names in the data.
// Usage: node page_test.mjs <chromium> <pages dir> <screenshots dir> (run from the directory
// holding node_modules).
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const require = createRequire(path.join(process.cwd(), "/"));
const { chromium } = require("playwright-core");

const [chromiumPath, pagesDir, shotsDir] = process.argv.slice(2);

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
  ],
});

const results = [];

// A fresh page per check; fails the check on a script error, a dialog or any network request.
async function check(name, pageFile, body) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console error: ${msg.text()}`);
  });
  page.on("dialog", async (dialog) => {
    problems.push(`dialog opened: ${dialog.message()}`);
    await dialog.dismiss();
  });
  page.on("request", (request) => {
    if (!request.url().startsWith("file:")) problems.push(`network request: ${request.url()}`);
  });
  try {
    await page.goto(pathToFileURL(path.join(pagesDir, pageFile)).href);
    await body(page);
    assert.deepEqual(problems, []);
    results.push({ name, ok: true });
  } catch (error) {
    results.push({ name, ok: false, error: error.stack || String(error) });
    await page.screenshot({ path: path.join(shotsDir, `FAILED_${name}.png`) }).catch(() => {});
  } finally {
    await context.close();
  }
}

const shot = (page, name) => page.screenshot({ path: path.join(shotsDir, `${name}.png`) });

const cardNames = (page, selector = ".node-box") =>
  page.$$eval(selector, (cards) => cards.map((c) => c.dataset.id).sort());

const visible = (page, id) => page.$eval(`#${id}`, (e) => !e.hidden && e.offsetParent !== null);

const panelColumns = (page) =>
  page.$$eval("#panel-columns li", (items) =>
    items.map((li) => li.dataset.column ?? li.textContent));

const summarySides = (page) =>
  page.$$eval("#panel-summary .summary-side", (sides) =>
    sides.map((side) => ({
      label: side.querySelector(".summary-label").textContent,
      sort: side.querySelector(".summary-sort").textContent,
      entries: [...side.querySelectorAll(".summary-entry, .summary-none")].map((e) => e.textContent),
    })));

const cardOf = (page, id) => page.locator(`.node-box[data-id="${id}"]`);

const SHOP_ALL = [
  "model.shop.constants", "model.shop.customer_orders", "model.shop.orders",
  "model.shop.stg_customers", "model.shop.stg_orders", "seed.shop.country_codes",
  "source.shop.raw.customers_raw", "source.shop.raw.orders_raw",
];
const ORDERS_RELATED = [
  "model.shop.customer_orders", "model.shop.orders", "model.shop.stg_customers",
  "model.shop.stg_orders", "source.shop.raw.customers_raw", "source.shop.raw.orders_raw",
];

await check("whole_project", "whole.html", async (page) => {
  assert.equal(await page.title(), "tovu lineage");
  assert.deepEqual(await cardNames(page), SHOP_ALL);
  assert.equal(await visible(page, "scope-banner"), false);
  assert.equal(await visible(page, "panel-empty"), true);
  assert.equal(await visible(page, "panel-content"), false);
  assert.equal(await page.textContent("#panel-empty"),
    "Select a model or source to inspect its lineage.");
  assert.equal(await page.getAttribute("#search", "placeholder"),
    "Search models, sources, or model.column…");
  assert.equal(await page.isChecked("#show-columns"), false);
  assert.equal(await page.locator(".col-row").count(), 0);
  assert.ok(await page.locator("path.edge").count() >= 5);
  assert.equal(await page.locator(".selected, .highlighted, .dimmed").count(), 0);
  // Layers become columns of cards: x = 32 + layer * 280.
  const x = async (id) => Number(await cardOf(page, id).locator(".node-rect").getAttribute("x"));
  assert.equal(await x("source.shop.raw.orders_raw"), 32);
  assert.equal(await x("model.shop.stg_orders"), 312);
  assert.equal(await x("model.shop.orders"), 592);
  assert.equal(await x("model.shop.customer_orders"), 872);
  await shot(page, "whole_project");

  // Selecting a card highlights its lineage; the background clears it again.
  await cardOf(page, "model.shop.stg_orders").click();
  assert.deepEqual(await cardNames(page, ".node-box.selected"), ["model.shop.stg_orders"]);
  assert.deepEqual(await cardNames(page, ".node-box.highlighted"), [
    "model.shop.customer_orders", "model.shop.orders", "source.shop.raw.orders_raw",
  ]);
  assert.equal(await page.locator(".node-box.dimmed").count(), 4);
  assert.equal(await page.textContent("#panel-kind"), "model");
  assert.equal(await page.textContent("#panel-title"), "stg_orders");
  await shot(page, "whole_project_selected");
  await page.mouse.click(1000, 760);
  assert.equal(await visible(page, "panel-empty"), true);
  assert.equal(await visible(page, "panel-content"), false);
  assert.equal(await page.locator(".selected, .highlighted, .dimmed").count(), 0);
});

await check("target_scoped", "target.html", async (page) => {
  assert.deepEqual(await cardNames(page), ORDERS_RELATED);
  assert.equal(await visible(page, "scope-banner"), true);
  assert.equal(await page.$eval("#scope-banner", (e) => getComputedStyle(e).display), "flex");
  assert.equal(await page.textContent("#scope-banner-text"),
    "Showing model orders and its lineage only.");
  assert.deepEqual(await cardNames(page, ".node-box.selected"), ["model.shop.orders"]);
  assert.equal(await page.textContent("#panel-title"), "orders");
  assert.equal(await page.isChecked("#show-columns"), false);
  // A scoped view keeps the layer's x, so empty columns stay empty.
  assert.equal(await cardOf(page, "model.shop.orders").locator(".node-rect").getAttribute("x"),
    "592");
  await shot(page, "target_scoped");

  await page.click("#scope-expand-btn");
  assert.deepEqual(await cardNames(page), SHOP_ALL);
  assert.equal(await visible(page, "scope-banner"), false);
  // Nothing narrows the scope again.
  await cardOf(page, "model.shop.constants").click();
  await page.fill("#search", "orders");
  await page.fill("#search", "");
  assert.equal(await visible(page, "scope-banner"), false);
  assert.equal(await page.locator(".node-box").count(), SHOP_ALL.length);
  await shot(page, "target_expanded");
});

await check("target_search_expands", "target.html", async (page) => {
  await page.fill("#search", "   ");
  assert.deepEqual(await cardNames(page), ORDERS_RELATED);
  await page.fill("#search", "const");
  assert.deepEqual(await cardNames(page), SHOP_ALL);
  assert.equal(await visible(page, "scope-banner"), false);
  assert.deepEqual(await cardNames(page, ".node-box.search-match"), ["model.shop.constants"]);
});

await check("target_column", "column.html", async (page) => {
  assert.equal(await page.isChecked("#show-columns"), true);
  assert.ok(await page.locator("rect.col-row").count() > 0);
  const active = await page.$$eval("rect.col-row.col-active", (rows) =>
    rows.map((r) => `${r.parentNode.dataset.id}.${r.dataset.column}`));
  assert.deepEqual(active, ["model.shop.orders.customer_id"]);
  assert.equal(await page.locator("text.col-label.col-active").count(), 1);
  const related = await page.$$eval("rect.col-row.col-related", (rows) =>
    rows.map((r) => `${r.parentNode.dataset.id}.${r.dataset.column}`).sort());
  assert.deepEqual(related, ["model.shop.customer_orders.customer_id",
    "model.shop.stg_orders.customer_id"]);
  const highlighted = await page.$$eval("path.edge.column-highlighted", (edges) =>
    edges.map((e) => `${e.dataset.upstream}.${e.dataset.upstreamColumn} -> ` +
      `${e.dataset.downstream}.${e.dataset.downstreamColumn}`).sort());
  assert.deepEqual(highlighted, [
    "model.shop.orders.customer_id -> model.shop.customer_orders.customer_id",
    "model.shop.stg_orders.customer_id -> model.shop.orders.customer_id",
    "source.shop.raw.orders_raw.customer_id -> model.shop.stg_orders.customer_id",
  ]);
  assert.deepEqual(await summarySides(page), [
    { label: "Upstream", sort: "A–Z",
      entries: ["orders_raw.customer_id", "stg_orders.customer_id"] },
    { label: "Downstream", sort: "A–Z", entries: ["customer_orders.customer_id"] },
  ]);
  assert.deepEqual(await page.$$eval("#panel-columns li.column-selected",
    (items) => items.map((li) => li.dataset.column)), ["customer_id"]);
  // The edge's end sits at the column row's middle: y + 40 + index * 24 + 12 + 4.
  const edge = page.locator(
    'path.edge[data-upstream="model.shop.stg_orders"][data-upstream-column="customer_id"]');
  const d = await edge.getAttribute("d");
  const y = Number(await cardOf(page, "model.shop.orders").locator(".node-rect").getAttribute("y"));
  assert.ok(d.endsWith(`592 ${y + 40 + 1 * 24 + 12 + 4}`), d);
  await shot(page, "target_column");

  await page.click(".summary-sort >> nth=0");
  assert.deepEqual(await summarySides(page), [
    { label: "Upstream", sort: "Z–A",
      entries: ["stg_orders.customer_id", "orders_raw.customer_id"] },
    { label: "Downstream", sort: "Z–A", entries: ["customer_orders.customer_id"] },
  ]);

  // Another column from the panel list; a column computed from a literal has no upstream.
  await page.click('#panel-columns li[data-column="label"]');
  assert.deepEqual(await summarySides(page), [
    { label: "Upstream", sort: "Z–A", entries: ["orders (unresolved)"] },
    { label: "Downstream", sort: "Z–A", entries: ["orders (unresolved)"] },
  ]);
  // Clicking a column row on another card selects that card and column.
  await page.click('.node-box[data-id="model.shop.stg_customers"] rect.col-row[data-column="name"]');
  assert.equal(await page.textContent("#panel-title"), "stg_customers");
  assert.deepEqual(await summarySides(page), [
    { label: "Upstream", sort: "Z–A", entries: ["customers_raw.name"] },
    { label: "Downstream", sort: "Z–A",
      entries: ["orders.customer_name", "orders (unresolved)"] },
  ]);
  await shot(page, "column_other_card");
});

await check("search", "whole.html", async (page) => {
  await page.fill("#search", "Orders.Customer");
  assert.deepEqual(await cardNames(page, ".node-box.search-match"), [
    "model.shop.customer_orders", "model.shop.orders", "model.shop.stg_orders",
  ]);
  assert.equal(await page.locator(".node-box.dimmed").count(), 5);
  assert.equal(await page.locator("path.edge:not(.dimmed)").count(), 0);
  await shot(page, "search_model_column");
  await page.fill("#search", ".name");
  assert.deepEqual(await cardNames(page, ".node-box.search-match"), [
    "model.shop.orders", "model.shop.stg_customers",
  ]);
  await page.fill("#search", "raw");
  assert.deepEqual(await cardNames(page, ".node-box.search-match"), [
    "source.shop.raw.customers_raw", "source.shop.raw.orders_raw",
  ]);
  // Selecting a card empties the search box.
  await cardOf(page, "model.shop.orders").click();
  assert.equal(await page.inputValue("#search"), "");
  assert.equal(await page.locator(".search-match").count(), 0);
});

await check("columns_toggle", "whole.html", async (page) => {
  const height = async () =>
    Number(await cardOf(page, "model.shop.orders").locator(".node-rect").getAttribute("height"));
  assert.equal(await height(), 40);
  await page.click(".toggle");
  assert.equal(await page.isChecked("#show-columns"), true);
  assert.equal(await height(), 40 + 5 * 24 + 8);
  assert.equal(await cardOf(page, "source.shop.raw.orders_raw").locator(".node-rect")
    .getAttribute("height"), "40");
  const labels = await cardOf(page, "model.shop.orders").locator("text.col-label").allTextContents();
  assert.deepEqual(labels, ["id", "customer_id", "customer_name", "amount_doubled ƒ", "label ƒ"]);
  const tip = await cardOf(page, "model.shop.orders")
    .locator('rect.col-row[data-column="amount_doubled"] title').textContent();
  assert.equal(tip, "o.amount * 2");
  await shot(page, "columns_on");
  await page.click(".toggle");
  assert.equal(await height(), 40);
  assert.equal(await page.locator(".col-row").count(), 0);
});

await check("panel_columns_sort_and_filter", "whole.html", async (page) => {
  await cardOf(page, "model.shop.orders").click();
  const source = ["id", "customer_id", "customer_name", "amount_doubled", "label"];
  assert.deepEqual(await panelColumns(page), source);
  assert.equal(await page.textContent("#panel-columns-sort"), "Order");
  await page.click("#panel-columns-sort");
  assert.equal(await page.textContent("#panel-columns-sort"), "A–Z");
  assert.deepEqual(await panelColumns(page),
    ["amount_doubled", "customer_id", "customer_name", "id", "label"]);
  await page.click("#panel-columns-sort");
  assert.equal(await page.textContent("#panel-columns-sort"), "Z–A");
  assert.deepEqual(await panelColumns(page),
    ["label", "id", "customer_name", "customer_id", "amount_doubled"]);
  await page.click("#panel-columns-sort");
  assert.equal(await page.textContent("#panel-columns-sort"), "Order");
  assert.deepEqual(await panelColumns(page), source);
  await page.fill("#panel-columns-search", "  CUST ");
  assert.deepEqual(await panelColumns(page), ["customer_id", "customer_name"]);
  await shot(page, "panel_filter");
  await page.fill("#panel-columns-search", "zzz");
  assert.deepEqual(await panelColumns(page), ["No columns match."]);
  await page.fill("#panel-columns-search", "");
  // The </script> text of an expression is shown as text.
  const expr = await page.$eval('#panel-columns li[data-column="label"] .panel-col-expr',
    (e) => [e.textContent, e.title]);
  assert.deepEqual(expr, ["'</script><b>x</b>'", "'</script><b>x</b>'"]);
  assert.equal(await page.locator("#panel-columns b").count(), 0);
  await cardOf(page, "source.shop.raw.orders_raw").click();
  assert.equal(await page.textContent("#panel-kind"), "source");
  assert.deepEqual(await panelColumns(page), ["(no columns)"]);
  await cardOf(page, "seed.shop.country_codes").click();
  assert.equal(await page.textContent("#panel-kind"), "seed");
  await cardOf(page, "model.shop.stg_orders").click();
  assert.equal(await page.textContent('#panel-columns li[data-column="id"] .panel-col-type'),
    "integer");
});

await check("resize_handle", "whole.html", async (page) => {
  const handle = await page.locator("#panel-resize-handle").boundingBox();
  const mainWidth = await page.$eval("#main", (e) => e.clientWidth);
  const panelWidth = () => page.$eval("#panel", (e) => e.getBoundingClientRect().width);
  assert.equal(await panelWidth(), 300);
  const x = handle.x + handle.width / 2;
  const y = handle.y + 200;
  await page.mouse.move(x, y);
  await page.mouse.down();
  assert.equal(await page.$eval("#panel-resize-handle", (e) => e.classList.contains("active")),
    true);
  await page.mouse.move(x - 100, y, { steps: 4 });
  assert.equal(await panelWidth(), 400);
  await page.mouse.move(5, y, { steps: 4 });
  assert.equal(await panelWidth(), mainWidth - 300);
  await page.mouse.up();
  assert.equal(await page.$eval("#panel-resize-handle", (e) => e.classList.contains("active")),
    false);
  await shot(page, "resize_widest");
  const again = await page.locator("#panel-resize-handle").boundingBox();
  await page.mouse.move(again.x + 3, y);
  await page.mouse.down();
  await page.mouse.move(1395, y, { steps: 4 });
  await page.mouse.up();
  assert.equal(await panelWidth(), 220);
});

await check("script_text_in_names", "odd_whole.html", async (page) => {
  assert.deepEqual(await cardNames(page), [
    "model.odd.a_model_with_a_thirty_char_nam", "model.odd.weird", "source.odd.raw.events",
  ]);
  assert.equal(await page.locator("img").count(), 0);
  assert.equal(await page.locator("script").count(), 1);
  const title = await cardOf(page, "model.odd.weird").locator(".node-title").textContent();
  assert.equal(title, "weird</script><img src=x …");
  const longTitle = await cardOf(page, "model.odd.a_model_with_a_thirty_char_nam")
    .locator(".node-title").textContent();
  assert.equal(longTitle, "a_model_with_a_thirty_cha…");
  assert.equal(await cardOf(page, "model.odd.a_model_with_a_thirty_char_nam")
    .locator(":scope > title").textContent(), "model model.odd.a_model_with_a_thirty_char_nam");
  await page.click(".toggle");
  const labels = await page.locator("text.col-label").allTextContents();
  assert.deepEqual(labels, ["</script><script>alert(…", "a_column_name_that_is_v…", "flag ƒ"]);
  await shot(page, "script_text_in_names");
});

await check("script_text_target", "odd_target.html", async (page) => {
  assert.equal(await page.textContent("#scope-banner-text"),
    "Showing model weird</script><img src=x onerror=alert(1)> and its lineage only.");
  assert.equal(await page.textContent("#panel-title"), "weird</script><img src=x onerror=alert(1)>");
  assert.equal(await page.locator("img").count(), 0);
  await shot(page, "script_text_target");
});

await browser.close();

let failed = 0;
for (const result of results) {
  console.log(`${result.ok ? "ok  " : "FAIL"} ${result.name}`);
  if (!result.ok) {
    failed += 1;
    console.log(result.error);
  }
}
console.log(`${results.length - failed} passed, ${failed} failed; screenshots in ${shotsDir}`);
process.exit(failed === 0 ? 0 : 1);
