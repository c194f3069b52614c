// Viewer of the tovu lineage page: draws the embedded export as layered cards joined by curved
// edges and answers upstream/downstream questions in the browser. Every text from the data goes
// into the page as text content or attribute values, never as markup.
(function () {
  "use strict";

  const data = window.TOVU_LINEAGE_DATA;
  const SVG_NS = "http://www.w3.org/2000/svg";

  const NODE_W = 208;
  const HEADER_H = 40;
  const COL_ROW_H = 24;
  const LAYER_SPACING = 280;
  const ROW_GAP = 24;
  const MARGIN = 32;

  const TITLE_MAX = 26;
  const TITLE_KEEP = 25;
  const COL_LABEL_BUDGET = 24;
  const EXPRESSION_SUFFIX = " ƒ";
  const PANEL_MIN_W = 220;
  const GRAPH_MIN_W = 300;
  // Above this many drawn cards and edges, state changes apply at once instead of fading, and
  // cards lose their shadow: style work on that many elements would freeze the page.
  const LARGE_GRAPH = 3000;

  let showColumns = false;
  let selectedId = null;
  let selectedColumn = null;
  let visibleIds = null;
  let panelColumnOrder = "source";
  let summaryDescending = false;
  let currentColumnResult = null;

  // Indexes, built once.
  const byId = new Map();
  const upstreamOf = new Map();
  const downstreamOf = new Map();
  for (const node of data.nodes) {
    if (!byId.has(node.id)) byId.set(node.id, node);
  }
  for (const edge of data.edges) {
    pushTo(upstreamOf, edge.downstream, edge);
    pushTo(downstreamOf, edge.upstream, edge);
  }

  // Elements and what the last drawing produced.
  const el = (id) => document.getElementById(id);
  const svg = el("graph");
  const searchInput = el("search");
  const columnsToggle = el("show-columns");
  const banner = el("scope-banner");
  const bannerText = el("scope-banner-text");
  const expandButton = el("scope-expand-btn");
  const mainArea = el("main");
  const resizeHandle = el("panel-resize-handle");
  const panel = el("panel");
  const panelEmpty = el("panel-empty");
  const panelContent = el("panel-content");
  const panelKind = el("panel-kind");
  const panelTitle = el("panel-title");
  const columnsSort = el("panel-columns-sort");
  const columnsSearch = el("panel-columns-search");
  const columnsList = el("panel-columns");
  const summary = el("panel-summary");

  let cardElements = new Map(); // id -> card group
  let edgeElements = []; // [{edge, element}]
  let firstEdgeByKey = new Map(); // edge key -> first drawn element
  let rowElements = new Map(); // (id, column) key -> row rectangles and labels
  let styledRows = []; // rows and labels carrying col-active or col-related
  let drawnLayoutKey = null; // what the canvas was last laid out for
  let scopeVersion = 0; // bumped whenever visibleIds changes
  let columnLineageCache = null;

  function pushTo(map, key, value) {
    const list = map.get(key);
    if (list) list.push(value);
    else map.set(key, [value]);
  }

  function svgEl(tag, attrs) {
    const node = document.createElementNS(SVG_NS, tag);
    if (attrs) {
      for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, String(value));
    }
    return node;
  }

  function htmlEl(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function edgeKey(upstream, downstream, upstreamColumn, downstreamColumn) {
    return JSON.stringify([upstream, downstream, upstreamColumn ?? null, downstreamColumn ?? null]);
  }

  // Cuts by characters (code points), never inside a surrogate pair.
  function chars(text) {
    return Array.from(text);
  }

  function kindTerm(record) {
    if (record.kind === "origin") return data.origin_term;
    if (record.kind === "seed") return "seed";
    return data.node_term;
  }

  function nodeHeight(record) {
    if (!showColumns || record.columns.length === 0) return HEADER_H;
    return HEADER_H + record.columns.length * COL_ROW_H + 8;
  }

  // Cards in vertical columns by layer, stacked in data order.
  function computeLayout() {
    const positions = new Map();
    const nextY = new Map();
    let width = 0;
    let bottom = 0;
    for (const record of data.nodes) {
      if (visibleIds && !visibleIds.has(record.id)) continue;
      if (positions.has(record.id)) continue;
      const x = MARGIN + record.layer * LAYER_SPACING;
      const y = nextY.has(record.layer) ? nextY.get(record.layer) : MARGIN;
      const h = nodeHeight(record);
      positions.set(record.id, { record, x, y, h });
      nextY.set(record.layer, y + h + ROW_GAP);
      width = Math.max(width, x + NODE_W);
      bottom = Math.max(bottom, y + h);
    }
    return {
      positions,
      width: width + MARGIN,
      height: bottom + ROW_GAP + MARGIN,
    };
  }

  // Top of a column row inside its card.
  function columnRowY(pos, index) {
    return pos.y + HEADER_H + 4 + index * COL_ROW_H;
  }

  function anchorY(pos, column) {
    if (showColumns && column !== undefined) {
      const index = pos.record.columns.findIndex((c) => c.name === column);
      if (index >= 0) return columnRowY(pos, index) + COL_ROW_H / 2;
    }
    return pos.y + HEADER_H / 2;
  }

  function edgeEndpoints(edge, layout) {
    const from = layout.positions.get(edge.upstream);
    const to = layout.positions.get(edge.downstream);
    if (!from || !to) return null;
    return {
      x1: from.x + NODE_W,
      y1: anchorY(from, edge.upstream_column),
      x2: to.x,
      y2: anchorY(to, edge.downstream_column),
    };
  }

  function edgePath(p) {
    const dx = Math.max(40, (p.x2 - p.x1) / 2);
    return `M ${p.x1} ${p.y1} C ${p.x1 + dx} ${p.y1}, ${p.x2 - dx} ${p.y2}, ${p.x2} ${p.y2}`;
  }

  function truncateTitle(name) {
    const cs = chars(name);
    return cs.length > TITLE_MAX ? cs.slice(0, TITLE_KEEP).join("") + "…" : name;
  }

  function columnLabel(column) {
    const suffix = column.expression !== undefined ? EXPRESSION_SUFFIX : "";
    const budget = COL_LABEL_BUDGET - chars(suffix).length;
    const cs = chars(column.name);
    const name = cs.length > budget ? cs.slice(0, budget - 1).join("") + "…" : column.name;
    return name + suffix;
  }

  // Both column walks of the current selection, computed once per selection.
  function columnLineage() {
    if (selectedId === null || selectedColumn === null) return null;
    const c = columnLineageCache;
    if (c && c.id === selectedId && c.column === selectedColumn) return c.result;
    const result = {
      upstream: bfsColumn(selectedId, selectedColumn, "up"),
      downstream: bfsColumn(selectedId, selectedColumn, "down"),
    };
    columnLineageCache = { id: selectedId, column: selectedColumn, result };
    return result;
  }

  // Redraws the canvas. Selection alone does not move anything, so the cards and edges are only
  // rebuilt when the layout changes; otherwise just their states are updated.
  function render() {
    const layoutKey = `${showColumns}|${scopeVersion}`;
    if (layoutKey !== drawnLayoutKey) {
      drawCanvas();
      drawnLayoutKey = layoutKey;
    }
    updateRowStates();
    applyHighlight();
  }

  function drawCanvas() {
    const layout = computeLayout();
    svg.replaceChildren();
    svg.setAttribute("width", layout.width);
    svg.setAttribute("height", layout.height);
    svg.setAttribute("viewBox", `0 0 ${layout.width} ${layout.height}`);

    cardElements = new Map();
    edgeElements = [];
    firstEdgeByKey = new Map();
    rowElements = new Map();
    styledRows = [];

    // In a large graph, edges that would be drawn on exactly the same curve (the column-level
    // edges between two cards while columns are hidden) share one path: painting tens of
    // thousands of identical curves is what makes such a page slow.
    const drawable = [];
    for (const edge of data.edges) {
      const points = edgeEndpoints(edge, layout);
      if (points) drawable.push({ edge, d: edgePath(points) });
    }
    const shareCurves = drawable.length + layout.positions.size > LARGE_GRAPH;
    const pathByCurve = new Map();

    const edgeLayer = svgEl("g", { class: "edges" });
    for (const { edge, d } of drawable) {
      const key = edgeKey(edge.upstream, edge.downstream, edge.upstream_column,
        edge.downstream_column);
      const shared = shareCurves ? pathByCurve.get(d) : undefined;
      if (shared) {
        if (!firstEdgeByKey.has(key)) firstEdgeByKey.set(key, shared);
        continue;
      }
      const path = svgEl("path", { class: "edge", d });
      if (shareCurves) pathByCurve.set(d, path);
      path.dataset.upstream = edge.upstream;
      path.dataset.downstream = edge.downstream;
      if (edge.upstream_column !== undefined) path.dataset.upstreamColumn = edge.upstream_column;
      if (edge.downstream_column !== undefined) {
        path.dataset.downstreamColumn = edge.downstream_column;
      }
      edgeLayer.appendChild(path);
      edgeElements.push({ edge, element: path });
      if (!firstEdgeByKey.has(key)) firstEdgeByKey.set(key, path);
    }
    svg.appendChild(edgeLayer);

    const nodeLayer = svgEl("g", { class: "nodes" });
    for (const pos of layout.positions.values()) nodeLayer.appendChild(drawCard(pos));
    svg.appendChild(nodeLayer);
    svg.classList.toggle("large", shareCurves);
  }

  // col-active on the selected column's rows, col-related on the rows its lineage reaches (both
  // directions, resolved entries only); the labels carry the same class as their rows.
  function updateRowStates() {
    for (const element of styledRows) element.classList.remove("col-active", "col-related");
    styledRows = [];
    const lineage = columnLineage();
    if (!showColumns || !lineage) return;
    const mark = (id, column, state) => {
      for (const element of rowElements.get(edgeKey(id, column)) || []) {
        if (element.classList.contains("col-active")) continue;
        element.classList.add(state);
        styledRows.push(element);
      }
    };
    mark(selectedId, selectedColumn, "col-active");
    for (const pair of lineage.upstream.resolved) mark(pair.id, pair.column, "col-related");
    for (const pair of lineage.downstream.resolved) mark(pair.id, pair.column, "col-related");
  }

  function drawCard(pos) {
    const record = pos.record;
    const group = svgEl("g", { class: `node-box ${record.kind}` });
    group.dataset.id = record.id;
    const tooltip = svgEl("title");
    tooltip.textContent = `${kindTerm(record)} ${record.id}`;
    group.appendChild(tooltip);
    group.appendChild(svgEl("rect", {
      class: "node-rect", x: pos.x, y: pos.y, width: NODE_W, height: pos.h, rx: 10,
    }));
    group.appendChild(svgEl("rect", {
      class: "node-accent", x: pos.x, y: pos.y + 6, width: 3, height: Math.max(pos.h - 12, 3),
      rx: 1.5,
    }));
    const title = svgEl("text", { class: "node-title", x: pos.x + 14, y: pos.y + HEADER_H / 2 + 4 });
    title.textContent = truncateTitle(record.name);
    group.appendChild(title);

    if (showColumns && record.columns.length > 0) {
      group.appendChild(svgEl("line", {
        class: "node-divider", x1: pos.x, y1: pos.y + HEADER_H, x2: pos.x + NODE_W,
        y2: pos.y + HEADER_H,
      }));
      record.columns.forEach((column, index) => {
        const rowY = columnRowY(pos, index);
        const row = svgEl("rect", {
          class: "col-row", x: pos.x + 4, y: rowY, width: NODE_W - 8, height: COL_ROW_H, rx: 4,
        });
        row.dataset.column = column.name;
        const details = [column.data_type, column.expression].filter((t) => t !== undefined);
        if (details.length > 0) {
          const rowTip = svgEl("title");
          rowTip.textContent = details.join(" — ");
          row.appendChild(rowTip);
        }
        row.addEventListener("click", (event) => {
          event.stopPropagation();
          selectNode(record.id);
          selectColumn(column.name);
        });
        const label = svgEl("text", {
          class: "col-label", x: pos.x + 14, y: rowY + COL_ROW_H / 2 + 4,
        });
        label.textContent = columnLabel(column);
        group.appendChild(row);
        group.appendChild(label);
        pushTo(rowElements, edgeKey(record.id, column.name), row);
        pushTo(rowElements, edgeKey(record.id, column.name), label);
      });
    }

    group.addEventListener("click", (event) => {
      event.stopPropagation();
      selectNode(record.id);
    });
    cardElements.set(record.id, group);
    return group;
  }

  // Ancestors and descendants of one id, each without the start.
  function bfsNodeLevel(startId) {
    const walk = (index, next) => {
      const seen = new Set([startId]);
      const found = new Set();
      let frontier = [startId];
      while (frontier.length > 0) {
        const following = [];
        for (const id of frontier) {
          for (const edge of index.get(id) || []) {
            const other = next(edge);
            if (seen.has(other)) continue;
            seen.add(other);
            found.add(other);
            following.push(other);
          }
        }
        frontier = following;
      }
      return found;
    };
    return {
      ancestors: walk(upstreamOf, (edge) => edge.upstream),
      descendants: walk(downstreamOf, (edge) => edge.downstream),
    };
  }

  function relatedIds(startId) {
    const { ancestors, descendants } = bfsNodeLevel(startId);
    return new Set([startId, ...ancestors, ...descendants]);
  }

  function updateScopeBanner() {
    if (visibleIds === null) {
      banner.hidden = true;
      return;
    }
    const record = selectedId !== null ? byId.get(selectedId) : undefined;
    const what = record ? `${kindTerm(record)} ${record.name}` : "the selected target";
    bannerText.textContent = `Showing ${what} and its lineage only.`;
    banner.hidden = false;
  }

  function expandToWholeProject() {
    if (visibleIds === null) return;
    visibleIds = null;
    scopeVersion += 1;
    updateScopeBanner();
    render();
  }

  // One direction of the column walk, level by level; mirrors the command's own column walk.
  function bfsColumn(startId, startColumn, direction) {
    const up = direction === "up";
    const index = up ? upstreamOf : downstreamOf;
    const visited = new Set([edgeKey(startId, startColumn)]);
    const resolved = [];
    const unresolved = [];
    const unresolvedSeen = new Set();
    const matched = [];
    let frontier = [{ id: startId, column: startColumn }];
    while (frontier.length > 0) {
      const following = [];
      for (const pair of frontier) {
        const edges = index.get(pair.id) || [];
        let matchedAny = false;
        for (const edge of edges) {
          const here = up ? edge.downstream_column : edge.upstream_column;
          if (here === undefined || here !== pair.column) continue;
          matchedAny = true;
          matched.push(edge);
          const next = up
            ? { id: edge.upstream, column: edge.upstream_column }
            : { id: edge.downstream, column: edge.downstream_column };
          const key = edgeKey(next.id, next.column);
          if (!next.column || visited.has(key)) continue;
          visited.add(key);
          resolved.push(next);
          following.push(next);
        }
        if (edges.length > 0 && !matchedAny && !unresolvedSeen.has(pair.id)) {
          unresolvedSeen.add(pair.id);
          unresolved.push(pair.id);
        }
      }
      frontier = following;
    }
    return { resolved, unresolved, matched };
  }

  // Sets an element's state classes, touching the element only when they change.
  function setState(element, state) {
    const old = element.tovuState || "";
    if (old === state) return;
    if (old !== "") element.classList.remove(...old.split(" "));
    if (state !== "") element.classList.add(...state.split(" "));
    element.tovuState = state;
  }

  function applyHighlight() {
    const query = searchInput.value.trim().toLowerCase();
    if (query !== "") {
      const dot = query.indexOf(".");
      const namePart = dot < 0 ? query : query.slice(0, dot);
      const columnPart = dot < 0 ? null : query.slice(dot + 1);
      for (const [id, card] of cardElements) {
        const record = byId.get(id);
        const nameMatches = record.name.toLowerCase().includes(namePart);
        const columnMatches = columnPart === null ||
          record.columns.some((c) => c.name.toLowerCase().includes(columnPart));
        setState(card, nameMatches && columnMatches ? "search-match" : "dimmed");
      }
      for (const { element } of edgeElements) setState(element, "dimmed");
      return;
    }

    if (selectedId === null) {
      for (const card of cardElements.values()) setState(card, "");
      for (const { element } of edgeElements) setState(element, "");
      return;
    }
    const related = relatedIds(selectedId);
    for (const [id, card] of cardElements) {
      if (id === selectedId) setState(card, "selected");
      else setState(card, related.has(id) ? "highlighted" : "dimmed");
    }
    const onColumnPath = new Set();
    const lineage = columnLineage();
    if (lineage) {
      for (const edge of [...lineage.upstream.matched, ...lineage.downstream.matched]) {
        const element = firstEdgeByKey.get(edgeKey(edge.upstream, edge.downstream,
          edge.upstream_column, edge.downstream_column));
        if (element) onColumnPath.add(element);
      }
    }
    for (const { edge, element } of edgeElements) {
      const inside = related.has(edge.upstream) && related.has(edge.downstream);
      let state = inside ? "highlighted" : "dimmed";
      if (onColumnPath.has(element)) state += " column-highlighted";
      setState(element, state);
    }
    // On top of the other highlighted edges that cross them.
    for (const element of onColumnPath) element.parentNode.appendChild(element);
  }

  function selectNode(id) {
    selectedId = id;
    selectedColumn = null;
    currentColumnResult = null;
    searchInput.value = "";
    render();
    renderPanel(byId.get(id), null);
  }

  function selectColumn(column) {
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

  function renderPanelColumns(record, columnResult) {
    columnsList.replaceChildren();
    const filter = columnsSearch.value.trim().toLowerCase();
    const columns = orderedColumns(record).filter(
      (c) => c.name.toLowerCase().includes(filter));
    if (columns.length === 0) {
      columnsList.appendChild(
        htmlEl("li", "panel-col-empty", filter !== "" ? "No columns match." : "(no columns)"));
      return;
    }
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
      item.addEventListener("click", () => selectColumn(column.name));
      columnsList.appendChild(item);
    }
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
    sort.addEventListener("click", () => {
      summaryDescending = !summaryDescending;
      renderPanel(byId.get(selectedId), currentColumnResult);
    });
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
    summary.replaceChildren();
    if (!columnResult) return;
    summary.appendChild(renderSummarySide("Upstream", columnResult.upstream));
    summary.appendChild(document.createElement("br"));
    summary.appendChild(renderSummarySide("Downstream", columnResult.downstream));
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

  searchInput.addEventListener("input", () => {
    if (searchInput.value.trim() !== "") expandToWholeProject();
    applyHighlight();
  });
  expandButton.addEventListener("click", expandToWholeProject);
  columnsToggle.addEventListener("change", () => {
    showColumns = columnsToggle.checked;
    render();
  });
  // The canvas background, or the scroll area around a canvas smaller than the window.
  el("graph-scroll").addEventListener("click", (event) => {
    if (event.target === svg || event.target === event.currentTarget) clearSelection();
  });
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
  initPanelResize();

  if (data.initial_target !== undefined && byId.has(data.initial_target)) {
    visibleIds = relatedIds(data.initial_target);
    scopeVersion += 1;
    if (data.initial_column !== undefined) showColumns = true;
    columnsToggle.checked = showColumns;
    selectNode(data.initial_target);
    if (data.initial_column !== undefined) selectColumn(data.initial_column);
    updateScopeBanner();
  } else {
    columnsToggle.checked = showColumns;
    render();
  }
})();
