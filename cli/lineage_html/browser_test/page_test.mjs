// Opens lineage pages written by tovu in headless Chromium and checks what a user sees and does:
// the whole-project view, a target's scoped view, a column's lineage, search, the columns switch,
// the panel's column list, the resize handle, hostile names in the data, a graph large enough to
// be drawn only near the view, and edges to ids that have no record; on the repository's example
// and real projects of the corpus: edges that keep clear of the cards they pass, the target in
// view, search that brings its matches into view, a model reading itself, titles that fit.
// Usage: node page_test.mjs <chromium> <pages dir> <screenshots dir> (run from the directory
// holding node_modules).
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import vm from "node:vm";
import zlib from "node:zlib";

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
    // A blob: address is the page's own script in memory (the overview's edge painter).
    const url = request.url();
    if (!url.startsWith("file:") && !url.startsWith("blob:")) {
      problems.push(`network request: ${url}`);
    }
  });
  const start = Date.now();
  try {
    await page.goto(pathToFileURL(path.join(pagesDir, pageFile)).href);
    await started(page);
    await body(page);
    assert.deepEqual(problems, []);
    results.push({ name, ok: true, ms: Date.now() - start });
  } catch (error) {
    results.push({ name, ok: false, error: error.stack || String(error), ms: Date.now() - start });
    await page.screenshot({ path: path.join(shotsDir, `FAILED_${name}.png`) }).catch(() => {});
  } finally {
    await context.close();
  }
}

// The viewer starts once the page's data blocks are inflated, which may be after the load event;
// it marks when its first view is drawn, or says in a line why it could not start.
const started = (page) => page.waitForFunction(() =>
  performance.getEntriesByName("lineage-drawn").length > 0 ||
  document.querySelector(".start-problem") !== null);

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

// The page's records as the export has them (id, name, layer, columns), read from its data
// blocks (deflated, in base64: the graph block JSON, the column block bytes); runs in the page.
async function readRecords() {
  const read = async (id) => {
    const bytes = Uint8Array.from(atob(document.getElementById(id).textContent),
      (c) => c.charCodeAt(0));
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  };
  const graph = JSON.parse(new TextDecoder().decode(await read("lineage-data")));
  // A header of four numbers (text length, then the counts of the three number lists), the
  // names and texts as JSON padded to four bytes, then the lists, columns first.
  const bytes = await read("lineage-columns");
  const view = new DataView(bytes.buffer);
  const textLength = view.getInt32(0, true);
  const block = JSON.parse(new TextDecoder().decode(bytes.subarray(16, 16 + textLength)));
  const numbersAt = 16 + Math.ceil(textLength / 4) * 4;
  block.columns = Array.from({ length: view.getInt32(4, true) },
    (_, k) => view.getInt32(numbersAt + 4 * k, true));
  let k = 0;
  return graph.names.map((name, i) => {
    const columns = [];
    for (let c = 0; c < graph.column_counts[i]; c++, k++) {
      columns.push({ name: block.names[block.columns[3 * k]] });
    }
    return { id: graph.ids[i], name, layer: graph.layers[i], columns };
  });
}
const pageRecords = (page) => page.evaluate(readRecords);

const SHOP_ALL = [
  "model.shop.constants", "model.shop.customer_orders", "model.shop.orders",
  "model.shop.stg_customers", "model.shop.stg_orders", "seed.shop.country_codes",
  "source.shop.raw.customers_raw", "source.shop.raw.orders_raw",
];
const ORDERS_RELATED = [
  "model.shop.customer_orders", "model.shop.orders", "model.shop.stg_customers",
  "model.shop.stg_orders", "source.shop.raw.customers_raw", "source.shop.raw.orders_raw",
];

// The page's own inflater (used when the column block is asked for before the browser has
// inflated it) against zlib, on streams of every block type: stored, fixed and dynamic codes,
// long and overlapping matches, and a text larger than its first output buffer.
{
  const start = Date.now();
  try {
    const script = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)),
      "../assets/viewer/start.js"), "utf8");
    const element = { style: {}, replaceChildren() {} };
    const sandbox = {
      document: { createElement: () => element, getElementById: () => element }, TextDecoder,
    };
    vm.runInNewContext(script, sandbox);
    let json = "";
    for (let i = 0; json.length < 3000000; i++) {
      json += `{"id":"model.p.m_${i}","n":${(i * 7919) % 100003},"t":"${"ab".repeat(i % 40)}"},`;
    }
    const random = Buffer.alloc(70000);
    for (let i = 0, x = 1; i < random.length; i++) random[i] = (x = (x * 48271) % 2147483647) & 255;
    const { Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE } = zlib.constants;
    const cases = [
      ["", {}], ["a", {}], ["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {}],
      [json, {}], [json, { level: 1 }], [json, { level: 9 }], [json, { level: 0 }],
      [json.slice(0, 200000), { strategy: Z_FIXED }], [json.slice(0, 200000), { strategy: Z_RLE }],
      [json.slice(0, 200000), { strategy: Z_HUFFMAN_ONLY }], [random, {}], [random, { level: 0 }],
    ];
    for (const [text, options] of cases) {
      const bytes = Buffer.from(text);
      const inflated = sandbox.inflateZlib(new Uint8Array(zlib.deflateSync(bytes, options)));
      assert.ok(Buffer.from(inflated).equals(bytes), `${bytes.length} bytes, ${JSON.stringify(options)}`);
    }
    assert.throws(() => sandbox.inflateZlib(new Uint8Array(zlib.deflateSync(json).subarray(0, 5000))));

    // The column block's bytes read back, at an odd offset too; sizes that do not add up fail.
    const block = columnBlockBytes({ names: ["id", "é"], texts: ["int"], columns: [0, 0, -1, 1, -1, -1],
      model_links: [1, 1], edges: [0, 0, 1, 1, 1, 0, -1, 1, 1] });
    const odd = new Uint8Array(block.length + 1);
    odd.set(block, 1);
    for (const bytes of [new Uint8Array(block), odd.subarray(1)]) {
      const read = sandbox.parseColumnBlock(bytes);
      assert.deepEqual([[...read.names], [...read.texts], [...read.columns], [...read.model_links],
        [...read.stored_edges]], [["id", "é"], ["int"], [0, 0, -1, 1, -1, -1], [1, 2],
        [0, 0, 1, 1, 1, 0, -1, 1, 1]]);
    }
    // Columns are kept in 16 bits while the names and texts allow it, whole past that.
    for (const count of [0x7fff, 0x8000 + 1]) {
      const names = Array.from({ length: count }, (_, i) => `c${i}`);
      const columns = [count - 1, -1, -1, 0, 0, count > 0x8000 ? 0x8000 : 1];
      const read = sandbox.parseColumnBlock(new Uint8Array(columnBlockBytes({
        names, texts: names, columns, model_links: [], edges: [] })));
      assert.deepEqual([...read.columns], columns, `${count} names`);
    }
    for (const damaged of [block.subarray(0, 12), block.subarray(0, block.length - 4),
      Buffer.concat([block, Buffer.alloc(4)])]) {
      assert.throws(() => sandbox.parseColumnBlock(new Uint8Array(damaged)),
        /the page's column data is damaged/);
    }
    results.push({ name: "script_inflater", ok: true, ms: Date.now() - start });
  } catch (error) {
    results.push({ name: "script_inflater", ok: false, error: error.stack, ms: Date.now() - start });
  }
}

// The data travels deflated; a browser that cannot inflate it says so in one line instead of
// showing an empty page, and one that can reads the same page in full.
await check("data_needs_decompression", "whole.html", async (page) => {
  assert.equal(await page.locator(".node-box").count(), SHOP_ALL.length);
  assert.equal(await page.locator("script[type='application/json']").count(), 0);
  for (const id of ["lineage-data", "lineage-columns"]) {
    assert.match(await page.$eval(`#${id}`, (s) => s.textContent), /^[A-Za-z0-9+/]+=*$/);
  }
  // A damaged graph block: the viewer cannot start, and says so.
  const whole = fs.readFileSync(path.join(pagesDir, "whole.html"), "utf8");
  fs.writeFileSync(path.join(pagesDir, "damaged.html"), whole.replace(
    /(<script type="application\/zlib" id="lineage-data">)([A-Za-z0-9+/=]+)/,
    (_, open, data) => open + data.slice(0, Math.floor(data.length / 8) * 4)));
  const damaged = await page.context().newPage();
  const errors = [];
  damaged.on("pageerror", (error) => errors.push(error.message));
  await damaged.goto(pathToFileURL(path.join(pagesDir, "damaged.html")).href);
  await started(damaged);
  assert.match(await damaged.textContent(".start-problem"), /^The page's data could not be read: /);
  assert.deepEqual(errors, []);
  await damaged.close();

  // Without Uint8Array.fromBase64 the blocks are read through atob.
  await page.addInitScript(() => { delete Uint8Array.fromBase64; });
  await page.reload();
  await started(page);
  assert.equal(await page.locator(".node-box").count(), SHOP_ALL.length);

  await page.addInitScript(() => { delete window.DecompressionStream; });
  await page.reload();
  await started(page);
  assert.match(await page.textContent(".start-problem"),
    /^This page needs a newer browser: .*DecompressionStream/);
  assert.equal(await page.locator(".node-box").count(), 0);
  await shot(page, "no_decompression");
});

await check("whole_project", "whole.html", async (page) => {
  assert.equal(await page.title(), "tovu lineage");
  assert.deepEqual(await cardNames(page), SHOP_ALL);
  // A small graph's cards keep their shadows.
  assert.notEqual(await page.$eval(".node-rect", (r) => getComputedStyle(r).filter), "none");
  assert.equal(await visible(page, "scope-banner"), false);
  assert.equal(await visible(page, "panel-empty"), true);
  assert.equal(await visible(page, "panel-content"), false);
  assert.equal(await page.textContent("#panel-empty"),
    "Select a model or source to inspect its lineage.");
  assert.equal(await page.getAttribute("#search", "placeholder"),
    "Search models, sources, or model.column…");
  assert.equal(await page.isChecked("#show-columns"), false);
  assert.equal(await page.locator(".col-label").count(), 0);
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
  // A faded card drops its shadow (its blur would be drawn again for nothing on every change);
  // the others keep theirs.
  const shadows = await page.$$eval(".node-box", (cards) => cards.map((card) =>
    `${card.classList.contains("dimmed") ? "dimmed" : "lit"} ` +
    `${getComputedStyle(card.querySelector(".node-rect")).filter === "none" ? "none" : "shadow"}`));
  assert.deepEqual([...new Set(shadows)].sort(), ["dimmed none", "lit shadow"]);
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

await check("target_search_in_scope_and_back", "target.html", async (page) => {
  // Matches inside the scope keep it.
  await page.fill("#search", "stg_");
  assert.deepEqual(await cardNames(page), ORDERS_RELATED);
  assert.equal(await page.textContent("#search-count"), "1 of 2");
  assert.equal(await visible(page, "scope-back"), false);
  // One that matches nothing anywhere keeps it too.
  for (const text of ["no_such_model", "orders.no_such_column"]) {
    await page.fill("#search", text);
    assert.equal(await page.textContent("#search-count"), "No matches");
    assert.deepEqual(await cardNames(page), ORDERS_RELATED);
    assert.equal(await visible(page, "scope-banner"), true);
    assert.equal(await visible(page, "scope-back"), false);
  }
  // A search with no match in it widens to the whole project, and the target can be gone back to.
  await page.fill("#search", "const");
  assert.deepEqual(await cardNames(page), SHOP_ALL);
  assert.equal(await visible(page, "scope-back"), true);
  await page.click("#scope-back-btn");
  assert.deepEqual(await cardNames(page), ORDERS_RELATED);
  assert.deepEqual(await cardNames(page, ".node-box.selected"), ["model.shop.orders"]);
  assert.equal(await visible(page, "scope-banner"), true);
  assert.equal(await visible(page, "scope-back"), false);
});

await check("panel_relatives", "whole.html", async (page) => {
  await cardOf(page, "model.shop.orders").click();
  const sides = await page.$$eval("#panel-relatives .relatives-side", (all) => all.map((s) => [
    s.querySelector(".panel-section-label").textContent,
    ...[...s.querySelectorAll(".relative-link, .summary-none")].map((e) => e.textContent)]));
  assert.deepEqual(sides, [
    ["Upstream (2)", "stg_customers", "stg_orders"],
    ["Downstream (1)", "customer_orders"],
  ]);
  await page.click('#panel-relatives .relative-link[data-id="model.shop.customer_orders"]');
  assert.equal(await page.textContent("#panel-title"), "customer_orders");
  assert.deepEqual(await cardNames(page, ".node-box.selected"), ["model.shop.customer_orders"]);
});

await check("target_column", "column.html", async (page) => {
  assert.equal(await page.isChecked("#show-columns"), true);
  assert.ok(await page.locator("text.col-label").count() > 0);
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
  await page.click('.node-box[data-id="model.shop.stg_customers"] text.col-label[data-column="name"]');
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
  // A row under the pointer is lit and gives its card the column's expression as tooltip;
  // only the rows that show something have a background.
  const orders = cardOf(page, "model.shop.orders");
  assert.equal(await page.locator("rect.col-row").count(), 0);
  await orders.locator('text.col-label[data-column="amount_doubled"]').hover();
  assert.equal(await orders.locator(":scope > title").textContent(), "o.amount * 2");
  assert.deepEqual(await page.$$eval("rect.col-row.col-hover", (rows) => rows.map((r) =>
    `${r.parentNode.dataset.id}.${r.dataset.column}`)), ["model.shop.orders.amount_doubled"]);
  await orders.locator(".node-rect").hover({ position: { x: 100, y: 10 } });
  assert.equal(await orders.locator(":scope > title").textContent(), "model model.shop.orders");
  assert.equal(await page.locator("rect.col-row").count(), 0);
  // A click anywhere on a row, not only on its label, selects its column.
  await orders.locator(".node-rect").click({ position: { x: 190, y: 40 + 4 + 3 * 24 + 12 } });
  assert.deepEqual(await page.$$eval("rect.col-row.col-active", (rows) => rows.map((r) =>
    `${r.parentNode.dataset.id}.${r.dataset.column}`)), ["model.shop.orders.amount_doubled"]);
  assert.deepEqual(await page.$$eval("text.col-label.col-active", (labels) =>
    labels.map((l) => l.dataset.column)), ["amount_doubled"]);
  // With rows, a card fades by its own opacity, so that its rows need not be styled again;
  // without them by the fill and stroke opacity its few parts inherit.
  const fade = () => page.$eval(".node-box.dimmed", (card) => {
    const style = getComputedStyle(card);
    return [style.opacity, style.fillOpacity, style.strokeOpacity];
  });
  assert.deepEqual(await fade(), ["0.28", "1", "1"]);
  await shot(page, "columns_on");
  await page.click(".toggle");
  assert.deepEqual(await fade(), ["1", "0.28", "0.28"]);
  assert.equal(await height(), 40);
  assert.equal(await page.locator(".col-label").count(), 0);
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

// Card titles that spill past the card's right edge (less its 14-pixel inner margin), that two
// cards show alike, that are not the card's name whole or cut with "…" into parts of it kept in
// order (for a name that other records share, of the id without its kind: "bronze.blocks"), that
// are cut in the middle although one more character would fit, or that are cut elsewhere than in
// the middle although the middle cut reads as no other name.
const titleProblems = async (page) => page.$$eval(".node-box", (cards, records) => {
  const problems = [];
  const names = new Map(records.map((n) => [n.id, n.name]));
  const counts = new Map();
  for (const n of records) counts.set(n.name, (counts.get(n.name) || 0) + 1);
  const svg = document.getElementById("graph");
  const probe = document.createElementNS("http://www.w3.org/2000/svg", "text");
  probe.setAttribute("class", "node-title");
  svg.appendChild(probe);
  const width = (text) => {
    probe.textContent = text;
    return probe.getComputedTextLength();
  };
  // Whether a text starts with the first part, ends with the last and holds the others between.
  const reads = (text, parts) => {
    if (parts.length === 1) return text === parts[0];
    if (!text.startsWith(parts[0]) || !text.endsWith(parts[parts.length - 1])) return false;
    let at = parts[0].length;
    const end = text.length - parts[parts.length - 1].length;
    for (const part of parts.slice(1, -1)) {
      const found = text.indexOf(part, at);
      if (found < 0) return false;
      at = found + part.length;
    }
    return at <= end;
  };
  const shownBy = new Map();
  for (const card of cards) {
    const rect = card.querySelector(".node-rect");
    const title = card.querySelector(".node-title");
    const id = card.dataset.id;
    const name = names.get(id);
    const right = Number(title.getAttribute("x")) + title.getComputedTextLength();
    if (right > Number(rect.getAttribute("x")) + 208 - 14) problems.push(`${name} spills`);
    const text = title.textContent;
    if (shownBy.has(text)) problems.push(`${id} shown as ${text}, as ${shownBy.get(text)} is`);
    shownBy.set(text, id);
    if (text === name) continue;
    const parts = text.split("…");
    if (counts.get(name) > 1) {
      // The id less its leading parts.
      const segments = id.split(".");
      if (!segments.some((_, k) => k > 0 && reads(segments.slice(k).join("."), parts))) {
        problems.push(`${name} shown as ${text}`);
      }
      continue;
    }
    if (parts.length === 1 || !reads(name, parts)) {
      problems.push(`${name} shown as ${text}`);
      continue;
    }
    // Cut in the middle: the name's first half of the kept characters, "…", then the rest
    // from its end.
    const all = [...name];
    const head = (kept) => {
      let head = Math.ceil(kept / 2);
      const first = all.indexOf("_");
      if (first > 0 && name.indexOf("__", first + 1) > 0) head = Math.min(head, first + 1);
      return head;
    };
    const cutParts = (kept) =>
      [all.slice(0, head(kept)).join(""), all.slice(all.length - (kept - head(kept))).join("")];
    const cut = (kept) => cutParts(kept).join("…");
    const kept = [...text].length - (parts.length - 1);
    const longer = kept + 1 === all.length ? name : cut(kept + 1);
    if (text === cut(kept)) {
      if (width(longer) <= 208 - 28 - 1) problems.push(`${name} cut too short as ${text}`);
    } else if (!records.some((n) => n.name !== name && [...n.name].length > kept &&
        reads(n.name, cutParts(kept)))) {
      problems.push(`${name} shown as ${text} where ${cut(kept)} reads as no other name`);
    }
  }
  probe.remove();
  return problems;
}, await pageRecords(page));

await check("script_text_in_names", "odd_whole.html", async (page) => {
  assert.deepEqual(await cardNames(page), [
    "model.odd.a_model_with_a_thirty_char_nam", "model.odd.weird", "source.odd.raw.events",
  ]);
  assert.equal(await page.locator("img").count(), 0);
  assert.equal(await page.locator("script").count(), 3);
  assert.equal(await page.locator("script:not([type])").count(), 1);
  // Titles too wide for the card keep their start and end, cut in the middle.
  const title = await cardOf(page, "model.odd.weird").locator(".node-title").textContent();
  assert.ok(title.startsWith("weird</sc") && title.endsWith("alert(1)>") &&
    title.includes("…"), title);
  assert.deepEqual(await titleProblems(page), []);
  assert.equal(await cardOf(page, "model.odd.a_model_with_a_thirty_char_nam")
    .locator(":scope > title").textContent(), "model model.odd.a_model_with_a_thirty_char_nam");
  await page.click(".toggle");
  const labels = await page.locator("text.col-label").allTextContents();
  assert.deepEqual(labels, ["</script><script>alert(…", "a_column_name_that_is_v…", "flag ƒ"]);
  await shot(page, "script_text_in_names");
});

// Names that share a long start and a long end, and a table of two sources: every card reads
// apart from the others, and still names its model in full in its tooltip and in the panel.
{
  const family = "stg_marketing_cloud__";
  const models = ["company_property_history_tmp", "contact_property_history_tmp",
    "deal_property_history_tmp", "ticket_property_history_tmp", "company_tmp",
    "deal_pipeline_stage_tmp", "deal_pipeline_tmp", "ticket_pipeline_stage_tmp"]
    .map((part) => family + part);
  const nodes = [
    { id: "source.t.bronze.blocks", name: "blocks", kind: "origin", layer: 0, columns: [] },
    { id: "source.t.bronze_streamline.blocks", name: "blocks", kind: "origin", layer: 0,
      columns: [] },
    ...models.map((name) => ({ id: `model.t.${name}`, name, kind: "node", layer: 1,
      columns: [] })),
  ];
  const edges = models.map((name, i) => ({ upstream: nodes[i % 2].id, downstream: `model.t.${name}` }));
  writeDataPage("titles.html", { nodes, edges, node_term: "model", origin_term: "source" });
}
await check("titles_read_apart", "titles.html", async (page) => {
  assert.deepEqual(await titleProblems(page), []);
  const titles = await page.$$eval(".node-box", (cards) => Object.fromEntries(cards.map((c) =>
    [c.dataset.id, c.querySelector(".node-title").textContent])));
  assert.equal(titles["source.t.bronze.blocks"], "bronze.blocks");
  assert.equal(titles["source.t.bronze_streamline.blocks"], "bronze_streamline.blocks");
  const id = "model.t.stg_marketing_cloud__contact_property_history_tmp";
  assert.ok(titles[id].includes("…"), titles[id]);
  assert.equal(await cardOf(page, id).locator(":scope > title").textContent(), `model ${id}`);
  await cardOf(page, id).click();
  assert.equal(await page.textContent("#panel-title"), id.slice(8));
  await shot(page, "titles_read_apart");
});

await check("script_text_target", "odd_target.html", async (page) => {
  assert.equal(await page.textContent("#scope-banner-text"),
    "Showing model weird</script><img src=x onerror=alert(1)> and its lineage only.");
  assert.equal(await page.textContent("#panel-title"), "weird</script><img src=x onerror=alert(1)>");
  assert.equal(await page.locator("img").count(), 0);
  await shot(page, "script_text_target");
});

// Pages with made-up data in the template tovu wrote: a graph large enough to be drawn only
// near the view, and a small one with edges to ids that have no record.
function writeDataPage(name, graph) {
  const [graphBlock, columnBlock] = compactBlocks(graph);
  if (graph.initial_target !== undefined) graphBlock.initial_target = graph.initial_target;
  const block = (id, bytes) => `<script type="application/zlib" id="${id}">` +
    `${zlib.deflateSync(bytes).toString("base64")}</script>`;
  const lines = fs.readFileSync(path.join(pagesDir, "whole.html"), "utf8").split("\n");
  for (const [id, value] of [["lineage-data", Buffer.from(JSON.stringify(graphBlock))],
    ["lineage-columns", columnBlockBytes(columnBlock)]]) {
    const at = lines.findIndex((line) => line.startsWith(`<script type="application/zlib" id="${id}">`));
    lines[at] = block(id, value);
  }
  fs.writeFileSync(path.join(pagesDir, name), lines.join("\n"));
}

// The column block's bytes as tovu writes them (page_data.h): a header of four numbers, the
// names and texts as JSON padded with spaces to four bytes, the number lists; numbers 32-bit
// little-endian.
function columnBlockBytes({ names, texts, columns, model_links: modelLinks, edges }) {
  const text = Buffer.from(JSON.stringify({ names, texts }));
  const padded = Buffer.concat([text, Buffer.from(" ".repeat((4 - (text.length % 4)) % 4))]);
  const numbers = [text.length, columns.length, modelLinks.length, edges.length];
  const head = Buffer.from(new Int32Array(numbers).buffer);
  const tail = Buffer.from(new Int32Array([...columns, ...modelLinks, ...edges]).buffer);
  return Buffer.concat([head, padded, tail]);
}

// The page's two data blocks for an export-shaped graph, records in the order given (tovu
// orders them within layers itself; these pages keep the order they are written in).
function compactBlocks(graph) {
  const ids = graph.nodes.map((n) => n.id);
  const idIndex = new Map();
  const repeatedIds = [];
  ids.forEach((id, i) => {
    if (!idIndex.has(id)) idIndex.set(id, i);
    else repeatedIds.push(i, idIndex.get(id));
  });
  const idOf = (id) => {
    if (!idIndex.has(id)) { idIndex.set(id, ids.length); ids.push(id); }
    return idIndex.get(id);
  };
  const table = () => {
    const list = [];
    const index = new Map();
    const add = (text) => {
      if (text === undefined) return -1;
      if (!index.has(text)) { index.set(text, list.length); list.push(text); }
      return index.get(text);
    };
    return { list, add };
  };
  const materializations = table();
  const names = table();
  const texts = table();
  const columns = [];
  for (const n of graph.nodes) {
    for (const c of n.columns) {
      columns.push(names.add(c.name), texts.add(c.data_type), texts.add(c.expression));
    }
  }
  const links = [];
  const linkIndex = new Map();
  const modelLinks = [];
  const edges = [];
  const seen = new Set();
  // Link numbers are stored as differences from the previous one of their list.
  let lastModelLink = 0;
  let lastEdgeLink = 0;
  for (const e of graph.edges) {
    const up = idOf(e.upstream);
    const down = idOf(e.downstream);
    const key = `${up} ${down}`;
    if (!linkIndex.has(key)) { linkIndex.set(key, links.length / 2); links.push(up, down); }
    const link = linkIndex.get(key);
    if (e.upstream_column === undefined) {
      if (!seen.has(`model ${link}`)) {
        seen.add(`model ${link}`);
        modelLinks.push(link - lastModelLink);
        lastModelLink = link;
      }
      continue;
    }
    const edge = [link, names.add(e.upstream_column), names.add(e.downstream_column)];
    if (seen.has(edge.join())) continue;
    seen.add(edge.join());
    edges.push(link - lastEdgeLink, edge[1], edge[2]);
    lastEdgeLink = link;
  }
  const graphBlock = {
    node_term: graph.node_term,
    origin_term: graph.origin_term,
    ids,
    names: graph.nodes.map((n) => n.name),
    kinds: graph.nodes.map((n) => n.kind[0]).join(""),
    materializations: materializations.list,
    materialization: graph.nodes.map((n) => materializations.add(n.materialization)),
    layers: graph.nodes.map((n) => n.layer),
    column_counts: graph.nodes.map((n) => n.columns.length),
    links,
  };
  if (repeatedIds.length > 0) graphBlock.repeated_ids = repeatedIds;
  return [graphBlock, { names: names.list, texts: texts.list, columns, model_links: modelLinks, edges }];
}

const pad = (i) => String(i).padStart(3, "0");
const src = (i) => `source.big.raw.src_${pad(i)}`;
const stg = (i) => `model.big.stg_${pad(i)}`;
const fct = (i) => `model.big.fct_${pad(i)}`;
const GHOST = "model.big.ghost";
const NOWHERE = "model.big.nowhere";
// 300 sources, 600 staging models (one source each), 400 facts reading stg i and stg 599 - i, so
// many edges run the whole height of the canvas; plus edges to and from ids with no record. With
// rows, the models have from none to three more columns, named by the model.
function bigGraph(rows = false) {
  const extra = (i) =>
    Array.from({ length: rows ? i % 4 : 0 }, (_, k) => ({ name: `extra_${(i + k) % 5}` }));
  const nodes = [];
  const edges = [];
  const column = (from, to, upstream_column, downstream_column) =>
    edges.push({ upstream: from, downstream: to, upstream_column, downstream_column });
  for (let i = 0; i < 300; i++) {
    nodes.push({ id: src(i), name: `src_${pad(i)}`, kind: "origin", layer: 0, columns: [] });
  }
  for (let i = 0; i < 600; i++) {
    nodes.push({ id: stg(i), name: `stg_${pad(i)}`, kind: "node", materialization: "view",
      layer: 1, columns: [{ name: "id" }, { name: "amount", data_type: "int" },
        { name: "note", expression: "'x'" }, ...extra(i)] });
    edges.push({ upstream: src(i % 300), downstream: stg(i) });
    column(src(i % 300), stg(i), "id", "id");
  }
  for (let i = 0; i < 400; i++) {
    nodes.push({ id: fct(i), name: `fct_${pad(i)}`, kind: "node", materialization: "table",
      layer: 2, columns: [{ name: "id" }, { name: "amount" }, ...extra(i + 1)] });
    edges.push({ upstream: stg(i), downstream: fct(i) });
    edges.push({ upstream: stg(599 - i), downstream: fct(i) });
    column(stg(i), fct(i), "id", "id");
    column(stg(599 - i), fct(i), "amount", "amount");
  }
  edges.push({ upstream: GHOST, downstream: fct(0) });
  column(GHOST, fct(0), "id", "id");
  edges.push({ upstream: fct(1), downstream: NOWHERE });
  return { nodes, edges, node_term: "model", origin_term: "source" };
}
writeDataPage("large.html", bigGraph());
writeDataPage("large_rows.html", bigGraph(true));
writeDataPage("dangling.html", {
  nodes: [
    { id: "model.d.a", name: "a", kind: "node", materialization: "view", layer: 0,
      columns: [{ name: "x" }] },
    { id: "model.d.b", name: "b", kind: "node", materialization: "view", layer: 1,
      columns: [{ name: "y" }] },
  ],
  edges: [
    { upstream: "model.d.ghost", downstream: "model.d.b" },
    { upstream: "model.d.a", downstream: "model.d.b" },
    { upstream: "model.d.a", downstream: "model.d.b", upstream_column: "x",
      downstream_column: "not_a_column" },
    { upstream: "model.d.b", downstream: "model.d.nowhere" },
  ],
  node_term: "model",
  origin_term: "source",
});
// Two records of one id (a project can have them): the first one is drawn and speaks for it.
writeDataPage("shared_id.html", {
  nodes: [
    { id: "model.s.a", name: "a", kind: "node", layer: 0, columns: [{ name: "x" }] },
    { id: "model.s.b", name: "b", kind: "node", layer: 1, columns: [{ name: "y" }] },
    { id: "model.s.b", name: "b_again", kind: "node", layer: 1, columns: [{ name: "z" }] },
    { id: "model.s.c", name: "c", kind: "node", layer: 2, columns: [] },
  ],
  edges: [
    { upstream: "model.s.a", downstream: "model.s.b" },
    { upstream: "model.s.b", downstream: "model.s.c" },
  ],
  node_term: "model",
  origin_term: "source",
});
// Cards of 300 columns: an edge's ends past the 255th row.
{
  const columns = Array.from({ length: 300 }, (_, i) => ({ name: `c${i}` }));
  writeDataPage("wide_cards.html", {
    nodes: [
      { id: "model.w.a", name: "a", kind: "node", layer: 0, columns },
      { id: "model.w.b", name: "b", kind: "node", layer: 1, columns },
    ],
    edges: [
      { upstream: "model.w.a", downstream: "model.w.b" },
      { upstream: "model.w.a", downstream: "model.w.b", upstream_column: "c280",
        downstream_column: "c290" },
      { upstream: "model.w.a", downstream: "model.w.b", upstream_column: "c3",
        downstream_column: "c299" },
    ],
    node_term: "model",
    origin_term: "source",
  });
}

// A model read by 1500 others, each edge three times (the model and two columns).
function hubGraph() {
  const hub = "model.hub.hub";
  const nodes = [{ id: hub, name: "hub", kind: "node", materialization: "table", layer: 0,
    columns: [{ name: "id" }, { name: "v" }] }];
  const edges = [];
  for (let i = 0; i < 1500; i++) {
    const id = `model.hub.m_${String(i).padStart(4, "0")}`;
    nodes.push({ id, name: id.slice(10), kind: "node", materialization: "view", layer: 1,
      columns: [{ name: "id" }, { name: "v" }] });
    edges.push({ upstream: hub, downstream: id });
    edges.push({ upstream: hub, downstream: id, upstream_column: "id", downstream_column: "id" });
    edges.push({ upstream: hub, downstream: id, upstream_column: "v", downstream_column: "v" });
  }
  return { nodes, edges, node_term: "model", origin_term: "source" };
}
writeDataPage("hub.html", hubGraph());
// The same with the hub's edges listed in the reverse order of its readers' names.
{
  const graph = hubGraph();
  graph.edges.reverse();
  writeDataPage("hub_reversed.html", graph);
}
// The same with readers of different heights once columns show: the first 750 have twelve
// columns, the others one.
function mixedHubGraph() {
  const graph = hubGraph();
  graph.nodes.forEach((node, i) => {
    if (i === 0) return;
    const count = i <= 750 ? 12 : 1;
    node.columns = Array.from({ length: count }, (_, k) => ({ name: k === 0 ? "id" : `c${k}` }));
  });
  graph.edges = graph.edges.filter((e) => e.upstream_column !== "v");
  return graph;
}
writeDataPage("hub_columns.html", mixedHubGraph());

// 40 layers of 60 models, each reading the one to its left, and one edge across them all.
const wide = (layer, row) => `model.wide.l${String(layer).padStart(2, "0")}_r${String(row).padStart(2, "0")}`;
function wideGraph() {
  const nodes = [];
  const edges = [];
  for (let layer = 0; layer < 40; layer++) {
    for (let row = 0; row < 60; row++) {
      nodes.push({ id: wide(layer, row), name: wide(layer, row).slice(11), kind: "node",
        materialization: "view", layer, columns: [] });
      if (layer > 0) edges.push({ upstream: wide(layer - 1, row), downstream: wide(layer, row) });
    }
  }
  edges.push({ upstream: wide(0, 0), downstream: wide(39, 0) });
  return { nodes, edges, node_term: "model", origin_term: "source" };
}
writeDataPage("wide.html", wideGraph());

// Card tops with columns hidden: 32 + index in its layer * (40 + 24).
const cardTop = (index) => 32 + index * 64;
const frames = (page) => page.evaluate(() => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(resolve));
}));
const scrollGraph = async (page, top) => {
  await page.$eval("#graph-scroll", (s, top) => { s.scrollTop = top; }, top);
  await frames(page);
};
const drawn = async (page, id) => (await cardOf(page, id).count()) === 1;
const pathStart = (d) => d.match(/^M ?(-?[\d.e-]+)[ ,](-?[\d.e-]+)/).slice(1).map(Number);

await check("large_graph_draws_near_the_view", "large.html", async (page) => {
  const count = await page.locator(".node-box").count();
  assert.ok(count > 10 && count < 200, `${count} cards drawn`);
  assert.equal(await drawn(page, src(0)), true);
  assert.equal(await drawn(page, stg(599)), false);
  assert.equal(await page.locator(".edge-bundle").count(), 0);
  // No shadows on the plain cards of a large graph (repainted on every scroll frame), and no
  // fades on any graph.
  assert.equal(await page.$eval(".node-rect", (r) => getComputedStyle(r).filter), "none");
  assert.equal(await page.$eval(".node-box", (g) => getComputedStyle(g).transitionDuration), "0s");

  // Scrolling draws the cards that come into view and drops those far behind.
  await scrollGraph(page, cardTop(599) - 300);
  assert.equal(await drawn(page, stg(599)), true);
  assert.equal(await drawn(page, src(0)), false);
  const view = await page.$eval("#graph-scroll", (s) => [s.scrollTop, s.clientHeight]);
  const tops = await page.$$eval(".node-rect", (rects) => rects.map((r) => Number(r.getAttribute("y"))));
  for (const top of tops) {
    assert.ok(top > view[0] - 3 * view[1] && top < view[0] + 4 * view[1], `card at ${top}`);
  }
  await shot(page, "large_bottom");

  // In the middle, edges whose ends are both far away are drawn as one shared path.
  await scrollGraph(page, cardTop(300));
  assert.equal(await page.locator(".edge-bundle").count(), 1);
  assert.ok((await page.getAttribute(".edge-bundle", "d")).length > 100);
  assert.ok(await page.locator("path.edge").count() < 400);
  // An edge with an end that has no record is never drawn.
  await scrollGraph(page, 0);
  assert.equal(await page.locator(`path.edge[data-upstream="${GHOST}"]`).count(), 0);
  assert.equal(await page.locator(`path.edge[data-downstream="${NOWHERE}"]`).count(), 0);

  // One click listener serves cards drawn after scrolling.
  await scrollGraph(page, cardTop(599) - 300);
  await cardOf(page, stg(599)).click();
  assert.equal(await page.textContent("#panel-title"), "stg_599");
  assert.deepEqual(await cardNames(page, ".node-box.selected"), [stg(599)]);
  await page.mouse.click(700, 500);
  assert.equal(await visible(page, "panel-empty"), true);
});

await check("large_graph_selection_follows_scroll", "large.html", async (page) => {
  await cardOf(page, fct(0)).click();
  assert.deepEqual(await cardNames(page, ".node-box.selected"), [fct(0)]);
  assert.ok((await cardNames(page, ".node-box.highlighted")).includes(stg(0)));
  // fct_000 reads stg_599 at the bottom: its edge crosses the middle highlighted and dashed,
  // cut to the drawn part of the canvas.
  await scrollGraph(page, cardTop(300));
  const edge = page.locator(
    `path.edge.highlighted[data-upstream="${stg(599)}"][data-downstream="${fct(0)}"]:not([data-upstream-column])`);
  assert.equal(await edge.count(), 1);
  const [x, y] = pathStart(await edge.getAttribute("d"));
  assert.ok(x > 32 + 280 + 208 && y > cardTop(250), `cut edge starts at ${x} ${y}`);
  assert.equal(await page.$eval(
    `path.edge.highlighted[data-upstream="${stg(599)}"]`, (p) => getComputedStyle(p).animationName),
  "edge-flow");
  // Its dashes lie where they would on the whole curve: the cut starts a whole number of dash
  // periods (7 + 5) from the edge's start.
  // It is drawn as bands of at most 512 rows of the canvas, the edge's path and the paths
  // after it, each as dashed as the edge.
  const offsets = await edge.evaluate((cut) => {
    const whole = document.createElementNS("http://www.w3.org/2000/svg", "path");
    const x1 = 32 + 280 + 208;
    const y1 = 32 + 599 * 64 + 20;
    const x2 = 32 + 2 * 280;
    const y2 = 32 + 20;
    whole.setAttribute("d", `M ${x1} ${y1} C ${x1 + 40} ${y1}, ${x2 - 40} ${y2}, ${x2} ${y2}`);
    cut.parentNode.appendChild(whole);
    const bands = [cut];
    for (let next = cut.nextElementSibling; next && next.classList.contains("edge-band");
      next = next.nextElementSibling) {
      bands.push(next);
    }
    const found = bands.map((band) => {
      const start = band.getPointAtLength(0);
      let best = Infinity;
      let at = 0;
      for (let length = 0; length < whole.getTotalLength(); length += 1) {
        const p = whole.getPointAtLength(length);
        const distance = Math.hypot(p.x - start.x, p.y - start.y);
        if (distance < best) [best, at] = [distance, length];
      }
      const box = band.getBBox();
      return { phase: at % 12, height: box.height, dashed: getComputedStyle(band).strokeDasharray };
    });
    whole.remove();
    return found;
  });
  assert.ok(offsets.length >= 3, `${offsets.length} bands`);
  for (const { phase, height, dashed } of offsets) {
    assert.ok(phase <= 1.5 || phase >= 10.5, `dash phase off by ${phase}`);
    assert.ok(height <= 512 + 12, `band ${height} tall`);
    assert.equal(dashed, "7px, 5px");
  }
  // Only src_299, which feeds stg_599, is related among the cards drawn here.
  assert.deepEqual(await cardNames(page, ".node-box.highlighted"), [src(299)]);
  // The others fade by the fill and stroke opacity their parts inherit, not by an opacity that
  // would paint each in a layer of its own.
  assert.deepEqual(await page.$eval(".node-box.dimmed", (card) => {
    const style = getComputedStyle(card);
    return [style.opacity, style.fillOpacity, style.strokeOpacity];
  }), ["1", "0.28", "0.28"]);
  assert.equal(await page.locator(".node-box:not(.highlighted):not(.dimmed)").count(), 0);
  assert.equal(await page.$eval(".edge-bundle", (b) => b.classList.contains("dimmed")), true);
  await shot(page, "large_selected_middle");
  // Cards drawn on the way keep the selection's states.
  await scrollGraph(page, cardTop(599) - 300);
  assert.deepEqual(await cardNames(page, ".node-box.highlighted"), [stg(599)]);
  await scrollGraph(page, 0);
  assert.deepEqual(await cardNames(page, ".node-box.selected"), [fct(0)]);
});

// With the columns on, the edges between a selected model and a reader at the other end of the
// canvas are drawn highlighted while the view lies between the two cards, and the plain edges
// that only pass there are in the shared path.
await check("large_graph_columns_edges_between_far_cards", "large.html", async (page) => {
  await page.click(".toggle");
  await cardOf(page, fct(0)).locator(".node-rect").click({ position: { x: 100, y: 10 } });
  const middle = await page.$eval("#graph-scroll", (s) => (s.scrollHeight - s.clientHeight) / 2);
  await scrollGraph(page, middle);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  await frames(page);
  assert.equal(await drawn(page, fct(0)), false);
  assert.equal(await drawn(page, stg(599)), false);
  const between = `path.edge.highlighted[data-upstream="${stg(599)}"][data-downstream="${fct(0)}"]`;
  assert.deepEqual(await page.$$eval(between, (edges) => edges.map((e) => e.dataset.upstreamColumn ?? "-").sort()),
    ["-", "amount"]);
  assert.equal(await page.locator(".edge-bundle.dimmed").count(), 1);
  // Moved on to where the view meets neither card again, the same.
  await scrollGraph(page, middle + 1200);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  await frames(page);
  assert.equal(await page.locator(between).count(), 2);
  assert.equal(await drawn(page, fct(0)), false);
});

await check("large_graph_columns_and_search", "large.html", async (page) => {
  await page.click(".toggle");
  assert.ok(await page.locator("text.col-label").count() > 0);
  assert.ok(await page.locator(".node-box").count() < 100);
  await page.click(`.node-box[data-id="${stg(0)}"] text.col-label[data-column="id"]`);
  assert.equal(await page.textContent("#panel-title"), "stg_000");
  assert.deepEqual(await summarySides(page), [
    { label: "Upstream", sort: "A–Z", entries: ["src_000.id"] },
    { label: "Downstream", sort: "A–Z", entries: ["fct_000.id"] },
  ]);
  assert.deepEqual(await page.$$eval("rect.col-row.col-active",
    (rows) => rows.map((r) => `${r.parentNode.dataset.id}.${r.dataset.column}`)), [`${stg(0)}.id`]);
  assert.deepEqual(await page.$$eval("path.edge.column-highlighted",
    (edges) => edges.map((e) => `${e.dataset.upstream} -> ${e.dataset.downstream}`).sort()),
  [`${stg(0)} -> ${fct(0)}`, `${src(0)} -> ${stg(0)}`]);
  await shot(page, "large_columns");
  // Without columns each linked pair is one edge at the headers, marked when the column's path
  // runs along it; with them again, the column-level edges are back.
  await page.click(".toggle");
  assert.deepEqual(await page.$$eval("path.edge.column-highlighted",
    (edges) => edges.map((e) => `${e.dataset.upstream} -> ${e.dataset.downstream}` +
      `${e.dataset.upstreamColumn ?? ""}`).sort()),
  [`${stg(0)} -> ${fct(0)}`, `${src(0)} -> ${stg(0)}`]);
  await page.click(".toggle");
  assert.deepEqual(await page.$$eval("path.edge.column-highlighted",
    (edges) => edges.map((e) => `${e.dataset.upstream}.${e.dataset.upstreamColumn}`).sort()),
  [`${stg(0)}.id`, `${src(0)}.id`]);

  await page.fill("#search", "stg_5");
  assert.equal(await page.locator(".node-box.selected, .node-box.highlighted").count(), 0);
  assert.equal(await page.locator("path.edge:not(.dimmed)").count(), 0);
  // Cards drawn after the search carry its states too.
  await scrollGraph(page, 500 * (40 + 3 * 24 + 8 + 24));
  assert.equal(await drawn(page, stg(500)), true);
  const matches = await cardNames(page, ".node-box.search-match");
  assert.ok(matches.includes(stg(500)) && matches.every((id) => id.startsWith("model.big.stg_5")),
    matches.join());
  assert.equal(await page.locator(".node-box:not(.search-match):not(.dimmed)").count(), 0);
  assert.equal(await page.locator("path.edge:not(.dimmed), .edge-bundle:not(.dimmed)").count(), 0);
});

// The column block, the real edges and the layout with columns are made a slice at a time while
// the page is idle; showing the columns before that is done finishes them at once, with the
// same drawing.
// The cards and edges drawn (with their classes when asked), in no order: cards added to a window
// widened at idle follow those drawn first. Once the window drawn in a hurry has been widened at
// idle, which it may be in between.
const settledDrawing = async (page, withClasses = false) => {
  const drawn = () => page.$$eval("#graph .node-box, #graph path.edge, #graph .edge-bundle",
    (all, withClasses) => all.map((e) => (e.dataset.id ?? e.getAttribute("d")) +
      (withClasses ? ` ${e.getAttribute("class")}` : "")).sort(), withClasses);
  for (let last = await drawn(); ;) {
    await page.waitForTimeout(300);
    const now = await drawn();
    if (JSON.stringify(now) === JSON.stringify(last)) return now;
    last = now;
  }
};

await check("columns_shown_before_and_after_the_idle_work", "large.html", async (page) => {
  const drawing = () => settledDrawing(page);
  await page.click(".toggle");
  await page.click(`.node-box[data-id="${stg(3)}"] text.col-label[data-column="id"]`);
  const early = await drawing();
  const summary = await summarySides(page);
  assert.ok(early.length > 20);
  await page.reload();
  await started(page);
  await page.waitForTimeout(1500);
  await page.click(".toggle");
  await page.click(`.node-box[data-id="${stg(3)}"] text.col-label[data-column="id"]`);
  assert.deepEqual(await drawing(), early);
  assert.deepEqual(await summarySides(page), summary);
});

// With the columns on, the window around a view scrolled to is widened at idle, its edges drawn
// ahead of the window a few at a time: a search typed while that goes on leaves the same drawing
// as one typed once it is done.
await check("columns_window_widened_alike_with_a_search_meanwhile", "large.html", async (page) => {
  const drawing = () => settledDrawing(page, true);
  const session = async (searchFirst) => {
    await page.click(".toggle");
    await cardOf(page, fct(0)).locator(".node-rect").click({ position: { x: 100, y: 10 } });
    await drawing();
    await page.$eval("#graph-scroll", (s) => { s.scrollTop = (s.scrollHeight - s.clientHeight) / 2; });
    if (!searchFirst) await drawing();
    // No card matches: the view stays where it is, everything dimmed.
    await page.fill("#search", "no such model");
    return drawing();
  };
  const meanwhile = await session(true);
  await page.reload();
  await started(page);
  const after = await session(false);
  assert.ok(after.some((e) => e.startsWith("model.big.")), "no card drawn");
  assert.ok(after.every((e) => e.endsWith(" dimmed")), after.find((e) => !e.endsWith(" dimmed")));
  assert.deepEqual(meanwhile, after);
});

// Cards and edges scrolled out of a large graph's drawing have their elements kept for those
// drawn next, and the columns switched off and on again: the cards and edges in view are then
// drawn exactly as on a page freshly opened to the same view (elements, attributes, classes and
// texts).
await check("kept_elements_draw_as_new_ones", "large_rows.html", async (page) => {
  const inView = async () => {
    await page.$eval("#graph-scroll", (s) => { s.scrollTop = 0; });
    await settledDrawing(page, true);
    return inViewNow();
  };
  const inViewNow = () => page.evaluate(() => {
    const view = document.getElementById("graph-scroll").getBoundingClientRect();
    const text = (e) => e.tagName + [...e.attributes].map((a) => ` ${a.name}="${a.value}"`)
      .sort().join("") + `{${[...e.childNodes].map((c) => c.nodeType === 3 ? c.data : text(c)).join("")}}`;
    const shown = (e) => {
      const r = e.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom && r.right > view.left && r.left < view.right;
    };
    const cards = [...document.querySelectorAll("#graph .node-box")]
      .filter((card) => shown(card.querySelector(".node-rect")));
    const ids = new Set(cards.map((card) => card.dataset.id));
    // Edges between cards in view, but for their curves (cut to the drawn part of the canvas).
    const edges = [...document.querySelectorAll("#graph path.edge")]
      .filter((e) => ids.has(e.dataset.upstream) && ids.has(e.dataset.downstream))
      .map((e) => text(e).replace(/ d="[^"]*"/, ""));
    return { scrollTop: document.getElementById("graph-scroll").scrollTop,
      cards: cards.map(text).sort(), edges: edges.sort() };
  });
  const select = async () => {
    await page.click(".toggle");
    await page.click(`.node-box[data-id="${stg(3)}"] text.col-label[data-column="id"]`);
    await page.mouse.move(5, 5);
    await settledDrawing(page, true);
  };
  await select();
  for (const where of [1, 0.5, 0]) {
    await page.$eval("#graph-scroll", (s, where) => {
      s.scrollTop = (s.scrollHeight - s.clientHeight) * where;
    }, where);
    await settledDrawing(page, true);
  }
  await page.click(".toggle");
  await settledDrawing(page, true);
  await page.click(".toggle");
  await settledDrawing(page, true);
  const kept = await inView();
  assert.ok(kept.cards.some((card) => card.includes("col-active")), "no selected column row");
  assert.ok(kept.edges.some((edge) => edge.includes("column-highlighted")), "no column's edge");
  // Scrolled a step a frame past the window's edges and back, the cards coming into it are
  // drawn where others leave it, rows and states and all.
  for (const step of [60, -60]) {
    await page.$eval("#graph-scroll", (s, step) => new Promise((resolve) => {
      let frames = 60;
      const next = () => {
        s.scrollTop += step;
        if (--frames > 0) requestAnimationFrame(next);
        else resolve();
      };
      requestAnimationFrame(next);
    }), step);
    await settledDrawing(page, true);
  }
  const scrolled = await inView();
  await page.reload();
  await started(page);
  await select();
  const drawnAnew = await inView();
  assert.deepEqual(kept, drawnAnew);
  assert.deepEqual(scrolled, drawnAnew);
});

// Asked for before the browser has inflated it, the column block is inflated by the page's own
// script, and reads the same.
await check("columns_before_the_browser_inflates_them", "large.html", async (page) => {
  const records = await pageRecords(page);
  await page.addInitScript(() => {
    const Native = DecompressionStream;
    let made = 0;
    // The second stream is the column block's: it never ends.
    window.DecompressionStream = function (format) {
      made += 1;
      return made === 2 ? new TransformStream({ flush: () => new Promise(() => {}) })
        : new Native(format);
    };
  });
  await page.reload();
  await started(page);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  const id = "model.big.stg_007";
  await cardOf(page, id).locator(".node-rect").click();
  assert.deepEqual(await panelColumns(page), records.find((r) => r.id === id).columns.map((c) => c.name));
  await page.click(".toggle");
  assert.equal(await cardOf(page, id).locator(".col-label").count(), 3);
  await page.fill("#search", "fct_001.amount");
  assert.equal(await page.textContent("#search-count"), "1 of 1");
});

// Idle callbacks held on the pages the context opens next, until the page's releaseIdle().
const holdIdle = (page) => page.addInitScript(() => {
  const held = [];
  window.requestIdleCallback = (callback) => held.push(callback);
  window.releaseIdle = () => {
    window.requestIdleCallback = (callback) => setTimeout(() => callback(null), 0);
    for (const callback of held.splice(0)) setTimeout(() => callback(null), 0);
  };
});

// Where each drawn card is, by id ("x,y" of its rect).
const cardPlaces = (page) => page.$$eval(".node-box", (all) => Object.fromEntries(all.map((g) => {
  const rect = g.querySelector(".node-rect");
  return [g.dataset.id, `${rect.getAttribute("x")},${rect.getAttribute("y")}`];
})));

// The cards drawn in both (a widened page's and the whole-project page's) are in the same places.
const samePlaces = (placed, whole) => {
  const shared = Object.keys(placed).filter((id) => id in whole);
  assert.ok(shared.length > 20);
  for (const id of shared) assert.equal(placed[id], whole[id], id);
};

// A page opened on a target lays the whole project out while it is idle. Widened before that
// has begun, once it is done, and again after going back to the target, it shows the same whole
// view, laid out as on the page written for the whole project.
writeDataPage("large_target.html", { ...bigGraph(), initial_target: fct(5) });
await check("large_target_widened_before_and_after_the_idle_layout", "large_target.html",
  async (page) => {
    const wholeView = async () => {
      await page.evaluate(() => document.getElementById("graph-scroll").scrollTo(0, 0));
      return [await page.getAttribute("#graph", "viewBox"), await settledDrawing(page)];
    };
    // The first widening comes before any idle work.
    await holdIdle(page);
    await page.reload();
    await started(page);
    await page.click("#scope-expand-btn");
    await page.evaluate(() => window.releaseIdle());
    const early = await wholeView();
    const placed = await cardPlaces(page);
    await page.click("#scope-back-btn");
    await page.click("#scope-expand-btn");
    assert.deepEqual(await wholeView(), early);

    await page.goto(pathToFileURL(path.join(pagesDir, "large_target.html")).href);
    await started(page);
    await page.evaluate(() => window.releaseIdle());
    await page.waitForTimeout(1000);
    assert.ok(await page.locator(".node-box").count() < 1300);
    await page.click("#scope-expand-btn");
    assert.deepEqual(await wholeView(), early);

    await page.goto(pathToFileURL(path.join(pagesDir, "large.html")).href);
    await started(page);
    await page.evaluate(() => window.releaseIdle());
    const [viewBox] = await wholeView();
    assert.equal(early[0], viewBox);
    const whole = await cardPlaces(page);
    samePlaces(placed, whole);
  });

// The same with the columns shown: widened before the idle work, after it, and again after
// going back, the drawing is the one of the columns shown on the page already widened, and the
// cards are where the whole-project page has them.
await check("large_target_widened_with_columns_before_and_after_the_idle_layout",
  "large_target.html", async (page) => {
    // Seen from afar first: the drawn window then starts anew, whatever was drawn before.
    const wholeView = async () => {
      await page.evaluate(() => document.getElementById("graph-scroll").scrollTo(0, 1e6));
      await settledDrawing(page);
      await page.evaluate(() => document.getElementById("graph-scroll").scrollTo(0, 0));
      return [await page.getAttribute("#graph", "viewBox"), await settledDrawing(page)];
    };
    const open = async (file) => {
      await page.goto(pathToFileURL(path.join(pagesDir, file)).href);
      await started(page);
    };
    await holdIdle(page);
    await open("large_target.html");
    await page.evaluate(() => window.releaseIdle());
    await page.click("#scope-expand-btn");
    await page.click(".toggle");
    const widened = await wholeView();
    const placed = await cardPlaces(page);
    assert.ok(await page.locator("text.col-label").count() > 0);

    await open("large_target.html");
    await page.click(".toggle");
    await page.click("#scope-expand-btn");
    await page.evaluate(() => window.releaseIdle());
    assert.deepEqual(await wholeView(), widened);

    await open("large_target.html");
    await page.evaluate(() => window.releaseIdle());
    await page.click(".toggle");
    await page.waitForTimeout(1000);
    assert.ok(await page.locator(".node-box").count() < 1300);
    await page.click("#scope-expand-btn");
    assert.deepEqual(await wholeView(), widened);
    await page.click("#scope-back-btn");
    await page.waitForTimeout(500);
    await page.click("#scope-expand-btn");
    assert.deepEqual(await wholeView(), widened);

    await open("large.html");
    await page.evaluate(() => window.releaseIdle());
    await page.click(".toggle");
    const [viewBox] = await wholeView();
    assert.equal(viewBox, widened[0]);
    const whole = await cardPlaces(page);
    samePlaces(placed, whole);
  });

// A panel link to a card outside the scope widens it, selecting that card and showing it.
await check("large_target_panel_link_widens", "large_target.html", async (page) => {
  await cardOf(page, src(5)).locator(".node-rect").click();
  await page.click(`#panel-relatives .relative-link[data-id="${stg(305)}"]`);
  assert.equal(await page.textContent("#panel-title"), "stg_305");
  assert.equal(await visible(page, "scope-banner"), false);
  assert.deepEqual(await cardNames(page, ".node-box.selected"), [stg(305)]);
  assert.ok(await page.evaluate((id) => {
    const view = document.getElementById("graph-scroll").getBoundingClientRect();
    const r = document.querySelector(`.node-box[data-id="${id}"] .node-rect`).getBoundingClientRect();
    return r.left >= view.left && r.right <= view.right && r.top >= view.top &&
      r.top + 40 <= view.bottom;
  }, stg(305)));
});

await check("large_graph_hub", "hub.html", async (page) => {
  // The hub's edges are one fan, and its card says how many read it.
  assert.equal(await page.locator("path.edge").count(), 0);
  assert.equal(await page.locator(".edge-bundle").count(), 1);
  assert.equal(await cardOf(page, "model.hub.hub").locator(".reader-count").textContent(),
    "1,500 readers");
  assert.equal(await page.locator(".reader-count").count(), 1);
  await cardOf(page, "model.hub.hub").click();
  assert.equal(await page.locator("path.edge").count(), 0);
  assert.equal(await page.locator(".edge-bundle.highlighted").count(), 1);
  assert.equal(await page.locator(".node-box.dimmed").count(), 0);
  assert.ok(await page.locator(".node-box.highlighted").count() > 5);
  await shot(page, "hub_selected");
  // Its column reaches all 1500 readers: their edges are column-highlighted together.
  await page.click(".toggle");
  await page.click('.node-box[data-id="model.hub.hub"] text.col-label[data-column="id"]');
  // The fan may be drawn while the page is idle, after the rows it starts from.
  await settledDrawing(page, true);
  assert.equal(await page.locator(".edge-bundle.highlighted.column-highlighted").count(), 1);
  const [upstream, downstream] = await summarySides(page);
  assert.deepEqual(upstream.entries, ["(none)"]);
  assert.equal(downstream.entries.length, 1500);
  assert.equal(downstream.entries[0], "m_0000.id");
  assert.ok(await page.locator("rect.col-row.col-related").count() > 2);
  // One reader: its three edges are drawn on their own again, dashed, over the dimmed rest.
  await cardOf(page, "model.hub.m_0001").locator(".node-rect").click({ position: { x: 100, y: 10 } });
  await settledDrawing(page, true);
  assert.equal(await page.locator(".summary-side").count(), 0);
  assert.deepEqual(await page.$$eval("path.edge.highlighted",
    (edges) => edges.map((e) => e.dataset.downstreamColumn ?? "-")), ["-", "id", "v"]);
  assert.equal(await page.locator(".edge-bundle.dimmed").count(), 1);
  assert.equal(await page.locator(".edge-bundle.highlighted").count(), 0);
});

// A hub of a small graph, its 450 readers in one column: selected, its edges lit (with the
// columns, each of its two columns' too) are drawn as those of a large graph are, a few shared
// paths, not hundreds of dashed paths each as tall as the canvas; its count of readers lies
// clear of the cards of the next layer.
{
  const graph = hubGraph();
  graph.nodes = graph.nodes.slice(0, 451);
  const readers = new Set(graph.nodes.map((n) => n.id));
  graph.edges = graph.edges.filter((e) => readers.has(e.downstream));
  writeDataPage("small_hub.html", graph);
}
await check("small_graph_hub", "small_hub.html", async (page) => {
  const badge = await page.$eval(".reader-count", (count) => {
    const box = count.getBoundingClientRect();
    const hub = count.closest(".node-box").querySelector(".node-rect").getBoundingClientRect();
    const under = [...document.querySelectorAll(".node-rect")].filter((rect) => {
      const r = rect.getBoundingClientRect();
      return r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top;
    });
    return { text: count.textContent, cards: under.length, within: box.left >= hub.left &&
      box.right <= hub.right };
  });
  assert.deepEqual(badge, { text: "450 readers", cards: 0, within: true });
  await cardOf(page, "model.hub.hub").click();
  assert.ok(await page.locator("path.edge").count() <= 400);
  assert.equal(await page.locator(".edge-bundle.highlighted").count(), 1);
  await page.click(".toggle");
  await settledDrawing(page, true);
  assert.ok(await page.locator("path.edge").count() <= 400);
  assert.equal(await page.locator(".edge-bundle.highlighted").count(), 1);
  assert.equal(await page.textContent("#panel-title"), "hub");
  await shot(page, "small_graph_hub");
});

// A chain of 30 models of 20 columns each, every column read by the next model's: with the
// columns on, a selection lights all 580 column-level edges, drawn as in a large graph too.
{
  const chain = (i) => `model.chain.m_${String(i).padStart(2, "0")}`;
  const columns = Array.from({ length: 20 }, (_, k) => ({ name: `c${k}` }));
  const nodes = Array.from({ length: 30 }, (_, i) => ({ id: chain(i), name: chain(i).slice(12),
    kind: "node", layer: i, columns }));
  const edges = [];
  for (let i = 1; i < 30; i++) {
    edges.push({ upstream: chain(i - 1), downstream: chain(i) });
    for (const { name } of columns) {
      edges.push({ upstream: chain(i - 1), downstream: chain(i), upstream_column: name,
        downstream_column: name });
    }
  }
  writeDataPage("long_lineage.html", { nodes, edges, node_term: "model", origin_term: "source" });
}
await check("long_lineage_with_columns", "long_lineage.html", async (page) => {
  await cardOf(page, "model.chain.m_15").click();
  await page.click(".toggle");
  await settledDrawing(page, true);
  assert.ok(await page.locator("path.edge").count() <= 400);
  assert.ok(await page.locator("path.edge.highlighted, .edge-bundle.highlighted").count() > 0);
  assert.equal(await page.locator(".node-box.selected").count(), 1);
  await shot(page, "long_lineage_with_columns");
});

// A model read by 70 others of a dozen columns each, all in one layer: with the columns on the
// canvas is tens of thousands of pixels tall, and a selection's 140 column-level edges are drawn
// as a large graph's, cut to the drawn window, not as dashed paths as tall as the canvas (every
// tile painted would redo their dashes along their whole length). Without the columns it is drawn whole.
{
  const source = "model.tall.source";
  const columns = Array.from({ length: 12 }, (_, k) => ({ name: k === 0 ? "id" : `c${k}` }));
  const nodes = [{ id: source, name: "source", kind: "node", layer: 0, columns }];
  const edges = [];
  for (let i = 0; i < 70; i++) {
    const id = `model.tall.r_${String(i).padStart(2, "0")}`;
    nodes.push({ id, name: id.slice(11), kind: "node", layer: 1, columns });
    edges.push({ upstream: source, downstream: id });
    for (const name of ["id", "c1"]) {
      edges.push({ upstream: source, downstream: id, upstream_column: name, downstream_column: name });
    }
  }
  writeDataPage("tall_lineage.html", { nodes, edges, node_term: "model", origin_term: "source" });
}
await check("tall_lineage_with_columns", "tall_lineage.html", async (page) => {
  await cardOf(page, "model.tall.source").click();
  assert.equal(await page.$eval("#graph", (svg) => svg.classList.contains("large")), false);
  await page.click(".toggle");
  await settledDrawing(page, true);
  assert.equal(await page.$eval("#graph", (svg) => svg.classList.contains("large")), true);
  const heights = await page.$$eval("path.edge.highlighted, .edge-band.highlighted",
    (paths) => paths.map((p) => p.getBBox().height));
  const canvas = await page.$eval("#graph", (svg) => svg.getBoundingClientRect().height);
  assert.ok(heights.length > 0 && canvas > 10000, `canvas ${canvas} px tall`);
  assert.ok(Math.max(...heights) < canvas / 4, `dashed path ${Math.max(...heights)} px tall`);
  await page.click(".toggle");
  await settledDrawing(page, true);
  assert.equal(await page.$eval("#graph", (svg) => svg.classList.contains("large")), false);
});

// A model read by 1500 others: the panel counts them and lists the first hundred by name,
// whatever the order of the edges.
await check("panel_relatives_of_a_hub", "hub_reversed.html", async (page) => {
  await cardOf(page, "model.hub.hub").click();
  const [upstream, downstream] = await page.$$eval("#panel-relatives .relatives-side",
    (all) => all.map((s) => [...s.children].map((e) => e.textContent)));
  assert.deepEqual(upstream, ["Upstream (0)", "(none)"]);
  assert.equal(downstream.length, 102);
  assert.deepEqual(downstream.slice(0, 3), ["Downstream (1500)", "m_0000", "m_0001"]);
  assert.deepEqual(downstream.slice(100), ["m_0099", "and 1,400 more"]);
  await page.click('#panel-relatives .relative-link[data-id="model.hub.m_0042"]');
  assert.equal(await page.textContent("#panel-title"), "m_0042");
  assert.deepEqual(await page.$$eval("#panel-relatives .relatives-side",
    (all) => all.map((s) => [...s.children].map((e) => e.textContent))),
  [["Upstream (1)", "hub"], ["Downstream (0)", "(none)"]]);
});

await check("large_graph_scrolls_sideways", "wide.html", async (page) => {
  assert.equal(await drawn(page, wide(0, 0)), true);
  assert.equal(await drawn(page, wide(39, 0)), false);
  await cardOf(page, wide(0, 0)).click();
  // Half-way across, the edge from the first to the last layer is still drawn, highlighted.
  await page.$eval("#graph-scroll", (s) => { s.scrollLeft = 20 * 280; });
  await frames(page);
  assert.equal(await drawn(page, wide(0, 0)), false);
  assert.equal(await drawn(page, wide(20, 0)), true);
  assert.equal(await page.locator(
    `path.edge.highlighted[data-upstream="${wide(0, 0)}"][data-downstream="${wide(39, 0)}"]`).count(), 1);
  await page.$eval("#graph-scroll", (s) => { s.scrollLeft = s.scrollWidth; });
  await frames(page);
  assert.equal(await drawn(page, wide(39, 0)), true);
  // Row 0 is a chain from the selected card: all of it is related, nothing else.
  const lit = await cardNames(page, ".node-box.highlighted");
  assert.ok(lit.includes(wide(39, 0)) && lit.every((id) => id.endsWith("_r00")), lit.join());
  await shot(page, "wide_right");
});

await check("edges_to_missing_records", "dangling.html", async (page) => {
  assert.deepEqual(await page.$$eval("path.edge", (edges) =>
    edges.map((e) => `${e.dataset.upstream} -> ${e.dataset.downstream}`)),
  ["model.d.a -> model.d.b"]);
  // A column the card does not have anchors the edge at the card's header.
  await page.click(".toggle");
  const d = await page.getAttribute('path.edge[data-downstream-column="not_a_column"]', "d");
  assert.ok(d.startsWith("M 240 88 ") && d.endsWith("312 52"), d);
  await cardOf(page, "model.d.b").click();
  assert.deepEqual(await cardNames(page, ".node-box.highlighted"), ["model.d.a"]);
  await page.click('.node-box[data-id="model.d.b"] text.col-label[data-column="y"]');
  assert.deepEqual(await summarySides(page), [
    { label: "Upstream", sort: "A–Z", entries: ["b (unresolved)"] },
    { label: "Downstream", sort: "A–Z", entries: ["b (unresolved)"] },
  ]);
});

await check("records_sharing_an_id", "shared_id.html", async (page) => {
  assert.deepEqual(await cardNames(page), ["model.s.a", "model.s.b", "model.s.c"]);
  await cardOf(page, "model.s.c").click();
  assert.equal(await page.textContent("#panel-title"), "c");
  assert.deepEqual(await cardNames(page, ".node-box.highlighted"), ["model.s.a", "model.s.b"]);
  await cardOf(page, "model.s.b").click();
  assert.equal(await page.textContent("#panel-title"), "b");
  assert.deepEqual(await panelColumns(page), ["y"]);
});

await check("edges_at_rows_of_wide_cards", "wide_cards.html", async (page) => {
  await page.click(".toggle");
  // Both cards' tops are at 32: a row's middle is 32 + 40 + 4 + row * 24 + 12.
  const ends = await page.$$eval("path.edge[data-upstream-column]", (edges) => edges.map((e) =>
    `${e.dataset.upstreamColumn}->${e.dataset.downstreamColumn}: ${e.getAttribute("d")}`));
  const row = (index) => 88 + index * 24;
  assert.equal(ends.length, 2, ends.join("; "));
  for (const [from, to] of [[280, 290], [3, 299]]) {
    const d = ends.find((end) => end.startsWith(`c${from}->c${to}: `));
    assert.ok(d && d.includes(`M 240 ${row(from)} `) && d.endsWith(`312 ${row(to)}`), d);
  }
});

// Real projects: the repository's example and projects of the corpus (checks of a page that
// was not written, for want of the corpus, are skipped).
async function pageCheck(name, pageFile, body) {
  if (!fs.existsSync(path.join(pagesDir, pageFile))) {
    console.log(`skip ${name}: no ${pageFile}`);
    return;
  }
  await check(name, pageFile, body);
}

// Edges drawn through a card they do not end at, or through one of their own cards: points at
// most 3 pixels apart along each drawn edge (and the segments of the shared paths) that fall
// inside a card, 2 pixels in from its outline.
const edgesThroughCards = (page) => page.evaluate(() => {
  const cards = [...document.querySelectorAll(".node-box")].map((g) => {
    const r = g.querySelector(".node-rect");
    const [x, y, w, h] = ["x", "y", "width", "height"].map((a) => Number(r.getAttribute(a)));
    return { id: g.dataset.id, x0: x + 2, y0: y + 2, x1: x + w - 2, y1: y + h - 2 };
  });
  const byLayer = new Map();
  for (const card of cards) {
    const layer = Math.round((card.x0 - 2 - 32) / 280);
    if (!byLayer.has(layer)) byLayer.set(layer, []);
    byLayer.get(layer).push(card);
  }
  const hit = (x, y) => {
    for (const card of byLayer.get(Math.floor((x - 32) / 280)) || []) {
      if (x > card.x0 && x < card.x1 && y > card.y0 && y < card.y1) return card.id;
    }
    return null;
  };
  // Points along a path's moves, lines and cubic curves, at most 3 pixels apart.
  const points = function* (d) {
    const tokens = d.match(/[MLC]|-?[\d.]+(?:e[-+]?\d+)?/g);
    let x = 0;
    let y = 0;
    let command = "M";
    for (let i = 0; i < tokens.length;) {
      if ("MLC".includes(tokens[i])) command = tokens[i++];
      const n = command === "C" ? 6 : 2;
      const v = tokens.slice(i, i + n).map(Number);
      i += n;
      const q = command === "C" ? [x, y, ...v] : [x, y, x, y, v[0], v[1], v[0], v[1]];
      if (command !== "M") {
        let reach = 0;
        for (let k = 0; k < 6; k += 2) reach += Math.hypot(q[k + 2] - q[k], q[k + 3] - q[k + 1]);
        const steps = Math.max(1, Math.ceil(reach / 3));
        for (let s = 0; s <= steps; s++) {
          const t = s / steps;
          const u = 1 - t;
          const [a, b, c, e] = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
          yield [a * q[0] + b * q[2] + c * q[4] + e * q[6], a * q[1] + b * q[3] + c * q[5] + e * q[7]];
        }
      }
      [x, y] = v.slice(-2);
    }
  };
  const problems = new Set();
  const paths = [...document.querySelectorAll("path.edge, path.edge-bundle")];
  for (const path of paths) {
    for (const [x, y] of points(path.getAttribute("d"))) {
      const id = hit(x, y);
      if (id !== null) {
        const what = path.classList.contains("edge-bundle") ? "shared path"
          : `${path.dataset.upstream} -> ${path.dataset.downstream}`;
        problems.add(`${what} crosses ${id} at ${x.toFixed(0)},${y.toFixed(0)}`);
        break;
      }
    }
  }
  return { edges: paths.length, problems: [...problems] };
});

const assertEdgesClear = async (page) => {
  const { edges, problems } = await edgesThroughCards(page);
  assert.ok(edges > 0);
  assert.deepEqual(problems.slice(0, 10), []);
};

// Whether a card's header lies wholly inside the visible part of the canvas.
const inView = (page, id) => page.evaluate((id) => {
  const view = document.getElementById("graph-scroll").getBoundingClientRect();
  const card = document.querySelector(`.node-box[data-id="${id}"] .node-rect`);
  if (!card) return false;
  const r = card.getBoundingClientRect();
  return r.left >= view.left && r.right <= view.right && r.top >= view.top &&
    r.top + 40 <= view.bottom;
}, id);

await pageCheck("example_edges_skip_cards", "example.html", async (page) => {
  await assertEdgesClear(page);
  await page.click(".toggle");
  // stg_customers feeds customers two layers on; with columns shown, its edges pass between
  // customer_emails and orders, not across customer_emails' rows.
  const into = page.locator('path.edge[data-upstream="model.shop.stg_customers"]' +
    '[data-downstream="model.shop.customers"][data-upstream-column]');
  assert.ok(await into.count() >= 2);
  await assertEdgesClear(page);
  await shot(page, "example_columns");
  await cardOf(page, "model.shop.customers").click();
  await assertEdgesClear(page);
});

await pageCheck("hubspot_edges_skip_cards", "hubspot.html", async (page) => {
  await assertEdgesClear(page);
  await shot(page, "hubspot");
  await page.click(".toggle");
  await assertEdgesClear(page);
  await shot(page, "hubspot_columns");
});

await pageCheck("hubspot_titles_fit", "hubspot.html", async (page) => {
  assert.equal(await page.locator(".node-box").count(), 271);
  assert.deepEqual(await titleProblems(page), []);
  const titles = await page.$$eval(".node-title", (all) => all.map((t) => t.textContent));
  const cut = titles.filter((t) => t.includes("…")).length;
  assert.ok(cut > 20, `${cut} titles cut`);
  // Names that share a long start and end still read apart.
  const repeated = titles.filter((t, i) => titles.indexOf(t) !== i);
  assert.deepEqual(repeated, []);
  // A cut title's card still names the model in full in its tooltip and in the panel.
  const id = "model.hubspot.int_hubspot__contact_merge_adjust";
  assert.notEqual(await cardOf(page, id).locator(".node-title").textContent(),
    "int_hubspot__contact_merge_adjust");
  assert.equal(await cardOf(page, id).locator(":scope > title").textContent(), `model ${id}`);
  await cardOf(page, id).click();
  assert.equal(await page.textContent("#panel-title"), "int_hubspot__contact_merge_adjust");
});

await pageCheck("hubspot_search_finds", "hubspot.html", async (page) => {
  assert.equal(await visible(page, "search-count"), false);
  // The only match sits in the last layer, off-screen at first.
  const lists = "model.hubspot.hubspot__contact_lists";
  assert.equal(await inView(page, lists), false);
  await page.fill("#search", "hubspot__contact_lists");
  assert.equal(await page.textContent("#search-count"), "1 of 1");
  assert.equal(await inView(page, lists), true);
  assert.deepEqual(await cardNames(page, ".node-box.search-current"), [lists]);
  await shot(page, "hubspot_search");

  // Enter steps through the matches layer by layer, top to bottom, and round again.
  const expected = (await pageRecords(page))
    .filter((n) => n.name.includes("deal") && n.columns.some((c) => c.name.includes("amount")))
    .map((n) => n.id);
  assert.ok(expected.length >= 3, expected.join());
  await page.fill("#search", "Deal.Amount");
  const seen = [];
  for (let i = 0; i <= expected.length; i++) {
    assert.equal(await page.textContent("#search-count"),
      `${(i % expected.length) + 1} of ${expected.length}`);
    const [current] = await cardNames(page, ".node-box.search-current");
    assert.equal(await inView(page, current), true, current);
    seen.push(current);
    await page.press("#search", "Enter");
  }
  assert.deepEqual(seen, [...expected, expected[0]]);
  assert.deepEqual((await cardNames(page, ".node-box.search-match")).sort(), [...expected].sort());
  await page.press("#search", "Shift+Enter");
  assert.equal(await page.textContent("#search-count"), `1 of ${expected.length}`);
  await page.press("#search", "Shift+Enter");
  assert.equal(await page.textContent("#search-count"),
    `${expected.length} of ${expected.length}`);

  await page.fill("#search", "no_such_model");
  assert.equal(await page.textContent("#search-count"), "No matches");
  await page.press("#search", "Enter");
  assert.equal(await page.locator(".search-match").count(), 0);
  await page.fill("#search", "");
  assert.equal(await visible(page, "search-count"), false);
});

await pageCheck("zendesk_target_in_view", "zendesk_target.html", async (page) => {
  const target = "model.zendesk.zendesk__ticket_summary";
  assert.ok(Number(await cardOf(page, target).locator(".node-rect").getAttribute("x")) > 1400);
  assert.equal(await inView(page, target), true);
  await assertEdgesClear(page);
  await shot(page, "zendesk_target");
  // Columns on and off keep the target in view, where it was.
  const at = () => cardOf(page, target).locator(".node-rect").boundingBox();
  const before = await at();
  await page.click(".toggle");
  assert.equal(await inView(page, target), true);
  assert.deepEqual(await at(), { ...before, height: (await at()).height });
  await assertEdgesClear(page);
  await shot(page, "zendesk_target_columns");
  await page.click(".toggle");
  assert.deepEqual(await at(), before);
  // The whole project puts more cards above the target: it is brought back into view.
  await page.click("#scope-expand-btn");
  assert.ok(await page.locator(".node-box").count() > 100);
  assert.equal(await inView(page, target), true);
  await shot(page, "zendesk_whole_project");
  await page.click(".toggle");
  assert.equal(await inView(page, target), true);
});

await pageCheck("axelar_self_reading_model", "axelar_target.html", async (page) => {
  // silver__daily_balances reads its own relation: its layer is its depth, the page is as wide
  // as that, and the edge to itself is drawn around the card.
  const target = "model.axelar.silver__daily_balances";
  const layer = (await pageRecords(page)).find((n) => n.id === target).layer;
  assert.ok(layer >= 3 && layer <= 12, `layer ${layer}`);
  assert.equal(Number(await cardOf(page, target).locator(".node-rect").getAttribute("x")),
    32 + layer * 280);
  assert.ok(Number(await page.getAttribute("#graph", "width")) < 32 + 14 * 280);
  assert.equal(await inView(page, target), true);
  assert.ok(await page.locator(
    `path.edge[data-upstream="${target}"][data-downstream="${target}"]`).count() >= 1);
  await assertEdgesClear(page);
  await shot(page, "axelar_target");
});

await check("large_graph_search_reaches_far_match", "large.html", async (page) => {
  assert.equal(await drawn(page, stg(599)), false);
  // A jump draws the view and a little around it first (counted in the same task as the
  // search), the rest of the window around it while the page is idle.
  const first = await page.$eval("#search", (input) => {
    input.value = "stg_599";
    input.dispatchEvent(new Event("input"));
    return document.querySelectorAll("#graph .node-box").length;
  });
  await page.waitForFunction((first) => document.querySelectorAll("#graph .node-box").length >
    first, first, { timeout: 10000 });
  assert.equal(await page.textContent("#search-count"), "1 of 1");
  assert.equal(await drawn(page, stg(599)), true);
  assert.equal(await inView(page, stg(599)), true);
  assert.deepEqual(await cardNames(page, ".node-box.search-match"), [stg(599)]);
  await page.fill("#search", "fct_00");
  assert.equal(await page.textContent("#search-count"), "1 of 10");
  await page.press("#search", "Enter");
  assert.deepEqual(await cardNames(page, ".node-box.search-current"), [fct(1)]);
  assert.equal(await inView(page, fct(1)), true);
});

await check("large_graph_long_edges_skip_cards", "wide.html", async (page) => {
  // The edge from the first layer to the last crosses every column of cards between them.
  await cardOf(page, wide(0, 0)).click();
  for (const left of [0, 20 * 280, 1e6]) {
    await page.$eval("#graph-scroll", (s, left) => { s.scrollLeft = left; }, left);
    await frames(page);
    assert.equal(await page.locator(
      `path.edge.highlighted[data-upstream="${wide(0, 0)}"][data-downstream="${wide(39, 0)}"]`)
      .count(), 1);
    await assertEdgesClear(page);
  }
});

// The drawing scale (the canvas element's width over its view box's, times the scale it is
// shown at while a wheel zoom runs) and where the canvas's corner is on screen.
const viewState = (page) => page.$eval("#graph-scroll", (s) => {
  const g = document.getElementById("graph");
  const scaled = g.style.transform.match(/scale\(([\d.e-]+)\)/);
  const zoom = Number(g.getAttribute("width")) / Number(g.getAttribute("viewBox").split(" ")[2]) *
    (scaled ? Number(scaled[1]) : 1);
  const box = s.getBoundingClientRect();
  return { zoom, left: box.left - s.scrollLeft, top: box.top - s.scrollTop };
});
const zoomOf = async (page) => (await viewState(page)).zoom;
// Where a canvas point is on screen, and the canvas point at a place on screen.
const onScreen = async (page, x, y) => {
  const { zoom, left, top } = await viewState(page);
  return [left + x * zoom, top + y * zoom];
};
const canvasPoint = async (page, x, y) => {
  const { zoom, left, top } = await viewState(page);
  return [(x - left) / zoom, (y - top) / zoom];
};

await check("overview_zoom_and_back", "large.html", async (page) => {
  // Zooming out draws smaller cards, then an overview on one canvas instead of cards.
  await page.click("#zoom-out");
  assert.equal(await page.textContent("#zoom-level"), "63%");
  assert.ok(await page.locator(".node-box").count() > 0);
  assert.equal(await visible(page, "overview"), false);
  await page.click("#zoom-out");
  assert.equal(await visible(page, "overview"), true);
  assert.equal(await page.locator(".node-box, path.edge, .edge-bundle").count(), 0);
  // Until the whole graph fits the view, and no further.
  await page.click("#zoom-fit");
  const fits = () => page.$eval("#graph-scroll",
    (s) => s.scrollWidth <= s.clientWidth && s.scrollHeight <= s.clientHeight);
  assert.equal(await fits(), true);
  const fitZoom = await zoomOf(page);
  await page.click("#zoom-out");
  assert.equal(await zoomOf(page), fitZoom);
  await shot(page, "overview_fit");
  // The search counts and steps through matches in the overview too.
  await page.fill("#search", "stg_30");
  assert.equal(await page.textContent("#search-count"), "1 of 10");
  await page.fill("#search", "");
  // A click on a card's block goes back to full-size cards there, the card selected: the
  // cards in view are shown first, alone, and their edges and the selection after that frame.
  const [x, y] = await onScreen(page, 32 + 280 + 104, cardTop(300) + 20);
  await page.evaluate(() => window.addEventListener("click", () => {
    window.tovuAfterClick = [document.querySelectorAll(".node-box").length,
      document.querySelectorAll("path.edge, .edge-bundle").length,
      document.querySelector(".node-box.selected") !== null];
  }, { once: true }));
  await page.mouse.click(x, y);
  const first = await page.evaluate(() => window.tovuAfterClick);
  assert.ok(first[0] > 0 && first[1] === 0 && !first[2], `${first}`);
  await page.waitForFunction(() => document.querySelector(".node-box.selected") !== null);
  assert.ok(await page.locator("path.edge, .edge-bundle").count() > 0);
  assert.equal(await zoomOf(page), 1);
  assert.equal(await visible(page, "overview"), false);
  assert.equal(await page.textContent("#panel-title"), "stg_300");
  assert.equal(await inView(page, stg(300)), true);
  assert.deepEqual(await cardNames(page, ".node-box.selected"), [stg(300)]);
  // Keys: minus and plus step, 0 fits, 1 is full size; ctrl with the wheel zooms about the
  // pointer.
  await page.keyboard.press("-");
  assert.equal(await page.textContent("#zoom-level"), "63%");
  await page.keyboard.press("0");
  assert.equal(await fits(), true);
  // From the overview to cards the cards in view come first, their edges after that frame.
  await page.evaluate(() => window.addEventListener("keydown", () => {
    window.tovuAfterKey = [document.querySelectorAll(".node-box").length,
      document.querySelectorAll("path.edge, .edge-bundle").length];
  }, { once: true }));
  await page.keyboard.press("1");
  assert.equal(await zoomOf(page), 1);
  const firstFrame = await page.evaluate(() => window.tovuAfterKey);
  assert.ok(firstFrame[0] > 0 && firstFrame[1] === 0, `${firstFrame}`);
  await page.waitForFunction(() => document.querySelector("path.edge, .edge-bundle") !== null);
  await page.mouse.move(600, 400);
  const under = await canvasPoint(page, 600, 400);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, 300);
  await page.keyboard.up("Control");
  await frames(page);
  assert.ok(await zoomOf(page) < 0.6);
  // The canvas point under the pointer stays at its height (sideways the view is at the
  // canvas's left edge, and stays there), as the drawn cards are scaled and once they are
  // drawn anew for the scale reached.
  for (const wait of [0, 400]) {
    await page.waitForTimeout(wait);
    const [x, y] = await onScreen(page, ...under);
    const left = await page.$eval("#graph-scroll", (s) => s.scrollLeft);
    assert.ok(left === 0 && Math.abs(y - 400) <= 1, `${under} shown at ${x}, ${y}`);
  }
  assert.equal(await page.$eval("#graph", (g) => g.style.transform), "");
  assert.ok(await page.locator(".node-box").count() > 0);
  // The selection is marked in the overview and stays selected.
  await page.click("#zoom-fit");
  assert.equal(await page.textContent("#panel-title"), "stg_300");
  await shot(page, "overview_selected");
});

// The overview's pixel (red, green, blue, alpha) where a canvas point is shown.
const overviewPixel = (page, x, y) => page.evaluate(([x, y]) => {
  const s = document.getElementById("graph-scroll");
  const g = document.getElementById("graph");
  const canvas = document.getElementById("overview");
  const zoom = Number(g.getAttribute("width")) / Number(g.getAttribute("viewBox").split(" ")[2]);
  const ratio = canvas.width / canvas.getBoundingClientRect().width;
  const px = Math.floor((x * zoom - s.scrollLeft) * ratio);
  const py = Math.floor((y * zoom - s.scrollTop) * ratio);
  return [...canvas.getContext("2d").getImageData(px, py, 1, 1).data];
}, [x, y]);

await check("overview_paints_cards_over_edges", "large.html", async (page) => {
  // Three steps out (about 24%) is an overview; once the view rests its edges are painted
  // exactly, under the cards' blocks.
  for (let i = 0; i < 3; i++) await page.keyboard.press("-");
  assert.equal(await visible(page, "overview"), true);
  await page.waitForTimeout(400);
  // A staging card in view whose source's edge runs level through the gap before its layer.
  const k = await page.evaluate(() => {
    const s = document.getElementById("graph-scroll");
    const g = document.getElementById("graph");
    const zoom = Number(g.getAttribute("width")) / Number(g.getAttribute("viewBox").split(" ")[2]);
    return Math.ceil((s.scrollTop / zoom - 32) / 64) + 2;
  });
  assert.ok(k < 300, `card ${k}`);
  const card = [32 + 280 + 104, cardTop(k) + 20];
  const edge = [32 + 208 + 36, cardTop(k) + 20];
  const [r, g, b, a] = await overviewPixel(page, ...card);
  assert.ok(a > 200 && b > r && b > g, `card pixel ${[r, g, b, a]}`);
  const edgeAlpha = (await overviewPixel(page, ...edge))[3];
  assert.ok(edgeAlpha > 0, "no edge in the gap");
  // A search that leaves the card out fades its block; the edges stay, fainter.
  await page.fill("#search", "src_");
  await page.waitForTimeout(400);
  assert.ok((await overviewPixel(page, ...card))[3] < 120);
  const fainter = (await overviewPixel(page, ...edge))[3];
  assert.ok(fainter > 0 && fainter < edgeAlpha, `edge alpha ${edgeAlpha} then ${fainter}`);
  await page.fill("#search", "");
  await page.waitForTimeout(400);
  assert.ok((await overviewPixel(page, ...card))[3] > 200);
  assert.equal((await overviewPixel(page, ...edge))[3], edgeAlpha);
});

await check("overview_moved_after_a_slow_paint", "large.html", async (page) => {
  // Where painting the overview in full takes longer than a frame, a view moved after the last
  // paint shows that paint moved until it rests, not an empty canvas. The cards' pixels are put
  // slowly here, and counted: no full paint may come between the move and the look.
  await page.addInitScript(() => {
    window.putCount = 0;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      window.putCount += 1;
      const until = performance.now() + 5;
      while (performance.now() < until) { /* a slow paint */ }
      return put.apply(this, args);
    };
  });
  await page.reload();
  await started(page);
  for (let i = 0; i < 3; i++) await page.keyboard.press("-");
  assert.equal(await visible(page, "overview"), true);
  const k = await page.evaluate(() => {
    const s = document.getElementById("graph-scroll");
    const g = document.getElementById("graph");
    const zoom = Number(g.getAttribute("width")) / Number(g.getAttribute("viewBox").split(" ")[2]);
    return Math.ceil((s.scrollTop / zoom - 32) / 64) + 4;
  });
  const card = [32 + 280 + 104, cardTop(k) + 20];
  let moved = null;
  for (let tries = 0; tries < 5 && moved === null; tries++) {
    // Rested: painted in full, with its edges.
    await page.waitForTimeout(400);
    const [r, g, b, a] = await overviewPixel(page, ...card);
    assert.ok(a > 200 && b > r && b > g, `card pixel ${[r, g, b, a]}`);
    const puts = await page.evaluate(() => window.putCount);
    await page.$eval("#graph-scroll", (s) => { s.scrollTop += 7; });
    await frames(page);
    const pixel = await overviewPixel(page, ...card);
    if (await page.evaluate(() => window.putCount) === puts) moved = pixel;
  }
  assert.ok(moved !== null, "painted in full before the view was looked at, every time");
  const [r, g, b, a] = moved;
  assert.ok(a > 200 && b > r && b > g, `moved card pixel ${[r, g, b, a]}`);
});

await check("overview_fit_from_full_size", "large.html", async (page) => {
  // From full-size cards to the whole graph in one step: the first paint of the overview shows
  // every card's block, down to the last rows of the graph, in the node colour.
  const picture = () => page.evaluate(() => {
    const canvas = document.getElementById("overview");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let hash = 0;
    for (let i = 0; i < pixels.length; i++) hash = (hash * 31 + pixels[i]) | 0;
    return `${canvas.width}x${canvas.height} ${hash}`;
  });
  const blocks = async () => {
    const shown = [];
    for (const [x, k] of [[32 + 280, 0], [32 + 280, 300], [32 + 280, 598], [32 + 280, 599],
      [32 + 560, 0], [32 + 560, 399]]) {
      const [r, g, b, a] = await overviewPixel(page, x + 104, cardTop(k));
      if (!(a > 200 && b > r && b > g)) shown.push(`${x}, ${k}: ${[r, g, b, a]}`);
    }
    return shown;
  };
  await page.keyboard.press("0");
  assert.equal(await visible(page, "overview"), true);
  assert.deepEqual(await blocks(), []);
  assert.equal(await page.$eval("#overview", (c) => {
    const box = c.getBoundingClientRect();
    const view = document.getElementById("graph-scroll");
    return box.width === view.clientWidth && box.height === view.clientHeight;
  }), true);
  // The edges come once the view has rested and the painter has sent them (later on a loaded
  // machine): the picture is read once it holds still.
  const rested = async (wanted) => {
    let last = await picture();
    for (let tries = 0; tries < 40; tries++) {
      await page.waitForTimeout(250);
      const now = await picture();
      if (now === last && (wanted === undefined || now === wanted)) return now;
      last = now;
    }
    return last;
  };
  const first = await rested();
  // Back to cards elsewhere and to the whole graph again: the same picture, painted afresh.
  await page.keyboard.press("1");
  assert.equal(await visible(page, "overview"), false);
  await scrollGraph(page, cardTop(400));
  await page.keyboard.press("0");
  assert.deepEqual(await blocks(), []);
  assert.equal(await rested(first), first);
});

// The overview's pixels in the gap between the first two tracks (canvas x 244 to 308): how
// many show an edge, and how many a highlighted one (strong and bluish, the node colour).
const gapPixels = (page) => page.evaluate(() => {
  const s = document.getElementById("graph-scroll");
  const g = document.getElementById("graph");
  const zoom = Number(g.getAttribute("width")) / Number(g.getAttribute("viewBox").split(" ")[2]);
  const ratio = window.devicePixelRatio || 1;
  const canvas = document.getElementById("overview");
  const x0 = Math.ceil((244 * zoom - s.scrollLeft) * ratio);
  const x1 = Math.floor((308 * zoom - s.scrollLeft) * ratio);
  const data = canvas.getContext("2d").getImageData(x0, 0, x1 - x0, canvas.height).data;
  let drawn = 0;
  let lit = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] > 0) drawn += 1;
    if (data[i + 3] > 150 && data[i + 2] > data[i] + 40) lit += 1;
  }
  return [drawn, lit];
});

// Three steps out to the overview, and its gap pixels once the view has rested.
const restedGapPixels = async (page) => {
  for (let i = 0; i < 3; i++) await page.click("#zoom-out");
  assert.equal(await visible(page, "overview"), true);
  await page.waitForTimeout(400);
  return gapPixels(page);
};

// Where the edge painter fails (its worker throws on the first paint asked of it), the overview
// paints its edges on the page's own thread.
await check("overview_edges_without_the_painter", "large.html", async (page) => {
  await page.addInitScript(() => {
    window.Worker = class extends Worker {
      constructor() {
        super(URL.createObjectURL(new Blob(
          ["onmessage = () => { throw new Error('no painter here'); };"])));
      }
    };
  });
  await page.reload();
  await started(page);
  const [drawn, lit] = await restedGapPixels(page);
  assert.ok(drawn > 0 && lit === 0, `edge pixels ${drawn}, highlighted ${lit}`);
});

await check("overview_edges_with_columns", "large.html", async (page) => {
  // With columns on the overview still draws the edges between the tracks once the view
  // rests, none of them highlighted.
  await page.click(".toggle");
  const [drawn, lit] = await restedGapPixels(page);
  assert.ok(drawn > 0 && lit === 0, `edge pixels ${drawn}, highlighted ${lit}`);
});

await check("overview_selection_with_columns", "large.html", async (page) => {
  // A card selected with columns on has its edges highlighted in the overview.
  await page.click(`.node-box[data-id="${stg(1)}"] .node-rect`);
  await page.click(".toggle");
  const [drawn, lit] = await restedGapPixels(page);
  assert.ok(drawn > 0 && lit > 0, `edge pixels ${drawn}, highlighted ${lit}`);
});

await check("hub_readers_wrap_into_a_block", "hub.html", async (page) => {
  // 1500 readers in one layer are laid out as a block of columns, not one column 96,000
  // pixels tall; the hub keeps its fan and its reader count.
  const height = await page.$eval("#graph", (g) => Number(g.getAttribute("height")));
  assert.ok(height <= 32 + 600 * 64 + 32, `canvas ${height} px tall`);
  const readerX = async (i) => {
    const id = `model.hub.m_${String(i).padStart(4, "0")}`;
    await page.fill("#search", id.slice(10));
    await page.fill("#search", "");
    return Number(await cardOf(page, id).locator(".node-rect").getAttribute("x"));
  };
  const xs = [await readerX(0), await readerX(599), await readerX(600), await readerX(1499)];
  assert.deepEqual(xs.map((x) => (x - 32) % 280), [0, 0, 0, 0]);
  assert.ok(xs[0] === xs[1] && xs[2] > xs[1] && xs[3] > xs[2], xs.join());
  await page.fill("#search", "hub");
  await page.fill("#search", "");
  assert.equal(await cardOf(page, "model.hub.hub").locator(".reader-count").textContent(),
    "1,500 readers");
  assert.equal(await page.locator("path.edge").count(), 0);
  assert.equal(await page.locator(".edge-bundle").count(), 1);
  await shot(page, "hub_block");
});

await check("wrapped_block_with_columns_stays_level", "hub_columns.html", async (page) => {
  // With columns shown the readers differ in height; the block's columns are filled by height,
  // so they end about level and a view anywhere inside the block shows cards in each of them.
  await page.click(".toggle");
  await frames(page);
  for (const [fx, fy] of [[0.5, 0.5], [0.8, 0.8], [0.3, 0.95]]) {
    await page.$eval("#graph-scroll", (s, [fx, fy]) => {
      s.scrollLeft = (s.scrollWidth - s.clientWidth) * fx;
      s.scrollTop = (s.scrollHeight - s.clientHeight) * fy;
    }, [fx, fy]);
    await frames(page);
    const tracks = await page.$eval("#graph-scroll", (s) => {
      // The block's columns are tracks 2 (after the hub and a gap) to the canvas's last.
      const view = s.getBoundingClientRect();
      const width = Number(document.getElementById("graph").getAttribute("width"));
      const last = (width - 32 - 208 - 32) / 280;
      const cards = [...document.querySelectorAll(".node-box .node-rect")]
        .map((r) => r.getBoundingClientRect());
      const seen = [];
      for (let t = 2; t <= last; t++) {
        const left = view.left - s.scrollLeft + 32 + t * 280;
        if (left < view.left || left + 208 > view.right) continue;
        seen.push(cards.some((r) => Math.abs(r.left - left) < 1 && r.bottom > view.top &&
          r.top < view.bottom));
      }
      return seen;
    });
    assert.ok(tracks.length >= 3 && tracks.filter((seen) => seen).length >= tracks.length - 1,
      `at ${fx}, ${fy}: ${tracks.join()}`);
  }
  await shot(page, "hub_columns_block");
});

await browser.close();

let failed = 0;
for (const result of results) {
  console.log(`${result.ok ? "ok  " : "FAIL"} ${result.name} (${result.ms} ms)`);
  if (!result.ok) {
    failed += 1;
    console.log(result.error);
  }
}
console.log(`${results.length - failed} passed, ${failed} failed; screenshots in ${shotsDir}`);
process.exit(failed === 0 ? 0 : 1);
