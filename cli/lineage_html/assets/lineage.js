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
  const TITLE_X = 14;
  // Room for a title: the card less the title's indent and as much again on the right.
  const TITLE_ROOM = NODE_W - 2 * TITLE_X;
  const COL_LABEL_BUDGET = 24;
  const EXPRESSION_SUFFIX = " ƒ";
  const PANEL_MIN_W = 220;
  const GRAPH_MIN_W = 300;
  // Up to this many cards and edges everything is drawn at once. Past it only what lies in or
  // near the visible part of the canvas is kept in the page, and redrawn as the user scrolls:
  // tens of thousands of elements make every style change and every paint slow.
  const LARGE_GRAPH = 3000;
  // How far beyond the visible area a large graph is drawn, in visible-area sizes (at least
  // the given pixels), so that ordinary scrolling shows finished cards.
  const WINDOW_MARGIN = 1;
  const WINDOW_MARGIN_MIN = 400;
  // Length of one dash and gap of a highlighted edge (the stylesheet's 7 on 5).
  const DASH_PERIOD = 12;
  // At most this many plain and this many highlighted edges of a large graph's window are drawn
  // as paths of their own; past that (a model read by thousands) they are drawn as one path
  // per state, where so many overlapping edges look the same anyway.
  const PLAIN_EDGE_BUDGET = 3000;
  const DASHED_EDGE_BUDGET = 400;

  let showColumns = false;
  let selectedId = null;
  let selectedColumn = null;
  let visibleIds = null;
  let panelColumnOrder = "source";
  let summaryDescending = false;
  let currentColumnResult = null;
  // The search text the matches were stepped through for, and the match shown.
  let searchQuery = "";
  let searchStep = 0;

  // Indexes, built once.
  const byId = new Map();
  const upstreamOf = new Map();
  const downstreamOf = new Map();
  const edgeIndex = new Map(); // edge record -> its position in data.edges
  for (const node of data.nodes) {
    if (!byId.has(node.id)) byId.set(node.id, node);
  }
  data.edges.forEach((edge, index) => {
    pushTo(upstreamOf, edge.downstream, edge);
    pushTo(downstreamOf, edge.upstream, edge);
    edgeIndex.set(edge, index);
  });

  // Elements.
  const el = (id) => document.getElementById(id);
  const svg = el("graph");
  const graphScroll = el("graph-scroll");
  const searchInput = el("search");
  const searchCount = el("search-count");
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

  // What the canvas currently shows. Positions and edge geometry come from the layout model,
  // never from the page, so drawing never waits for the browser's own layout.
  let layout = null; // computeLayout() of the drawn canvas
  let geometry = null; // edgeGeometry(layout)
  let drawnLayoutKey = null; // what the canvas was last laid out for
  let scopeVersion = 0; // bumped whenever visibleIds changes
  let drawnWindow = null; // canvas rectangle whose cards and edges are in the page
  let highlight = { mode: "none" }; // what applyHighlight last decided
  let edgeLayer = null;
  let nodeLayer = null;
  // Shared paths of a large graph's window: plain edges, highlighted edges and
  // column-highlighted edges (see drawWindow).
  let bundles = [];
  let cardElements = new Map(); // id -> card group
  let edgeElements = new Map(); // geometry index -> path
  let rowElements = new Map(); // (id, column) key -> row rectangles and labels
  let styledRows = []; // rows and labels carrying col-active or col-related
  let columnLineageCache = null;
  let relatedCache = null;
  const columnIndexes = new Map(); // record -> column name -> first index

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

  // Cards in vertical columns by layer, stacked in data order. Each position also gets its
  // number in drawing order, which indexes the per-card arrays of the highlighting.
  function computeLayout() {
    const positions = new Map();
    const list = [];
    const stacks = new Map(); // layer -> its cards, top to bottom
    const nextY = new Map();
    let width = 0;
    let bottom = 0;
    for (const record of data.nodes) {
      if (visibleIds && !visibleIds.has(record.id)) continue;
      if (positions.has(record.id)) continue;
      const x = MARGIN + record.layer * LAYER_SPACING;
      const y = nextY.has(record.layer) ? nextY.get(record.layer) : MARGIN;
      const h = nodeHeight(record);
      const pos = { record, x, y, h, index: list.length };
      positions.set(record.id, pos);
      list.push(pos);
      pushTo(stacks, record.layer, pos);
      nextY.set(record.layer, y + h + ROW_GAP);
      width = Math.max(width, x + NODE_W);
      bottom = Math.max(bottom, y + h);
    }
    return {
      positions,
      list,
      stacks,
      width: width + MARGIN,
      height: bottom + ROW_GAP + MARGIN,
    };
  }

  // Top of a column row inside its card.
  function columnRowY(pos, index) {
    return pos.y + HEADER_H + 4 + index * COL_ROW_H;
  }

  // Index of the first column of that name, or -1.
  function columnIndex(record, column) {
    let index = columnIndexes.get(record);
    if (!index) {
      index = new Map();
      record.columns.forEach((c, i) => {
        if (!index.has(c.name)) index.set(c.name, i);
      });
      columnIndexes.set(record, index);
    }
    const found = index.get(column);
    return found === undefined ? -1 : found;
  }

  // Row of the card an edge end attaches to: -1 for the header.
  function anchorRow(pos, column) {
    if (showColumns && column !== undefined) return columnIndex(pos.record, column);
    return -1;
  }

  function anchorY(pos, row) {
    return row >= 0 ? columnRowY(pos, row) + COL_ROW_H / 2 : pos.y + HEADER_H / 2;
  }

  // Where an edge leaves and enters its cards, with the cards and rows it attaches to; null
  // when either end is not laid out.
  function edgeEndpoints(edge, layout) {
    const from = layout.positions.get(edge.upstream);
    const to = layout.positions.get(edge.downstream);
    if (!from || !to) return null;
    const fromRow = anchorRow(from, edge.upstream_column);
    const toRow = anchorRow(to, edge.downstream_column);
    return {
      x1: from.x + NODE_W,
      y1: anchorY(from, fromRow),
      x2: to.x,
      y2: anchorY(to, toRow),
      from,
      to,
      fromRow,
      toRow,
    };
  }

  function edgePath(p) {
    const dx = Math.max(40, (p.x2 - p.x1) / 2);
    return `M ${p.x1} ${p.y1} C ${p.x1 + dx} ${p.y1}, ${p.x2 - dx} ${p.y2}, ${p.x2} ${p.y2}`;
  }

  // A height at which an edge can cross a layer's column of cards without touching one: the
  // wanted height itself when it lies clear of every card, otherwise the middle of the nearer
  // gap above or below the card in the way, moved to one of a few lanes so that edges from
  // different cards through one gap stay apart.
  function clearHeight(layout, layer, wanted, lane) {
    const stack = layout.stacks.get(layer);
    if (!stack) return wanted;
    const pad = 6;
    let lo = 0;
    let hi = stack.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (stack[mid].y + stack[mid].h + pad <= wanted) lo = mid + 1;
      else hi = mid;
    }
    if (lo === stack.length || wanted + pad <= stack[lo].y) return wanted;
    const card = stack[lo];
    const above = card.y - ROW_GAP / 2;
    const below = card.y + card.h + ROW_GAP / 2;
    return (wanted - above <= below - wanted ? above : below) + lane;
  }

  // The pieces of an edge that does not join neighbouring layers: it crosses the columns of
  // cards in between (or, running backwards, its own and the target's columns) through the gaps
  // between cards, and changes height only in the free space between columns. Every piece is a
  // cubic whose height runs from its start to its end as 3t² − 2t³ (see curveParameterAt).
  function routePieces(ends) {
    const fromLayer = ends.from.record.layer;
    const toLayer = ends.to.record.layer;
    const lane = ((ends.from.index % 5) - 2) * 3;
    const pieces = [];
    let x = ends.x1;
    let y = ends.y1;
    let heading = 1;
    const moveTo = (xb, yb) => {
      if (xb === x) {
        // A turn: out and back on the side the edge is heading to.
        const r = heading * 32;
        pieces.push([x, y, x + r, y, x + r, yb, x, yb]);
        heading = -heading;
      } else {
        const dx = (xb - x) / 2;
        pieces.push([x, y, x + dx, y, xb - dx, yb, xb, yb]);
      }
      x = xb;
      y = yb;
    };
    const layers = [];
    if (toLayer > fromLayer) {
      for (let l = fromLayer + 1; l < toLayer; l++) layers.push(l);
    } else {
      for (let l = fromLayer; l >= toLayer; l--) layers.push(l);
    }
    layers.forEach((layer, i) => {
      const wanted = ends.y1 + (ends.y2 - ends.y1) * (i + 1) / (layers.length + 1);
      const gy = clearHeight(layout, layer, wanted, lane);
      const left = MARGIN + layer * LAYER_SPACING;
      const right = left + NODE_W;
      const [enter, leave] = toLayer > fromLayer ? [left, right] : [right, left];
      moveTo(enter, gy);
      pieces.push([enter, gy, (2 * enter + leave) / 3, gy, (enter + 2 * leave) / 3, gy, leave, gy]);
      x = leave;
    });
    moveTo(ends.x2, ends.y2);
    return pieces;
  }

  // Both ends of every drawable edge, in edge-list order, as flat arrays (cheap to scan on every
  // scroll), with the box its drawing keeps within, and the pieces of the edges that are routed
  // around cards (null for an edge between neighbouring layers, one curve). Edges that draw
  // exactly the same curve (the same two card anchors) share a curve number, the index of the
  // first of them.
  function edgeGeometry(layout) {
    const n = data.edges.length;
    const dataIndex = new Int32Array(n);
    const up = new Int32Array(n);
    const down = new Int32Array(n);
    const curve = new Int32Array(n);
    const coords = new Float64Array(n * 4);
    const box = new Float64Array(n * 4);
    const route = new Array(n);
    let slots = 1;
    for (const pos of layout.list) slots = Math.max(slots, pos.record.columns.length + 1);
    const curves = new Map();
    let count = 0;
    data.edges.forEach((edge, i) => {
      const ends = edgeEndpoints(edge, layout);
      if (!ends) return;
      const g = count++;
      dataIndex[g] = i;
      up[g] = ends.from.index;
      down[g] = ends.to.index;
      coords[4 * g] = ends.x1;
      coords[4 * g + 1] = ends.y1;
      coords[4 * g + 2] = ends.x2;
      coords[4 * g + 3] = ends.y2;
      let x0 = Math.min(ends.x1, ends.x2);
      let y0 = Math.min(ends.y1, ends.y2);
      let x1 = Math.max(ends.x1, ends.x2);
      let y1 = Math.max(ends.y1, ends.y2);
      if (ends.to.record.layer === ends.from.record.layer + 1) {
        route[g] = null;
      } else {
        const pieces = routePieces(ends);
        route[g] = pieces;
        for (const p of pieces) {
          for (let k = 0; k < 8; k += 2) {
            if (p[k] < x0) x0 = p[k];
            if (p[k] > x1) x1 = p[k];
            if (p[k + 1] < y0) y0 = p[k + 1];
            if (p[k + 1] > y1) y1 = p[k + 1];
          }
        }
      }
      box[4 * g] = x0;
      box[4 * g + 1] = y0;
      box[4 * g + 2] = x1;
      box[4 * g + 3] = y1;
      const fromKey = ends.from.index * slots + ends.fromRow + 1;
      const toKey = ends.to.index * slots + ends.toRow + 1;
      let byEnd = curves.get(fromKey);
      if (!byEnd) curves.set(fromKey, (byEnd = new Map()));
      const first = byEnd.get(toKey);
      if (first === undefined) byEnd.set(toKey, g);
      curve[g] = first === undefined ? g : first;
    });
    return { count, dataIndex, up, down, curve, coords, box, route };
  }

  // Titles are fitted to the card as the browser draws them: the name when it fits, otherwise its
  // longest start that fits followed by "…". Widths are measured on a canvas in the titles' own
  // font; without a canvas the name is cut by characters.
  let titleWidth = null;
  const fittedTitles = new Map();
  function truncateTitle(name) {
    let title = fittedTitles.get(name);
    if (title !== undefined) return title;
    if (titleWidth === null) titleWidth = titleMeasure();
    const cs = chars(name);
    if (!titleWidth) {
      title = cs.length > TITLE_MAX ? cs.slice(0, TITLE_KEEP).join("") + "…" : name;
    } else if (titleWidth(name) <= TITLE_ROOM) {
      title = name;
    } else {
      let lo = 0;
      let hi = cs.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (titleWidth(cs.slice(0, mid).join("") + "…") <= TITLE_ROOM) lo = mid;
        else hi = mid - 1;
      }
      title = cs.slice(0, lo).join("") + "…";
    }
    fittedTitles.set(name, title);
    return title;
  }

  function titleMeasure() {
    const context = document.createElement("canvas").getContext("2d");
    if (!context) return false;
    const probe = svgEl("text", { class: "node-title" });
    svg.appendChild(probe);
    const style = getComputedStyle(probe);
    context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    probe.remove();
    return (text) => context.measureText(text).width;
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

  // Redraws the canvas. Selection alone does not move anything, so the layout is only
  // recomputed and the canvas cleared when the columns switch or the scope change; then the
  // cards and edges of the drawn window are brought up to date and highlighting is applied.
  // A card to bring into view once the canvas is laid out, before it is drawn.
  let revealId = null;
  let revealAt = null; // where on screen to keep it, or null to centre it when out of view

  function render() {
    const layoutKey = `${showColumns}|${scopeVersion}`;
    if (layoutKey !== drawnLayoutKey) {
      layout = computeLayout();
      geometry = edgeGeometry(layout);
      clearCanvas();
      drawnLayoutKey = layoutKey;
    }
    if (revealId !== null) {
      revealCard(revealId, revealAt);
      revealId = null;
      revealAt = null;
    }
    applyHighlight();
  }

  // Scrolls the canvas so that a card's header is in view: at the given place on screen when
  // there is one, otherwise where it is when it is already in view, else centred (a card taller
  // than the view shows its top).
  function revealCard(id, at) {
    const pos = layout.positions.get(id);
    if (!pos) return;
    const w = graphScroll.clientWidth;
    const h = graphScroll.clientHeight;
    if (at) {
      graphScroll.scrollLeft = pos.x - at.x;
      graphScroll.scrollTop = pos.y - at.y;
    }
    const left = graphScroll.scrollLeft;
    const top = graphScroll.scrollTop;
    if (pos.x >= left && pos.x + NODE_W <= left + w && pos.y >= top &&
        pos.y + HEADER_H <= top + h) {
      return;
    }
    graphScroll.scrollLeft = pos.x + NODE_W / 2 - w / 2;
    graphScroll.scrollTop = pos.h > h - 2 * MARGIN ? pos.y - MARGIN : pos.y + pos.h / 2 - h / 2;
  }

  // Brings a card of the drawn canvas into view and draws what comes into view with it.
  function bringIntoView(id) {
    revealCard(id, null);
    const win = wantedWindow();
    if (win !== drawnWindow) drawWindow(win);
  }

  // The card whose place on screen to keep when the layout changes: the selected one when it is
  // in view, otherwise the one nearest the top left corner of the view.
  function anchorCard() {
    const left = graphScroll.scrollLeft;
    const top = graphScroll.scrollTop;
    const w = graphScroll.clientWidth;
    const h = graphScroll.clientHeight;
    const onScreen = (pos) => ({ x: pos.x - left, y: pos.y - top });
    const selected = selectedId !== null ? layout.positions.get(selectedId) : undefined;
    if (selected && selected.x + NODE_W > left && selected.x < left + w &&
        selected.y + HEADER_H > top && selected.y < top + h) {
      return { id: selectedId, at: onScreen(selected) };
    }
    if (selected) return { id: selectedId, at: null };
    let best = null;
    let bestDistance = Infinity;
    for (const pos of layout.list) {
      const distance = Math.hypot(pos.x - left, pos.y - top);
      if (distance < bestDistance) [best, bestDistance] = [pos, distance];
    }
    return best ? { id: best.record.id, at: onScreen(best) } : null;
  }

  function clearCanvas() {
    svg.replaceChildren();
    svg.setAttribute("width", layout.width);
    svg.setAttribute("height", layout.height);
    svg.setAttribute("viewBox", `0 0 ${layout.width} ${layout.height}`);
    edgeLayer = svgEl("g", { class: "edges" });
    nodeLayer = svgEl("g", { class: "nodes" });
    svg.append(edgeLayer, nodeLayer);
    bundles = ["", "highlighted", "highlighted column-highlighted"].map(
      (state) => ({ state, path: null, curves: [], window: null }));
    cardElements = new Map();
    edgeElements = new Map();
    rowElements = new Map();
    styledRows = [];
    drawnWindow = null;
  }

  function isLarge() {
    return layout.list.length + geometry.count > LARGE_GRAPH;
  }

  // The part of the canvas to keep drawn: all of it for a small graph; for a large one the
  // visible area and a margin around it, kept while the visible area stays well inside.
  function wantedWindow() {
    if (!isLarge()) {
      if (drawnWindow && drawnWindow.x0 === -Infinity) return drawnWindow;
      return { x0: -Infinity, y0: -Infinity, x1: Infinity, y1: Infinity };
    }
    const left = graphScroll.scrollLeft;
    const top = graphScroll.scrollTop;
    const w = graphScroll.clientWidth;
    const h = graphScroll.clientHeight;
    const mx = Math.max(w * WINDOW_MARGIN, WINDOW_MARGIN_MIN);
    const my = Math.max(h * WINDOW_MARGIN, WINDOW_MARGIN_MIN);
    const d = drawnWindow;
    if (d && left - mx / 2 >= d.x0 && top - my / 2 >= d.y0 && left + w + mx / 2 <= d.x1 &&
        top + h + my / 2 <= d.y1) {
      return d;
    }
    return { x0: left - mx, y0: top - my, x1: left + w + mx, y1: top + h + my };
  }

  // Brings the page's cards and edges in line with the window and the highlighting: cards that
  // touch the window, edges with an end inside it or that are highlighted, one shared path for
  // the other edges that cross it. Kept elements stay, so their fades and dashes run on.
  function drawWindow(win) {
    drawnWindow = win;
    const inside = (x, y) => x >= win.x0 && x <= win.x1 && y >= win.y0 && y <= win.y1;

    const wantedCards = new Set();
    for (const pos of layout.list) {
      if (pos.x <= win.x1 && pos.x + NODE_W >= win.x0 && pos.y <= win.y1 &&
          pos.y + pos.h >= win.y0) {
        wantedCards.add(pos.record.id);
      }
    }
    for (const [id, group] of cardElements) {
      if (wantedCards.has(id)) continue;
      group.remove();
      cardElements.delete(id);
      for (const column of layout.positions.get(id).record.columns) {
        rowElements.delete(edgeKey(id, column.name));
      }
    }
    const newCards = document.createDocumentFragment();
    for (const id of wantedCards) {
      if (cardElements.has(id)) continue;
      const card = drawCard(layout.positions.get(id));
      setState(card, cardState(id));
      newCards.appendChild(card);
    }
    nodeLayer.appendChild(newCards);

    // Edges with an end in the window and highlighted edges that cross it are drawn as paths of
    // their own (within the budgets of a large graph); plain edges that only cross it are
    // bundled.
    const { count, coords, box } = geometry;
    const PASSING = 1;
    const END = 2;
    const LIT = 3;
    const COLUMN = 4;
    const kind = new Uint8Array(count);
    const counts = [0, 0, 0, 0, 0];
    for (let g = 0; g < count; g++) {
      const x1 = coords[4 * g];
      const y1 = coords[4 * g + 1];
      const x2 = coords[4 * g + 2];
      const y2 = coords[4 * g + 3];
      const endInside = inside(x1, y1) || inside(x2, y2);
      if (!endInside && (box[4 * g + 1] > win.y1 || box[4 * g + 3] < win.y0 ||
          box[4 * g] > win.x1 || box[4 * g + 2] < win.x0)) {
        continue;
      }
      if (highlight.mode === "select" && highlight.columnPath.has(geometry.dataIndex[g])) {
        kind[g] = COLUMN;
      } else if (edgeIsHighlighted(g)) {
        kind[g] = LIT;
      } else {
        kind[g] = endInside ? END : PASSING;
      }
      counts[kind[g]] += 1;
    }
    const large = isLarge();
    const own = [false, false, true, true, true];
    if (large && counts[END] > PLAIN_EDGE_BUDGET) own[END] = false;
    if (large && counts[LIT] + counts[COLUMN] > DASHED_EDGE_BUDGET) own[LIT] = false;
    if (large && counts[COLUMN] > DASHED_EDGE_BUDGET) own[COLUMN] = false;
    const wantedEdges = new Set();
    const bundled = [[], [], []];
    const bundleOf = [-1, 0, 0, 1, 2];
    for (let g = 0; g < count; g++) {
      if (kind[g] === 0) continue;
      if (own[kind[g]]) wantedEdges.add(g);
      else bundled[bundleOf[kind[g]]].push(g);
    }

    for (const [g, path] of edgeElements) {
      if (wantedEdges.has(g)) updateEdge(path, g);
      else {
        path.remove();
        edgeElements.delete(g);
      }
    }
    const newEdges = document.createDocumentFragment();
    for (const g of wantedEdges) {
      if (edgeElements.has(g)) continue;
      const path = drawEdge(g);
      updateEdge(path, g);
      newEdges.appendChild(path);
    }
    edgeLayer.appendChild(newEdges);
    bundles.forEach((slot, i) => drawBundle(slot, bundled[i], win));
    // Bundles lie under the edges drawn on their own: plain, highlighted, column-highlighted.
    let anchor = edgeLayer.firstChild;
    for (const slot of bundles) {
      if (!slot.path) continue;
      if (slot.path === anchor) anchor = anchor.nextSibling;
      else edgeLayer.insertBefore(slot.path, anchor);
    }
    updateRowStates();
    raiseColumnEdges();
  }

  function drawEdge(g) {
    const edge = data.edges[geometry.dataIndex[g]];
    const path = svgEl("path", { class: "edge" });
    path.tovuCut = undefined;
    path.dataset.upstream = edge.upstream;
    path.dataset.downstream = edge.downstream;
    if (edge.upstream_column !== undefined) path.dataset.upstreamColumn = edge.upstream_column;
    if (edge.downstream_column !== undefined) {
      path.dataset.downstreamColumn = edge.downstream_column;
    }
    edgeElements.set(g, path);
    return path;
  }

  // Sets an edge's state and its curve. Dashes along a curve tens of thousands of pixels long
  // cost every frame they flow, so in a large graph a dashed edge is cut to the drawn window.
  function updateEdge(path, g) {
    const state = edgeState(g);
    setState(path, state);
    const c = geometry.coords;
    const x1 = c[4 * g];
    const y1 = c[4 * g + 1];
    const x2 = c[4 * g + 2];
    const y2 = c[4 * g + 3];
    const win = drawnWindow;
    const cut = state.startsWith("highlighted") && isLarge() &&
      (geometry.box[4 * g + 1] < win.y0 || geometry.box[4 * g + 3] > win.y1) ? win : null;
    if (path.tovuCut === cut) return;
    path.tovuCut = cut;
    const pieces = geometry.route[g];
    if (pieces) {
      path.setAttribute("d", cut ? dashedPiece(pieces, cut.y0, cut.y1) : piecesPath(pieces));
    } else {
      path.setAttribute("d", cut ? dashedPiece([edgeCurve(x1, y1, x2, y2)], cut.y0, cut.y1)
        : edgePath({ x1, y1, x2, y2 }));
    }
  }

  // An edge drawn from its pieces as one path.
  function piecesPath(pieces) {
    let d = `M ${pieces[0][0]} ${pieces[0][1]}`;
    for (const q of pieces) d += ` C ${q[2]} ${q[3]}, ${q[4]} ${q[5]}, ${q[6]} ${q[7]}`;
    return d;
  }

  // Parameters at which a piece is between two heights, or null when it stays out of them.
  function pieceSpan(q, top, bottom) {
    const y1 = q[1];
    const y2 = q[7];
    if (Math.max(y1, y2) < top || Math.min(y1, y2) > bottom) return null;
    if (y1 === y2) return [0, 1];
    const ta = curveParameterAt(y1, y2, top);
    const tb = curveParameterAt(y1, y2, bottom);
    return [Math.min(ta, tb), Math.max(ta, tb)];
  }

  // Control points of an edge's curve, as in edgePath.
  function edgeCurve(x1, y1, x2, y2) {
    const dx = Math.max(40, (x2 - x1) / 2);
    return [x1, y1, x1 + dx, y1, x2 - dx, y2, x2, y2];
  }

  // The parameter at which an edge's curve reaches a height: its height runs from y1 to y2 as
  // 3t² − 2t³, whose inverse is 1/2 − sin(asin(1 − 2s) / 3).
  function curveParameterAt(y1, y2, y) {
    const s = Math.min(Math.max((y - y1) / (y2 - y1), 0), 1);
    return 0.5 - Math.sin(Math.asin(1 - 2 * s) / 3);
  }

  // Speed of the cubic p at t.
  function curveSpeed(p, t) {
    const u = 1 - t;
    const a = 3 * u * u;
    const b = 6 * u * t;
    const c = 3 * t * t;
    const dx = a * (p[2] - p[0]) + b * (p[4] - p[2]) + c * (p[6] - p[4]);
    const dy = a * (p[3] - p[1]) + b * (p[5] - p[3]) + c * (p[7] - p[5]);
    return Math.hypot(dx, dy);
  }

  // Length of the cubic p between two parameters (adaptive Gauss-Legendre).
  function curveLength(p, t0, t1, depth = 0) {
    const gauss = (a, b) => {
      const m = (a + b) / 2;
      const h = (b - a) / 2;
      const k = 0.5384693101056831;
      const l = 0.9061798459386640;
      return h * (0.5688888888888889 * curveSpeed(p, m) +
        0.4786286704993665 * (curveSpeed(p, m - h * k) + curveSpeed(p, m + h * k)) +
        0.2369268850561891 * (curveSpeed(p, m - h * l) + curveSpeed(p, m + h * l)));
    };
    const whole = gauss(t0, t1);
    const m = (t0 + t1) / 2;
    const halves = gauss(t0, m) + gauss(m, t1);
    if (depth >= 24 || Math.abs(whole - halves) < 0.001) return halves;
    return curveLength(p, t0, m, depth + 1) + curveLength(p, m, t1, depth + 1);
  }

  // The part of a dashed edge (its pieces) between two heights: from the first piece that
  // reaches them to the last. It starts a whole number of dash periods from the edge's start, so
  // the dashes lie where they would on the whole edge and do not jump when the window moves.
  function dashedPiece(pieces, top, bottom) {
    let first = -1;
    let last = -1;
    pieces.forEach((q, i) => {
      if (pieceSpan(q, top, bottom) === null) return;
      if (first < 0) first = i;
      last = i;
    });
    if (first < 0) return piecesPath(pieces);
    let before = 0;
    for (let i = 0; i < first; i++) before += curveLength(pieces[i], 0, 1);
    const p = pieces[first];
    let t0 = pieceSpan(p, top, bottom)[0];
    if (t0 > 0) {
      const length = curveLength(p, 0, t0);
      let target = Math.floor((before + length) / DASH_PERIOD) * DASH_PERIOD - before;
      // A period that starts in an earlier piece: start at the next one, a few pixels on.
      if (target < 0) target += DASH_PERIOD;
      if (target > length) {
        t0 = 0;
      } else {
        // Newton steps back from t0 to the parameter at that length.
        let t = t0;
        for (let i = 0; i < 8 && t > 0; i++) {
          const excess = length - curveLength(p, t, t0) - target;
          if (Math.abs(excess) < 0.01) break;
          t = Math.max(0, t - excess / Math.max(curveSpeed(p, t), 1e-9));
        }
        t0 = target === 0 ? 0 : t;
      }
    }
    const cut = pieces.slice(first, last + 1);
    const t1 = pieceSpan(pieces[last], top, bottom)[1];
    if (first === last) {
      cut[0] = subCurve(p, t0, t1);
    } else {
      cut[0] = subCurve(p, t0, 1);
      cut[cut.length - 1] = subCurve(pieces[last], 0, t1);
    }
    return piecesPath(cut);
  }

  // One shared path for the given edges, cut to the window. Each distinct curve is reduced to
  // line segments within a fifth of a pixel of it, rounded to half pixels, and each segment is
  // drawn once however many edges lie on it: most of these edges are long, and inside the
  // window as good as straight lines on top of each other.
  function drawBundle(slot, edges, win) {
    const curve = geometry.curve;
    const curves = [...new Set(edges.map((g) => curve[g]))];
    if (curves.length === 0) {
      if (slot.path) slot.path.remove();
      slot.path = null;
      slot.curves = [];
      return;
    }
    const same = slot.path && win === slot.window && curves.length === slot.curves.length &&
      curves.every((g, i) => g === slot.curves[i]);
    slot.curves = curves;
    slot.window = win;
    if (!slot.path) {
      slot.path = svgEl("path", { class: "edge-bundle" });
      setState(slot.path, slot.state);
    }
    if (slot.state === "") setState(slot.path, highlight.mode === "none" ? "" : "dimmed");
    if (same) return;
    const c = geometry.coords;
    const segments = new Set();
    for (const g of curves) {
      const pieces = geometry.route[g] ||
        [edgeCurve(c[4 * g], c[4 * g + 1], c[4 * g + 2], c[4 * g + 3])];
      for (const q of pieces) curveSegments(q, win.y0, win.y1, segments);
    }
    slot.path.setAttribute("d", [...segments].join(""));
  }

  // Adds the part of a piece of an edge between two heights to a set of line segments.
  function curveSegments(p, top, bottom, segments) {
    const span = pieceSpan(p, top, bottom);
    if (span === null) return;
    const [t0, t1] = span;
    if (!(t1 > t0)) return;
    const half = (v) => Math.round(v * 2) / 2;
    const flatten = (q, depth) => {
      // Flat when both inner control points lie within a fifth of a pixel of the chord.
      const dx = q[6] - q[0];
      const dy = q[7] - q[1];
      const length = Math.hypot(dx, dy) || 1;
      const off = (x, y) => Math.abs((x - q[0]) * dy - (y - q[1]) * dx) / length;
      if (depth >= 12 || Math.max(off(q[2], q[3]), off(q[4], q[5])) <= 0.2) {
        segments.add(`M${half(q[0])} ${half(q[1])}L${half(q[6])} ${half(q[7])}`);
        return;
      }
      flatten(subCurve(q, 0, 0.5), depth + 1);
      flatten(subCurve(q, 0.5, 1), depth + 1);
    };
    flatten(t0 === 0 && t1 === 1 ? p : subCurve(p, t0, t1), 0);
  }

  // The cubic Bézier p restricted to the parameters t0..t1 (de Casteljau).
  function subCurve(p, t0, t1) {
    const split = (q, t) => {
      const lerp = (a, b) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
      const p0 = [q[0], q[1]];
      const p1 = [q[2], q[3]];
      const p2 = [q[4], q[5]];
      const p3 = [q[6], q[7]];
      const a = lerp(p0, p1);
      const b = lerp(p1, p2);
      const c = lerp(p2, p3);
      const d = lerp(a, b);
      const e = lerp(b, c);
      const m = lerp(d, e);
      return [[...p0, ...a, ...d, ...m], [...m, ...e, ...c, ...p3]];
    };
    const head = t1 < 1 ? split(p, t1)[0] : p;
    return t0 > 0 ? split(head, t0 / t1)[1] : head;
  }

  // Keeps the drawn window around the visible area while the user scrolls or resizes.
  let windowCheckPending = false;
  function scheduleWindowCheck() {
    if (windowCheckPending || layout === null) return;
    windowCheckPending = true;
    requestAnimationFrame(() => {
      windowCheckPending = false;
      const win = wantedWindow();
      if (win !== drawnWindow) drawWindow(win);
    });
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

  // Clicks are handled once for the whole canvas (see the graph-scroll listener below).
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
    const title = svgEl("text", {
      class: "node-title", x: pos.x + TITLE_X, y: pos.y + HEADER_H / 2 + 4,
    });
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
    revealId = selectedId;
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

  function cardState(id) {
    if (highlight.mode === "search") {
      if (id === highlight.current) return "search-match search-current";
      return highlight.matches.has(id) ? "search-match" : "dimmed";
    }
    if (highlight.mode === "select") {
      if (id === selectedId) return "selected";
      return highlight.related.has(id) ? "highlighted" : "dimmed";
    }
    return "";
  }

  function edgeIsHighlighted(g) {
    return highlight.mode === "select" &&
      (highlight.relatedCards[geometry.up[g]] === 1 &&
        highlight.relatedCards[geometry.down[g]] === 1 ||
        highlight.columnPath.has(geometry.dataIndex[g]));
  }

  function edgeState(g) {
    if (highlight.mode === "search") return "dimmed";
    if (highlight.mode !== "select") return "";
    const related = highlight.relatedCards;
    let state = related[geometry.up[g]] === 1 && related[geometry.down[g]] === 1
      ? "highlighted" : "dimmed";
    if (highlight.columnPath.has(geometry.dataIndex[g])) state += " column-highlighted";
    return state;
  }

  // The first drawable edge with the same ends and column names as the given one.
  function firstSameEdge(edge) {
    for (const other of upstreamOf.get(edge.downstream) || []) {
      if (other.upstream === edge.upstream && other.upstream_column === edge.upstream_column &&
          other.downstream_column === edge.downstream_column) {
        return other;
      }
    }
    return edge;
  }

  function applyHighlight() {
    const query = searchInput.value.trim().toLowerCase();
    if (query === "") searchQuery = "";
    if (query !== "") {
      const dot = query.indexOf(".");
      const namePart = dot < 0 ? query : query.slice(0, dot);
      const columnPart = dot < 0 ? null : query.slice(dot + 1);
      // Matches in drawing order: layer by layer, top to bottom.
      const order = [];
      for (const pos of layout.list) {
        const record = pos.record;
        if (record.name.toLowerCase().includes(namePart) && (columnPart === null ||
            record.columns.some((c) => c.name.toLowerCase().includes(columnPart)))) {
          order.push(record.id);
        }
      }
      if (query !== searchQuery) {
        searchQuery = query;
        searchStep = 0;
      }
      if (order.length > 0) searchStep = ((searchStep % order.length) + order.length) % order.length;
      highlight = {
        mode: "search",
        order,
        matches: new Set(order),
        current: order.length > 0 ? order[searchStep] : null,
      };
    } else if (selectedId === null) {
      highlight = { mode: "none" };
    } else {
      if (!relatedCache || relatedCache.id !== selectedId) {
        relatedCache = { id: selectedId, related: relatedIds(selectedId) };
      }
      const related = relatedCache.related;
      const relatedCards = new Uint8Array(layout.list.length);
      for (const id of related) {
        const pos = layout.positions.get(id);
        if (pos) relatedCards[pos.index] = 1;
      }
      const columnPath = new Set();
      const lineage = columnLineage();
      if (lineage) {
        for (const edge of [...lineage.upstream.matched, ...lineage.downstream.matched]) {
          columnPath.add(edgeIndex.get(firstSameEdge(edge)));
        }
      }
      highlight = { mode: "select", related, relatedCards, columnPath };
    }

    updateSearchCount();
    drawWindow(wantedWindow());
    for (const [id, card] of cardElements) setState(card, cardState(id));
    for (const [g, path] of edgeElements) updateEdge(path, g);
    if (bundles[0].path) setState(bundles[0].path, highlight.mode === "none" ? "" : "dimmed");
    raiseColumnEdges();
  }

  function updateSearchCount() {
    if (highlight.mode !== "search") {
      searchCount.hidden = true;
      return;
    }
    const n = highlight.order.length;
    searchCount.textContent = n === 0 ? "No matches" : `${searchStep + 1} of ${n}`;
    searchCount.hidden = false;
  }

  // Column-highlighted edges go on top of the other highlighted edges that cross them.
  function raiseColumnEdges() {
    const raised = [];
    for (const [g, path] of edgeElements) {
      if (highlight.mode === "select" && highlight.columnPath.has(geometry.dataIndex[g])) {
        raised.push(path);
      }
    }
    // Moving a path restarts its dashes, so paths already on top stay where they are.
    let onTop = true;
    let child = edgeLayer.lastChild;
    for (let i = raised.length - 1; i >= 0 && onTop; i--, child = child && child.previousSibling) {
      onTop = child === raised[i];
    }
    if (onTop) return;
    for (const path of raised) edgeLayer.appendChild(path);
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
    if (highlight.mode === "search" && highlight.current !== null) {
      bringIntoView(highlight.current);
    }
  });
  // Enter steps to the next match, Shift+Enter back to the one before.
  searchInput.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || highlight.mode !== "search" || highlight.order.length === 0) {
      return;
    }
    event.preventDefault();
    searchStep += event.shiftKey ? -1 : 1;
    applyHighlight();
    bringIntoView(highlight.current);
  });
  expandButton.addEventListener("click", expandToWholeProject);
  // The selected card, or else the card at the top left of the view, keeps its place on screen.
  columnsToggle.addEventListener("change", () => {
    const anchor = anchorCard();
    showColumns = columnsToggle.checked;
    if (anchor) {
      revealId = anchor.id;
      revealAt = anchor.at;
    }
    render();
  });
  // One listener for the whole canvas: a column row selects its card and then the column, any
  // other part of a card selects the card, the canvas background (or the scroll area around a
  // canvas smaller than the window) clears the selection.
  graphScroll.addEventListener("click", (event) => {
    const target = event.target;
    const row = target.closest ? target.closest(".col-row") : null;
    const card = target.closest ? target.closest(".node-box") : null;
    if (row && card) {
      selectNode(card.dataset.id);
      selectColumn(row.dataset.column);
    } else if (card) {
      selectNode(card.dataset.id);
    } else if (target === svg || target === graphScroll) {
      clearSelection();
    }
  });
  graphScroll.addEventListener("scroll", scheduleWindowCheck, { passive: true });
  if (typeof ResizeObserver === "function") {
    new ResizeObserver(scheduleWindowCheck).observe(graphScroll);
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
  initPanelResize();

  if (data.initial_target !== undefined && byId.has(data.initial_target)) {
    visibleIds = relatedIds(data.initial_target);
    scopeVersion += 1;
    if (data.initial_column !== undefined) showColumns = true;
    columnsToggle.checked = showColumns;
    revealId = data.initial_target;
    selectNode(data.initial_target);
    if (data.initial_column !== undefined) selectColumn(data.initial_column);
    updateScopeBanner();
  } else {
    columnsToggle.checked = showColumns;
    render();
  }
})();
