// Selects a card, and one of its columns when given (drawn once, with the column's lineage).
function selectNode(id, column = null) {
  selectedId = id;
  selectedColumn = null;
  currentColumnResult = null;
  searchInput.value = "";
  if (column !== null) {
    selectColumn(column);
    return;
  }
  render();
  renderPanel(byId.get(id), null);
}

function selectColumn(column) {
  loadColumnEdges();
  selectedColumn = column;
  render();
  currentColumnResult = columnLineage();
  renderPanel(byId.get(selectedId), currentColumnResult);
}

function clearSelection() {
  selectedId = null;
  selectedColumn = null;
  currentColumnResult = null;
  render();
  panelEmpty.hidden = false;
  panelContent.hidden = true;
}

function orderedColumns(record) {
  const columns = record.columns.slice();
  if (panelColumnOrder === "az") columns.sort((a, b) => a.name.localeCompare(b.name));
  else if (panelColumnOrder === "za") columns.sort((a, b) => b.name.localeCompare(a.name));
  return columns;
}

// Entries are clicked through one listener on the list (see below).
function renderPanelColumns(record, columnResult) {
  const filter = columnsSearch.value.trim().toLowerCase();
  const columns = orderedColumns(record).filter(
    (c) => c.name.toLowerCase().includes(filter));
  if (columns.length === 0) {
    columnsList.replaceChildren(
      htmlEl("li", "panel-col-empty", filter !== "" ? "No columns match." : "(no columns)"));
    return;
  }
  const items = document.createDocumentFragment();
  for (const column of columns) {
    const item = htmlEl("li", "panel-col");
    item.dataset.column = column.name;
    if (columnResult && column.name === selectedColumn) item.classList.add("column-selected");
    item.appendChild(htmlEl("div", "panel-col-name", column.name));
    if (column.data_type !== undefined) {
      item.appendChild(htmlEl("div", "panel-col-type", column.data_type));
    }
    if (column.expression !== undefined) {
      const expression = htmlEl("div", "panel-col-expr", column.expression);
      expression.title = column.expression;
      item.appendChild(expression);
    }
    items.appendChild(item);
  }
  columnsList.replaceChildren(items);
}

function displayName(id) {
  const record = byId.get(id);
  return record ? record.name : id;
}

function renderSummarySide(label, side) {
  const section = htmlEl("div", "summary-side");
  const head = htmlEl("div", "summary-head");
  head.appendChild(htmlEl("span", "summary-label", label));
  const sort = htmlEl("button", "mini-btn summary-sort", summaryDescending ? "Z–A" : "A–Z");
  sort.type = "button";
  sort.title = "Toggle sort order";
  head.appendChild(sort);
  section.appendChild(head);

  if (side.resolved.length === 0 && side.unresolved.length === 0) {
    section.appendChild(htmlEl("div", "summary-none", "(none)"));
    return section;
  }
  const flip = summaryDescending ? -1 : 1;
  const resolved = side.resolved
    .map((pair) => `${displayName(pair.id)}.${pair.column}`)
    .sort((a, b) => flip * a.localeCompare(b));
  const unresolved = side.unresolved
    .map(displayName)
    .sort((a, b) => flip * a.localeCompare(b));
  for (const text of resolved) section.appendChild(htmlEl("div", "summary-entry", text));
  for (const name of unresolved) {
    section.appendChild(htmlEl("div", "summary-entry summary-unresolved", `${name} (unresolved)`));
  }
  return section;
}

function renderPanel(record, columnResult) {
  if (!record) return;
  panelEmpty.hidden = true;
  panelContent.hidden = false;
  panelKind.textContent = kindTerm(record);
  panelTitle.textContent = record.name;
  renderPanelColumns(record, columnResult);
  renderRelatives(record);
  summary.replaceChildren();
  if (!columnResult) return;
  summary.appendChild(renderSummarySide("Upstream", columnResult.upstream));
  summary.appendChild(document.createElement("br"));
  summary.appendChild(renderSummarySide("Downstream", columnResult.downstream));
}

// The records one edge away on one side (edges into the id with their upstream ends, or out of
// it with their downstream ends), each once: how many, and the first `shown` of them by name.
// A model read by thousands is not sorted whole: each record is compared with the last of those
// kept so far, and most go no further.
// Names are ordered by their lower-cased text, then as written. Not by the browser's collation:
// it loads its locale data the first time it is used, tens of milliseconds of the first select
// (or of the start, to have it ready), and dbt names are lower-case ASCII words and numbers.
function directRelatives(id, side, ends, shown) {
  const n = idNumber(id);
  const names = graphBlock.names;
  const records = data.nodes;
  const seen = reused("directRelatives", Uint8Array, records.length);
  const first = []; // record numbers, by name
  const before = (a, b) => {
    const x = records[a].searchName;
    const y = records[b].searchName;
    return x < y || x === y && names[a] < names[b];
  };
  let count = 0;
  for (let k = side.start[n]; k < side.start[n + 1]; k++) {
    const other = ends[side.list[k]];
    if (other === n || other >= data.nodes.length || seen[other] === 1) continue;
    seen[other] = 1;
    count += 1;
    if (first.length === shown && !before(other, first[shown - 1])) continue;
    let low = 0;
    let high = first.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (before(other, first[middle])) high = middle;
      else low = middle + 1;
    }
    first.splice(low, 0, other);
    if (first.length > shown) first.pop();
  }
  return { count, first: first.map((other) => data.nodes[other]) };
}

// The selected record's direct upstream and downstream models with their counts, each a link
// that selects it and brings it into view.
function renderRelatives(record) {
  relatives.replaceChildren();
  const sides = [
    // The stand-in links join the same records as the real edges, once per pair.
    ["Upstream", directRelatives(record.id, linkEdges.into, linkEdges.up, RELATIVES_SHOWN)],
    ["Downstream", directRelatives(record.id, linkEdges.outOf, linkEdges.down, RELATIVES_SHOWN)],
  ];
  for (const [label, { count, first }] of sides) {
    const section = htmlEl("div", "relatives-side");
    section.appendChild(htmlEl("div", "panel-section-label", `${label} (${count})`));
    if (count === 0) section.appendChild(htmlEl("div", "summary-none", "(none)"));
    for (const other of first) {
      const link = htmlEl("button", "relative-link", other.name);
      link.type = "button";
      link.title = `${kindTerm(other)} ${other.id}`;
      link.dataset.id = other.id;
      section.appendChild(link);
    }
    if (count > first.length) {
      section.appendChild(htmlEl("div", "summary-none",
        `and ${countText(count - first.length)} more`));
    }
    relatives.appendChild(section);
  }
}

// The fonts of the panel's texts are looked up the first time text is laid out in them, each
// family of a list in turn (the monospaced list names five that few systems have): a dozen and
// more lookups through the browser, ten milliseconds or more that the first selection would
// wait for. The panel's kinds of text, and the later ones of the canvas (a column's row, a hub's
// count), are laid out once, unseen, while the page is idle after its first frame. So is the
// browser's collation, which orders a column's lineage and loads its locale data when first used.
function preparePanel() {
  "a".localeCompare("b");
  if (!panelContent.hidden) return;
  const text = "Ag_09";
  const probe = htmlEl("div", "panel-content");
  probe.setAttribute("aria-hidden", "true");
  probe.style.cssText = "position: absolute; visibility: hidden; pointer-events: none";
  const columns = htmlEl("ul", "panel-columns");
  const column = htmlEl("li", "panel-col column-selected");
  column.append(htmlEl("div", "panel-col-name", text), htmlEl("div", "panel-col-type", text));
  columns.append(column, htmlEl("li", "panel-col-empty", text));
  const summaryProbe = htmlEl("div", "panel-summary");
  const head = htmlEl("div", "summary-head");
  head.append(htmlEl("span", "summary-label", text), htmlEl("button", "mini-btn", text));
  summaryProbe.append(head, htmlEl("div", "summary-entry", text),
    htmlEl("div", "summary-entry summary-unresolved", text), htmlEl("div", "summary-none", text));
  probe.append(htmlEl("div", "panel-kind", text), htmlEl("h2", "panel-title", text), columns,
    summaryProbe, htmlEl("button", "relative-link", text), htmlEl("span", "search-count", text),
    htmlEl("span", "col-label", text), htmlEl("span", "col-label col-active", text),
    htmlEl("span", "reader-count", text));
  panel.appendChild(probe);
  probe.getBoundingClientRect();
  probe.remove();
}

function initPanelResize() {
  let startX = 0;
  let startWidth = 0;
  let dragging = false;
  const onMove = (event) => {
    if (!dragging) return;
    const limit = Math.max(PANEL_MIN_W, mainArea.clientWidth - GRAPH_MIN_W);
    const width = startWidth + (startX - event.clientX);
    panel.style.width = `${Math.min(Math.max(width, PANEL_MIN_W), limit)}px`;
  };
  const onUp = (event) => {
    if (!dragging) return;
    dragging = false;
    resizeHandle.classList.remove("active");
    document.body.classList.remove("resizing");
    if (resizeHandle.hasPointerCapture(event.pointerId)) {
      resizeHandle.releasePointerCapture(event.pointerId);
    }
  };
  resizeHandle.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    dragging = true;
    startX = event.clientX;
    startWidth = panel.getBoundingClientRect().width;
    resizeHandle.classList.add("active");
    document.body.classList.add("resizing");
    resizeHandle.setPointerCapture(event.pointerId);
  });
  resizeHandle.addEventListener("pointermove", onMove);
  resizeHandle.addEventListener("pointerup", onUp);
  resizeHandle.addEventListener("pointercancel", onUp);
}

columnsSearch.addEventListener("input", () => {
  if (selectedId !== null) renderPanelColumns(byId.get(selectedId), currentColumnResult);
});
columnsSort.addEventListener("click", () => {
  const order = ["source", "az", "za"];
  const labels = { source: "Order", az: "A–Z", za: "Z–A" };
  panelColumnOrder = order[(order.indexOf(panelColumnOrder) + 1) % order.length];
  columnsSort.textContent = labels[panelColumnOrder];
  if (selectedId !== null) renderPanelColumns(byId.get(selectedId), currentColumnResult);
});
columnsList.addEventListener("click", (event) => {
  const item = event.target.closest("li.panel-col");
  if (item && columnsList.contains(item)) selectColumn(item.dataset.column);
});
summary.addEventListener("click", (event) => {
  if (!event.target.closest(".summary-sort")) return;
  summaryDescending = !summaryDescending;
  renderPanel(byId.get(selectedId), currentColumnResult);
});
relatives.addEventListener("click", (event) => {
  const link = event.target.closest("button.relative-link");
  if (!link) return;
  if (visibleIds !== null && visibleIds[idNumber(link.dataset.id)] !== 1) {
    expandToWholeProject(false);
  }
  revealId = link.dataset.id;
  selectNode(link.dataset.id);
});
initPanelResize();
whenIdle(preparePanel);
