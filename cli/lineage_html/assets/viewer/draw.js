// Titles are fitted to the card as the browser draws them: the name when it fits, otherwise as
// many of its characters as fit, cut in the middle ("stg_hubspot__…_event_sent"): dbt names
// share their starts (the package, the layer) and differ at the end, so cutting the end alone
// makes whole families of cards read the same. Widths are measured on a canvas in the titles'
// own font; without a canvas the name is cut by characters.
let titleWidth = null;
const fittedTitles = new Map();
// The kept start is at most the name's first word and its "_" when a "__" follows it, as in
// "stg_hubspot__contact_tmp": the package part between them is what most names share.
function middleCut(cs, kept) {
  return cutAt(cs, cutHead(cs, kept), kept);
}
function cutHead(cs, kept) {
  let head = Math.ceil(kept / 2);
  const first = cs.indexOf("_");
  if (first > 0 && cs.join("").indexOf("__", first + 1) > 0) head = Math.min(head, first + 1);
  return head;
}
function cutAt(cs, head, kept) {
  return cs.slice(0, head).join("") + "…" + cs.slice(cs.length - (kept - head)).join("");
}

// The text a record's title shows before it is fitted: its name, or, where records of different
// ids share that name (a table of two sources, a model of two packages), the name with the part
// of the id before it ("bronze.blocks"), else the id without its kind.
let titleTexts = null;
function titleText(record) {
  if (titleTexts === null) {
    const counts = new Map();
    for (const name of graphBlock.names) counts.set(name, (counts.get(name) || 0) + 1);
    titleTexts = { counts, sorted: null, reversed: null, forward: null };
  }
  const name = record.name;
  if (titleTexts.counts.get(name) === 1) return name;
  const id = record.id;
  const kindless = id.slice(id.indexOf(".") + 1);
  if (!id.endsWith(`.${name}`)) return kindless;
  const before = id.slice(0, id.length - name.length - 1);
  return `${before.slice(before.lastIndexOf(".") + 1)}.${name}`;
}

const reversedText = (text) => chars(text).reverse().join("");

// The title texts sorted, and sorted as read from their ends (each with its text), made when a
// title is first cut: the texts that start, or end, alike are neighbours, found by halving.
function titleIndex() {
  if (titleTexts.sorted === null) {
    const texts = new Set();
    for (const record of data.nodes) texts.add(titleText(record));
    titleTexts.sorted = [...texts].sort();
    const ends = titleTexts.sorted.map((text) => [reversedText(text), text]);
    ends.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    titleTexts.reversed = ends.map((pair) => pair[0]);
    titleTexts.forward = ends.map((pair) => pair[1]);
  }
  return titleTexts;
}

// Where the entries of a sorted list starting with a prefix begin.
function firstStartingWith(sorted, prefix) {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (sorted[middle] < prefix) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The title texts that start with a head and end with a tail, and perhaps others: those that
// start so or those that end so, the fewer. Only a few are looked through: null when both are
// more, as where thousands of names share their start and end.
const TITLE_SCAN = 256;
function textsAlike(head, tail) {
  const { sorted, reversed, forward } = titleIndex();
  const reversedTail = reversedText(tail);
  const alike = (list, prefix) => {
    const from = firstStartingWith(list, prefix);
    let k = from;
    while (k < list.length && k - from <= TITLE_SCAN && list[k].startsWith(prefix)) k++;
    return [from, k];
  };
  const [a, b] = alike(sorted, head);
  const [c, d] = alike(reversed, reversedTail);
  if (b - a > TITLE_SCAN && d - c > TITLE_SCAN) return null;
  return b - a <= d - c ? sorted.slice(a, b) : forward.slice(c, d);
}

// Whether another title text than the given one reads as a cut title's kept parts: starts with
// the first, ends with the last and holds those between in order (then another card could show
// the same title); null when too many texts start and end alike to tell.
function readsAsOther(text, parts) {
  const alike = textsAlike(parts[0], parts[parts.length - 1]);
  if (alike === null) return null;
  const kept = parts.reduce((sum, part) => sum + part.length, 0);
  return alike.some((other) => other !== text && other.length >= kept && readsAs(other, parts));
}

function readsAs(other, parts) {
  const tail = parts[parts.length - 1];
  if (!other.startsWith(parts[0]) || !other.endsWith(tail)) return false;
  let at = parts[0].length;
  const end = other.length - tail.length;
  for (let k = 1; k < parts.length - 1; k++) {
    const found = other.indexOf(parts[k], at);
    if (found < 0 || found + parts[k].length > end) return false;
    at = found + parts[k].length;
  }
  return at <= end;
}

// A title of the given kept characters that reads as no other record's: cut in the middle where
// that is enough, else cut elsewhere, else with a second cut that keeps the part where the name
// parts from those that read alike ("stg_…company…history_tmp"); null when none fits or too many
// names read alike to tell.
function distinctCut(text, cs, kept, fits) {
  const head = cutHead(cs, kept);
  const single = (h, k) => [cs.slice(0, h).join(""), cs.slice(cs.length - (k - h)).join("")];
  const middle = readsAsOther(text, single(head, kept));
  if (middle === false) return cutAt(cs, head, kept);
  if (middle === null) return null;
  // Characters differ in width: a cut elsewhere may keep a few fewer. A longer start first
  // (the cut moves to where the names part), a shorter one (cutting into the first word) last.
  const elsewhere = (h) => {
    for (let k = kept; k > kept - 4 && k > h; k--) {
      const cut = cutAt(cs, h, k);
      if (fits(cut)) return readsAsOther(text, single(h, k)) === false ? cut : null;
    }
    return null;
  };
  for (let h = head + 1; h < kept; h++) {
    const cut = elsewhere(h);
    if (cut !== null) return cut;
  }
  const twice = secondCut(text, cs, kept, head, fits);
  if (twice !== null) return twice;
  for (let h = head - 1; h > 0; h--) {
    const cut = elsewhere(h);
    if (cut !== null) return cut;
  }
  return null;
}

function secondCut(text, cs, kept, head, fits) {
  // The second cut keeps a stretch from the start of the word where the name first parts from
  // those it reads alike with when cut in the middle (few: see readsAsOther).
  const prefix = cs.slice(0, head).join("");
  const suffix = cs.slice(cs.length - (kept - head)).join("");
  const alike = textsAlike(prefix, suffix);
  if (alike === null) return null;
  let parting = cs.length;
  for (const other of alike) {
    if (other === text || !other.startsWith(prefix) || !other.endsWith(suffix)) continue;
    let i = 0;
    while (i < text.length && text[i] === other[i]) i++;
    parting = Math.min(parting, chars(text.slice(0, i)).length);
  }
  while (parting > head && cs[parting - 1] !== "_") parting -= 1;
  if (parting <= head) return null;
  for (let total = kept - 1; total > head + 1; total--) {
    const rest = total - head;
    for (let stretch = Math.ceil(rest / 2), step = 0; step < rest; step++) {
      const m = step % 2 === 0 ? stretch + step / 2 : stretch - (step + 1) / 2;
      const t = rest - m;
      if (m < 1 || t < 1 || parting + m > cs.length - t) continue;
      const parts = [prefix, cs.slice(parting, parting + m).join(""),
        cs.slice(cs.length - t).join("")];
      const cut = parts.join("…");
      if (fits(cut) && readsAsOther(text, parts) === false) return cut;
    }
  }
  return null;
}

// A title's width summed over its characters' (measured once each) is within this many pixels
// of its own (kerning, ligatures), and only a title near the card's room is measured whole:
// measuring every new card's title took a sixth of drawing a screen of cards.
const TITLE_SLACK = 16;
function truncateTitle(record) {
  const name = titleText(record);
  let title = fittedTitles.get(name);
  if (title !== undefined) return title;
  if (titleWidth === null) titleWidth = titleMeasure();
  const cs = chars(name);
  if (!titleWidth) {
    title = cs.length > TITLE_MAX
      ? distinctCut(name, cs, TITLE_KEEP, () => true) ?? middleCut(cs, TITLE_KEEP) : name;
  } else if (fitsTitle(titleWidth.summed(cs), () => titleWidth.whole(name))) {
    title = name;
  } else {
    // The most characters kept that fit: found on the summed widths, then settled on the whole
    // ones (as wide or wider with each character kept).
    const fitsText = (cut) => fitsTitle(titleWidth.summed(chars(cut)), () => titleWidth.whole(cut));
    const fits = (kept) => fitsText(middleCut(cs, kept));
    let lo = 0;
    let hi = cs.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (titleWidth.summed(chars(middleCut(cs, mid))) <= TITLE_ROOM) lo = mid;
      else hi = mid - 1;
    }
    while (lo > 0 && !fits(lo)) lo -= 1;
    while (lo + 1 < cs.length && fits(lo + 1)) lo += 1;
    title = distinctCut(name, cs, lo, fitsText) ?? middleCut(cs, lo);
  }
  fittedTitles.set(name, title);
  return title;
}

// Whether a title of the given summed width fits, measuring it whole only when that is too close
// to tell.
function fitsTitle(summed, whole) {
  if (summed <= TITLE_ROOM - TITLE_SLACK) return true;
  if (summed > TITLE_ROOM + TITLE_SLACK) return false;
  return whole() <= TITLE_ROOM;
}

// Widths in the titles' font: of a text, and summed over its characters.
function titleMeasure() {
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return false;
  const probe = svgEl("text", { class: "node-title" });
  svg.appendChild(probe);
  const style = getComputedStyle(probe);
  context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  probe.remove();
  const widths = new Map();
  return {
    whole: (text) => context.measureText(text).width,
    summed: (cs) => {
      let sum = 0;
      for (const c of cs) {
        let w = widths.get(c);
        if (w === undefined) {
          w = context.measureText(c).width;
          widths.set(c, w);
        }
        sum += w;
      }
      return sum;
    },
  };
}

function columnLabel(column) {
  const suffix = column.expression !== undefined ? EXPRESSION_SUFFIX : "";
  const budget = COL_LABEL_BUDGET - chars(suffix).length;
  const cs = chars(column.name);
  const name = cs.length > budget ? cs.slice(0, budget - 1).join("") + "…" : column.name;
  return name + suffix;
}

// Redraws the canvas. Selection alone does not move anything, so the layout is only
// recomputed and the canvas cleared when the columns switch or the scope change; then the
// cards and edges of the drawn window are brought up to date and highlighting is applied.
// A card to bring into view once the canvas is laid out, before it is drawn.
let revealId = null;
let revealAt = null; // where on screen to keep it, or null to centre it when out of view

// The layouts and geometries of the cards with and without columns are both kept, for the
// scope they were made for: switching the columns back and forth lays nothing out again, and
// the cards without columns keep the stand-in links as their edges (drawn at the headers, the
// real edges would all look like them).
const laidOut = { columns: null, plain: null };

// The layout of the cards with or without columns (unless given, made for the current scope)
// and the geometry of a set of edges on it. The drawn layout stays the drawn one.
function layOut(withColumns, set, cards = computeLayout(withColumns)) {
  // Its arrays are the ones a job in progress fills.
  if (withColumns) finishColumnsJob();
  return runToEnd(layOutSteps(withColumns, set, cards));
}

// The geometry's arrays are reused by name (see reused): by default those of the columns or of
// the plain cards.
function* layOutSteps(withColumns, set, cards, name = withColumns ? "columns" : "plain") {
  const made = { scope: scopeVersion, set, layout: cards, geometry: null };
  const steps = edgeGeometrySteps(cards, set, name);
  for (;;) {
    // The geometry's routing reads the layout in place, the drawn one back between steps.
    const drawn = layout;
    layout = cards;
    let step;
    try {
      step = steps.next();
    } finally {
      layout = drawn;
    }
    if (step.done) {
      made.geometry = step.value;
      return made;
    }
    yield;
  }
}

// The layout with columns being made a slice at a time while the page is idle (see
// readColumns), or null: a Job.
let columnsJob = null;

// A job laying out the cards with columns and the geometry of a set of edges on them, for the
// scope shown now; once done, kept as the layout with columns if still for the scope shown.
function columnsLayoutJob(set) {
  const scope = scopeVersion;
  const job = new Job((function* layOutColumns() {
    const made = yield* layOutSteps(true, set, yield* computeLayoutSteps(true));
    if (columnsJob === job) columnsJob = null;
    if (scope === scopeVersion &&
      (laidOut.columns === null || laidOut.columns.scope !== scopeVersion)) {
      laidOut.columns = made;
    }
    return made;
  })());
  return job;
}

function finishColumnsJob() {
  if (columnsJob !== null) columnsJob.finish();
}

// The whole project's cards without columns and the geometry of their links, made once and kept
// with arrays of their own: a page opened on a target makes them while it is idle (see
// layOutWholeProject), so that widening its scope for the first time only draws (laying out
// tens of thousands of cards takes most of a frame's budget), and widening again reuses them.
let wholePlainJob = null;

function wholePlain() {
  if (wholePlainJob === null) {
    wholePlainJob = new Job((function* layOutWhole() {
      const cards = yield* computeLayoutSteps(false, null);
      return yield* layOutSteps(false, linkEdges, cards, "whole");
    })());
  }
  return wholePlainJob;
}

// The same with columns and the geometry of the real edges, for a page shown on a target with
// its columns: made while it is idle once the columns are shown, so that widening the scope
// with them on only draws too. Dropped when they are hidden on the narrow scope (tens of
// megabytes on a large page); a page showing the whole project never makes it, its own layout
// with columns being the whole project's.
let wholeColumnsJob = null;

function wholeColumnsWhileIdle() {
  if (wholeColumnsJob !== null || visibleIds === null || !columnEdgesLoaded) return;
  const set = edges;
  const job = new Job((function* layOutWholeColumns() {
    const cards = yield* computeLayoutSteps(true, null);
    return yield* layOutSteps(true, set, cards, "wholeColumns");
  })());
  wholeColumnsJob = job;
  whenIdle((deadline) => runAtIdle(stepsOf(job), deadline, () => wholeColumnsJob === job));
}

function dropWholeColumns() {
  if (wholeColumnsJob === null) return;
  if (laidOut.columns === wholeColumnsJob.value) laidOut.columns = null;
  wholeColumnsJob = null;
  for (const name of [...reusedArrays.keys()]) {
    if (name.startsWith("wholeColumns ")) reusedArrays.delete(name);
  }
}

// Runs a function on a layout and its geometry made but not drawn (see laidOut), the drawn ones
// back after it, with the edges found for the drawn window.
function onLaidOut(made, run) {
  const drawn = { layout, geometry, reaching };
  layout = made.layout;
  geometry = made.geometry;
  try {
    return run();
  } finally {
    ({ layout, geometry, reaching } = drawn);
  }
}

// The first switch to the columns of a large page took several times as long as the next ones:
// it ran code nothing had run before (a window's edges found through the pairs' index, the far
// pairs sorted, the hubs of the layout) slowly, as the engine does the first time. So that
// this is done by then, the edges of the window the switch would show are found, sorted and
// drawn once while the page is idle, on the layout with columns made for it, and the result
// dropped.
function* columnsWarmingSteps(made) {
  if (layout === null || made.geometry.pairs === null || made.layout.list.length === 0) return;
  const anchor = anchorCard();
  // Around the card kept in place, at full size (the view may be of the overview now).
  const win = onLaidOut(made, () => {
    const pos = (anchor && positionOf(anchor.id)) || layout.list[0];
    const w = graphScroll.clientWidth;
    const h = graphScroll.clientHeight;
    return wholeWindow({ x: pos.x + NODE_W / 2 - w / 2, y: pos.y - h / 2, w, h });
  });
  // Its arrays are the drawn window's own, free between draws. A window drawn meanwhile writes
  // into them (edges of a geometry of no more edges, so the result, dropped anyway, stays in
  // bounds); it does not start this over, which on a busy page might never end.
  const steps = reachingSteps(win, "");
  let step;
  while (!(step = onLaidOut(made, () => steps.next())).done) yield;
  yield;
  const { bundled } = onLaidOut(made, () => {
    reaching = step.value;
    return sortWindowEdges(win);
  });
  // The bundles' curves too, into paths of no canvas.
  for (const members of bundled) {
    yield;
    const slot = { state: "", path: null, curves: [], segments: 0, window: null };
    onLaidOut(made, () => drawBundle(slot, members, win));
    if (slot.path) removeBundle(slot.path);
  }
}

// A caller that goes on to draw a view of its own (a search match, a card it selects) lays out
// without drawing: a window drawn first around the card kept in place would only be redrawn.
function render(draw = true) {
  const slot = showColumns ? "columns" : "plain";
  const set = showColumns && columnEdgesLoaded ? edges : linkEdges;
  if (showColumns) finishColumnsJob();
  const kept = laidOut[slot];
  if (kept === null || kept.scope !== scopeVersion || kept.set !== set) {
    // The old one's arrays are reused for the new one.
    laidOut[slot] = null;
    // The whole project's, made ahead (see wholePlain and wholeColumnsWhileIdle), where kept.
    const whole = visibleIds !== null ? null : !showColumns ? wholePlain()
      : set === edges ? wholeColumnsJob : null;
    if (whole !== null) {
      laidOut[slot] = whole.finish();
      laidOut[slot].scope = scopeVersion;
    } else {
      laidOut[slot] = layOut(showColumns, set);
    }
  }
  if (laidOut[slot] !== drawnLaidOut) {
    drawnLaidOut = laidOut[slot];
    layout = drawnLaidOut.layout;
    geometry = drawnLaidOut.geometry;
    // A smaller canvas (a narrower scope) need not be shown smaller than it fits.
    zoom = Math.min(1, Math.max(zoom, fitZoom()));
    clearCanvas();
    // A switch of the columns or the scope redraws every card: the view alone first.
    enteringCards = isLarge();
  }
  if (revealId !== null) {
    revealCard(revealId, revealAt);
    revealId = null;
    revealAt = null;
  }
  if (draw) applyHighlight();
  if (showColumns) wholeColumnsWhileIdle();
  else if (visibleIds !== null) dropWholeColumns();
}

// Scrolls the canvas so that a card's header is in view: at the given place on screen when
// there is one, otherwise where it is when it is already in view, else centred (a card taller
// than the view shows its top).
function revealCard(id, at) {
  const pos = positionOf(id);
  if (!pos) return;
  if (at) {
    graphScroll.scrollLeft = pos.x * zoom - at.x;
    graphScroll.scrollTop = pos.y * zoom - at.y;
  }
  const v = viewRect();
  if (pos.x >= v.x && pos.x + NODE_W <= v.x + v.w && pos.y >= v.y &&
      pos.y + HEADER_H <= v.y + v.h) {
    return;
  }
  const top = pos.h > v.h - 2 * MARGIN ? pos.y - MARGIN + v.h / 2 : pos.y + pos.h / 2;
  graphScroll.scrollLeft = (pos.x + NODE_W / 2) * zoom - graphScroll.clientWidth / 2;
  graphScroll.scrollTop = top * zoom - graphScroll.clientHeight / 2;
}

// The card whose place on screen to keep when the layout changes: the selected one when it is
// in view, otherwise the one nearest the top left corner of the view.
function anchorCard() {
  const { x: left, y: top, w, h } = viewRect();
  const onScreen = (pos) => ({ x: (pos.x - left) * zoom, y: (pos.y - top) * zoom });
  const selected = selectedId !== null ? positionOf(selectedId) : undefined;
  if (selected && selected.x + NODE_W > left && selected.x < left + w &&
      selected.y + HEADER_H > top && selected.y < top + h) {
    return { id: selectedId, at: onScreen(selected) };
  }
  if (selected) return { id: selectedId, at: null };
  let best = null;
  let bestDistance = Infinity;
  const nearest = (i) => {
    const pos = layout.list[i];
    const distance = Math.hypot(pos.x - left, pos.y - top);
    if (distance < bestDistance) [best, bestDistance] = [pos, distance];
  };
  // Among the cards in view when there are any (a large layout has tens of thousands).
  const inView = cardsIn({ x0: left, y0: top, x1: left + w, y1: top + h });
  if (inView.length > 0) inView.forEach(nearest);
  else for (let i = 0; i < layout.list.length; i++) nearest(i);
  return best ? { id: best.record.id, at: onScreen(best) } : null;
}

function clearCanvas() {
  svg.replaceChildren();
  // Their elements are kept for the cards and edges drawn next.
  for (const group of cardElements.values()) removeCard(group);
  for (const path of edgeElements.values()) removeEdgePath(path);
  for (const slot of bundles) if (slot.path) removeBundle(slot.path);
  if (inOverview()) for (const list of Object.values(spare)) list.length = 0;
  svg.classList.toggle("large", isLarge());
  svg.classList.toggle("with-columns", showColumns);
  sizeCanvas();
  edgeLayer = svgEl("g", { class: "edges" });
  nodeLayer = svgEl("g", { class: "nodes" });
  svg.append(edgeLayer, nodeLayer);
  bundles = ["", "highlighted", "highlighted column-highlighted"].map(
    (state) => ({ state, path: null, curves: [], segments: 0, window: null }));
  cardElements = new Map();
  edgeElements = new Map();
  styledRows = [];
  hoveredRow = null;
  drawnWindow = null;
}

// A graph of more edges than a large one's window draws as dashed paths of their own is drawn
// as a large one, however few its cards: a selection may light them all (a hub's readers, or a
// target's lineage with the columns on), a thousand dashed paths each as tall as the canvas that
// took the browser a tenth of a second and more to paint; only the budgets and bands of a large
// graph's drawing keep them to what is near the view. So is a tall one of cards with columns
// and more than a few dozen edges (a target's lineage at fifty thousand models): every tile
// painted redoes the dashes of each path over it along its whole length, and a hundred dashed
// paths thousands of pixels tall cost as much.
let largeDrawing = { layout: null, geometry: null, columns: false, large: false };
function isLarge() {
  const kept = largeDrawing;
  if (kept.layout !== layout || kept.geometry !== geometry || kept.columns !== showColumns) {
    const large = layout.list.length + geometry.count > LARGE_GRAPH ||
      geometry.count > DASHED_EDGE_BUDGET ||
      (showColumns && layout.height > TALL_GRAPH && geometry.count > FLOWING_EDGE_LIMIT);
    largeDrawing = { layout, geometry, columns: showColumns, large };
  }
  return largeDrawing.large;
}

// The part of the canvas to keep drawn: all of it for a small graph; for a large one the
// visible area and a margin around it, kept while the visible area stays well inside.
function wantedWindow() {
  if (!isLarge()) {
    if (drawnWindow && drawnWindow.x0 === -Infinity) return drawnWindow;
    return { x0: -Infinity, y0: -Infinity, x1: Infinity, y1: Infinity };
  }
  const { x: left, y: top, w, h } = viewRect();
  const mx = Math.max(w * WINDOW_MARGIN, WINDOW_MARGIN_MIN);
  const my = Math.max(h * WINDOW_MARGIN, WINDOW_MARGIN_MIN);
  const d = drawnWindow;
  if (d && left - mx / 2 >= d.x0 && top - my / 2 >= d.y0 && left + w + mx / 2 <= d.x1 &&
      top + h + my / 2 <= d.y1) {
    return d;
  }
  // A window drawn in a hurry stays while the view is inside it, until the page is idle. So does
  // one of cards with columns the view nears the edge of: the window around the view is drawn at
  // idle, a little at a time, while the view moves on into the margin (new cards with their rows
  // and a new window's edges take a scroll step past a frame).
  if (d && viewInside(d) && (wideningWindow || showColumns)) {
    widenWindowSoon();
    return d;
  }
  // Nothing drawn yet (the cards changed size) or nothing of the view (a jump: a search's match
  // or a relative in the panel brought into view, the scroll bar dragged): first the view and a
  // little around it, the rest of the window once the page is idle (so too, for cards with
  // columns, for views moved on meanwhile). A whole window of cards, even without columns, takes
  // a switch of the columns or a search past a frame or two. Back from the overview or after a
  // zoom, where at scales near the overview's the view alone holds hundreds of cards, first the
  // view alone.
  const entering = enteringCards && !d;
  enteringCards = false;
  const jump = !d || left > d.x1 || left + w < d.x0 || top > d.y1 || top + h < d.y0;
  if (jump || showColumns && wideningWindow) {
    const nx = entering ? 0 : Math.max(w * NEAR_MARGIN, NEAR_MARGIN_MIN);
    const ny = entering ? 0 : Math.max(h * NEAR_MARGIN, NEAR_MARGIN_MIN);
    widenWindowSoon();
    // Scrolled on past the window's edge, its cards stay until the whole window around the view
    // is drawn: that has most of them again (and draws its new ones in place of the others).
    return {
      x0: left - nx, y0: top - ny, x1: left + w + nx, y1: top + h + ny, near: true,
      keepsCards: !jump,
    };
  }
  return wholeWindow();
}

// Whether the visible area lies inside a window.
function viewInside(win) {
  const { x: left, y: top, w, h } = viewRect();
  return left >= win.x0 && top >= win.y0 && left + w <= win.x1 && top + h <= win.y1;
}

// The visible area (or another) and its margin.
function wholeWindow(view = viewRect()) {
  const { x: left, y: top, w, h } = view;
  const mx = Math.max(w * WINDOW_MARGIN, WINDOW_MARGIN_MIN);
  const my = Math.max(h * WINDOW_MARGIN, WINDOW_MARGIN_MIN);
  return { x0: left - mx, y0: top - my, x1: left + w + mx, y1: top + h + my };
}

// The whole window around a view drawn in a hurry is drawn while the page is idle, a little at a
// time: its edges found, its cards not drawn yet a few at a time, then its edges drawn. A view
// moved on meanwhile starts it over for the new one.
let wideningWindow = false;
function widenWindowSoon() {
  if (wideningWindow) return;
  wideningWindow = true;
  const steps = wideningSteps();
  // Steps are short (a slice of the edges, a few cards): while the view scrolls, the idle time
  // between frames holds several.
  const next = (deadline) => {
    const until = performance.now() + WIDEN_TASK_MS;
    for (;;) {
      const step = steps.next();
      if (step.done) return;
      if (step.value === AFTER_FRAME) break;
      if (deadline && deadline.timeRemaining() < WIDEN_LEFT_MS || performance.now() > until ||
          inputPending()) {
        whenIdle(next);
        return;
      }
    }
    idleAfterFrame(next);
  };
  // Once the frame showing what was drawn in a hurry is painted: the page can be idle before it.
  idleAfterFrame(next);
}

// Runs a callback once the page is idle after the next frame.
function idleAfterFrame(callback) {
  requestAnimationFrame(() => setTimeout(() => whenIdle(callback), 0));
}

// Cards and edges drawn in one step of widening a window, and the idle time a step starts with
// at least.
const WIDEN_CARDS = 12;
const WIDEN_EDGES = 64;
const WIDEN_LEFT_MS = 8;
// The time a task of widening takes at most, but for its last step: an idle period is up to
// 50 ms, and an input or a scroll meanwhile would wait for all of it.
const WIDEN_TASK_MS = 8;
// What a step of widening yields to go on only after the next frame: the style and layout of
// what it drew are then done by the frame, not by the next step reading the view.
const AFTER_FRAME = 1;

function* wideningSteps() {
  // (The cards of a zoom under way are drawn anew when it rests.)
  const shown = () => layout !== null && !inOverview() && isLarge() && sizedZoom === zoom;
  let win = null;
  while (shown()) {
    const near = drawnWindow;
    const laid = layout;
    const moved = () => layout !== laid || drawnWindow !== near || !shown();
    win = wholeWindow();
    // Its edges, with arrays of its own: a drawing meanwhile finds those of its window.
    const steps = reachingSteps(win, " widening");
    let again = false;
    while (!again && !steps.next().done) {
      yield;
      again = moved();
    }
    if (again) continue;
    yield;
    if (moved()) continue;
    let made = 0;
    const inWindow = cardsIn(win);
    const leaving = leavingCards(inWindow);
    for (const i of inWindow) {
      const card = newCard(layout.list[i], leaving);
      if (card === null) continue;
      if (card.parentNode !== nodeLayer) nodeLayer.appendChild(card);
      made += 1;
      if (made % WIDEN_CARDS !== 0) continue;
      yield;
      again = moved();
      if (again) break;
    }
    if (again) continue;
    // Then its edges, ahead of drawing the window: those drawn on their own a few at a time,
    // the bundles one a step. The window's drawing then only brings them up to date.
    yield;
    if (moved()) continue;
    const { wantedEdges, bundled } = sortWindowEdges(win);
    made = 0;
    for (const g of wantedEdges) {
      if (edgeElements.has(g)) continue;
      const path = drawEdge(g);
      edgeLayer.appendChild(path);
      updateEdge(path, g, win);
      made += 1;
      if (made % WIDEN_EDGES !== 0) continue;
      yield;
      again = moved();
      if (again) break;
    }
    if (again) continue;
    for (let i = 0; i < bundles.length && !again; i++) {
      yield;
      again = moved();
      if (!again) drawBundle(bundles[i], bundled[i], win);
    }
    if (again) continue;
    // Drawn after a frame, which lays out the cards drawn above: reading the view would.
    yield AFTER_FRAME;
    if (!moved()) break;
  }
  wideningWindow = false;
  if (!shown()) return;
  // The window worked out above while the view is inside it, so that its edges are found.
  if (win !== null && viewInside(win)) {
    if (win !== drawnWindow) drawWindow(win);
    return;
  }
  const wanted = wantedWindow();
  if (wanted !== drawnWindow) drawWindow(wanted);
}

// Brings the page's cards and edges in line with the window and the highlighting: cards that
// touch the window, edges with an end inside it or that are highlighted, one shared path for
// the other edges that cross it. Kept elements stay, so their fades and dashes run on.
function drawWindow(win) {
  if (inOverview()) {
    drawOverview();
    return;
  }
  drawnWindow = win;

  const inWindow = cardsIn(win);
  const leaving = leavingCards(inWindow);
  const newCards = document.createDocumentFragment();
  for (const i of inWindow) {
    const card = newCard(layout.list[i], leaving);
    if (card !== null && card.parentNode !== nodeLayer) newCards.appendChild(card);
  }
  nodeLayer.appendChild(newCards);
  for (const [n, group] of win.keepsCards ? [] : leaving) {
    if (cardElements.get(n) !== group) continue;
    removeCard(group);
    cardElements.delete(n);
  }

  const { wantedEdges, bundled } = sortWindowEdges(win);
  for (const [g, path] of edgeElements) {
    if (wantedEdges.has(g)) updateEdge(path, g);
    else {
      removeEdgePath(path);
      edgeElements.delete(g);
    }
  }
  const newEdges = document.createDocumentFragment();
  for (const g of wantedEdges) {
    if (edgeElements.has(g)) continue;
    const path = drawEdge(g);
    // In place first: the bands of a dashed edge go right after it.
    newEdges.appendChild(path);
    updateEdge(path, g);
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
  updateFlow();
}

// The edges of a window sorted for drawing: wantedEdges, those drawn as paths of their own, and
// bundled, those of the three bundles (plain, highlighted, column-highlighted). Edges with an end
// in the window and highlighted edges that cross it are drawn on their own (within the budgets
// of a large graph); plain edges that only cross it are bundled.
function sortWindowEdges(win) {
  const { count } = geometry;
  const PASSING = 1;
  const END = 2;
  const LIT = 3;
  const COLUMN = 4;
  const kind = reused("kind", Uint8Array, count);
  const counts = [0, 0, 0, 0, 0];
  // The edges that reach the window, in edge order (tens of thousands in a large graph: the
  // highlight's arrays are read here directly, and not at all while nothing is selected).
  const { found, endInside, far } = reachingEdges(win);
  const selecting = highlight.mode === "select";
  const columnLit = selecting && highlight.columnLit;
  const lit = selecting ? highlight.relatedCards : null;
  const { up, down } = geometry;
  for (let k = 0; k < found.length; k++) {
    const g = found[k];
    if (columnLit && onColumnPath(g)) {
      kind[g] = COLUMN;
    } else if (selecting && lit[up[g]] === 1 && lit[down[g]] === 1) {
      kind[g] = LIT;
    } else {
      kind[g] = endInside[k] === 1 ? END : PASSING;
    }
    counts[kind[g]] += 1;
  }
  // The far pairs' edges only pass through. Those of a highlighted pair (a selected column's
  // path joins related cards too) are looked at one by one; of the others the first stands for
  // them all in the bundle, whose curves are a sample of the passing ones anyway.
  const farLit = [];
  const farPlain = [];
  if (far.length > 0) {
    const { start, list } = geometry.pairs;
    for (const p of far) {
      const first = list[start[p]];
      if (!selecting || lit[up[first]] !== 1 || lit[down[first]] !== 1) {
        farPlain.push(first);
        continue;
      }
      for (let k = start[p]; k < start[p + 1]; k++) {
        const g = list[k];
        if (missesWindow(g, win)) continue;
        kind[g] = onColumnPath(g) ? COLUMN : LIT;
        counts[kind[g]] += 1;
        farLit.push(g);
      }
    }
  }
  const large = isLarge();
  const own = [false, false, true, true, true];
  // A hub's plain edges are one fan: drawn together, its card saying how many they are.
  const hub = hubCards();
  for (let k = 0; k < found.length; k++) {
    const g = found[k];
    if ((kind[g] === END || kind[g] === PASSING) && hub[geometry.up[g]] === 1) {
      kind[g] = PASSING;
    }
  }
  // A window drawn in a hurry has the budgets of its share of a whole one, so that the edges
  // drawn on their own stay so once the window is whole.
  const share = win.near ? NEAR_SHARE : 1;
  if (large && counts[END] > PLAIN_EDGE_BUDGET * share) own[END] = false;
  if (large && counts[LIT] + counts[COLUMN] > DASHED_EDGE_BUDGET * share) own[LIT] = false;
  if (large && counts[COLUMN] > DASHED_EDGE_BUDGET * share) own[COLUMN] = false;
  const wantedEdges = new Set();
  const bundled = [[], [], []];
  const bundleOf = [-1, 0, 0, 1, 2];
  const sort = (g) => {
    if (kind[g] === 0) return;
    if (own[kind[g]]) wantedEdges.add(g);
    else bundled[bundleOf[kind[g]]].push(g);
  };
  for (let k = 0; k < found.length; k++) sort(found[k]);
  for (const g of farLit) sort(g);
  for (const g of farPlain) bundled[0].push(g);
  return { wantedEdges, bundled };
}

// The cards that touch a window, by their numbers in drawing order: in each track it spans, from
// the first card whose bottom reaches the window to the last whose top does.
function cardsIn(win) {
  const { stacks } = layout;
  const first = Math.max(0, Math.ceil((win.x0 - NODE_W - MARGIN) / LAYER_SPACING));
  const last = Math.min(stacks.length - 1, Math.floor((win.x1 - MARGIN) / LAYER_SPACING));
  const found = [];
  for (let t = first; t <= last; t++) {
    const stack = stacks[t];
    for (let k = firstReaching(stack, win.y0); k < stack.length && stack[k].y <= win.y1; k++) {
      found.push(stack[k].index);
    }
  }
  return found.sort((a, b) => a - b);
}

// The edges of the geometry whose boxes may meet a window, in edge order: all of them for the
// stand-in links; of the real edges (ten times as many), those of the linked pairs whose box
// meets it and one of whose cards does. The pairs whose box meets it but neither card (far:
// their edges can only pass through it, and a window with the columns on may meet tens of
// thousands of them) are listed apart, by their numbers in no particular order (the same for
// the same window): putting them in order would take about as long as finding them.
const NO_PAIRS = new Int32Array(0);
// Pairs and edges looked at between pauses of windowEdgesSteps and reachingSteps.
const WINDOW_PAIR_SLICE = 16384;
const WINDOW_EDGE_SLICE = 4096;

// The steps of windowEdges; its arrays are the ones reused under names ending in mine, so that
// a window worked out a step at a time keeps its own. The pairs whose box meets the window are
// found through the pairs' index (see pairIndexSteps).
function* windowEdgesSteps(win, mine) {
  const { count, pairs } = geometry;
  if (pairs === null) {
    const found = reused("windowEdges" + mine, Int32Array, count);
    for (let g = 0; g < count; g++) found[g] = g;
    return { edges: found, far: NO_PAIRS };
  }
  const { start, index } = pairs;
  const meets = cardsMeeting(win, mine);
  const pairCount = start.length - 1;
  const near = reused("windowEdges near" + mine, Int32Array, pairCount);
  const far = reused("windowEdges far" + mine, Int32Array, pairCount);
  // Found by group in a function of its own (the engine optimizes a plain function's loop
  // while it runs, a generator's only once it has been called many times).
  const sink = { win, meets, near, far, nearCount: 0, farCount: 0, edges: 0, looked: 0 };
  for (let k = 0; k < index.groups.length; k++) {
    pairsMeetingInGroup(pairs, index.groups[k], sink);
    if (sink.looked >= WINDOW_PAIR_SLICE) {
      sink.looked = 0;
      yield;
    }
  }
  yield;
  const edges = nearEdges(pairs, sink, count, mine);
  return { edges, far: far.slice(0, sink.farCount) };
}

// The edges of the near pairs of windowEdgesSteps's sink, in edge order.
function nearEdges(pairs, sink, count, mine) {
  const { start, list } = pairs;
  const { near, nearCount } = sink;
  const found = reused("windowEdges" + mine, Int32Array, sink.edges);
  let n = 0;
  // Many found: marked and read back in order, quicker than sorting them.
  if (sink.edges <= count >> 5) {
    for (let k = 0; k < nearCount; k++) {
      const p = near[k];
      for (let j = start[p]; j < start[p + 1]; j++) found[n++] = list[j];
    }
    return found.sort();
  }
  const marked = reused("windowEdges marked" + mine, Uint8Array, count);
  for (let k = 0; k < nearCount; k++) {
    const p = near[k];
    for (let j = start[p]; j < start[p + 1]; j++) marked[list[j]] = 1;
  }
  for (let g = 0; g < count; g++) {
    if (marked[g] === 0) continue;
    marked[g] = 0;
    found[n++] = g;
  }
  return found;
}

// The pairs of a group of the pairs' index whose box meets sink.win, to sink.near when a card
// of theirs meets it (sink.meets), else to sink.far; sink.edges counts the near pairs' edges,
// sink.looked the pairs looked at.
function pairsMeetingInGroup(pairs, g, sink) {
  const { start, box, index } = pairs;
  const { order, ends, runStart, runOf, runHeight, top } = index;
  const { win, meets, near, far } = sink;
  // The runs whose boxes' tops lie between the group's tallest box above the window and its
  // bottom, and in each the boxes whose left sides lie so across.
  const firstRun = Math.max(0, Math.floor((win.y0 - index.tallest[g] - top) / runHeight[g]));
  const lastRun = Math.min(index.runs[g] - 1, Math.floor((win.y1 - top) / runHeight[g]));
  const fromLeft = win.x0 - index.widest[g];
  let { nearCount, farCount, edges, looked } = sink;
  for (let r = runOf[g] + firstRun; r <= runOf[g] + lastRun; r++) {
    let lo = runStart[r];
    let hi = runStart[r + 1];
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (box[4 * mid] < fromLeft) lo = mid + 1;
      else hi = mid;
    }
    const end = runStart[r + 1];
    let i = lo;
    for (; i < end && box[4 * i] <= win.x1; i++) {
      if (box[4 * i + 2] < win.x0 || box[4 * i + 1] > win.y1 || box[4 * i + 3] < win.y0) continue;
      const p = order[i];
      if (meets[ends[2 * i]] === 1 || meets[ends[2 * i + 1]] === 1) {
        near[nearCount++] = p;
        edges += start[p + 1] - start[p];
      } else {
        far[farCount++] = p;
      }
    }
    looked += i - lo;
  }
  sink.nearCount = nearCount;
  sink.farCount = farCount;
  sink.edges = edges;
  sink.looked = looked;
}

// The cards of the layout that meet a window, marked by card number in an array reused under a
// name ending in mine. Looked for by track with a pixel to spare (the tracks are found by a
// division), then each tested exactly.
function cardsMeeting(win, mine) {
  const { cardTop, cardHeight, cardTrack } = layout;
  const meets = reused("cardsMeeting" + mine, Uint8Array, layout.list.length);
  const wider = { x0: win.x0 - 1, y0: win.y0 - 1, x1: win.x1 + 1, y1: win.y1 + 1 };
  for (const i of cardsIn(wider)) {
    const x = MARGIN + cardTrack[i] * LAYER_SPACING;
    if (x <= win.x1 && x + NODE_W >= win.x0 && cardTop[i] <= win.y1 &&
        cardTop[i] + cardHeight[i] >= win.y0) {
      meets[i] = 1;
    }
  }
  return meets;
}

// Whether an edge stays out of a window (a routed one's route traced first).
function missesWindow(g, win) {
  if (edgeOutside(g, win.x0, win.y0, win.x1, win.y1)) return true;
  if (geometry.exact[g] === 1 || geometry.routed[g] === 0) return false;
  traceBox(g);
  return edgeOutside(g, win.x0, win.y0, win.x1, win.y1);
}

// The edges of the geometry that reach a window, in edge order, with whether an end lies inside
// it, and the far pairs of windowEdges. Kept for the window drawn: a change of the highlighting
// alone finds the same edges.
let reaching = { win: null, geometry: null, found: null, endInside: null, far: null };
function reachingEdges(win) {
  if (reaching.win === win && reaching.geometry === geometry) return reaching;
  return runToEnd(reachingSteps(win, ""));
}

// The steps of reachingEdges (see windowEdgesSteps for mine).
function* reachingSteps(win, mine) {
  const { edges: candidates, far } = yield* windowEdgesSteps(win, mine);
  const found = reused("reachingEdges" + mine, Int32Array, candidates.length);
  const ends = reused("reachingEnds" + mine, Uint8Array, candidates.length);
  let n = 0;
  for (let k = 0; k < candidates.length; k += WINDOW_EDGE_SLICE) {
    if (k > 0) yield;
    n = edgesReaching(win, candidates, k, Math.min(k + WINDOW_EDGE_SLICE, candidates.length),
      found, ends, n);
  }
  reaching = { win, geometry, found: found.slice(0, n), endInside: ends.slice(0, n), far };
  return reaching;
}

// Of candidates[from..to), those that reach a window to found from found[n] on, with whether
// an end lies inside it to ends; returns the new count. (A plain function for the engine to
// optimize while it runs; see windowEdgesSteps.)
function edgesReaching(win, candidates, from, to, found, ends, n) {
  const inside = (x, y) => x >= win.x0 && x <= win.x1 && y >= win.y0 && y <= win.y1;
  const coords = geometry.coords;
  for (let k = from; k < to; k++) {
    const g = candidates[k];
    const endInside = inside(coords[4 * g], coords[4 * g + 1]) ||
      inside(coords[4 * g + 2], coords[4 * g + 3]);
    if (!endInside && edgeOutside(g, win.x0, win.y0, win.x1, win.y1)) continue;
    if (geometry.exact[g] === 0 && geometry.routed[g] === 1) {
      traceBox(g);
      if (!endInside && edgeOutside(g, win.x0, win.y0, win.x1, win.y1)) continue;
    }
    found[n] = g;
    ends[n] = endInside ? 1 : 0;
    n += 1;
  }
  return n;
}

// Whether an edge of the geometry is on the selected column's path. Drawn without columns, a
// stand-in link is when one of the real edges of its pair is.
let linkPathOf = { highlight: null, path: null };
function onColumnPath(g) {
  if (highlight.mode !== "select" || !highlight.columnLit) return false;
  const e = geometry.dataIndex[g];
  if (geometry.edges === edges) return highlight.columnPath[e] === 1;
  if (linkPathOf.highlight !== highlight) {
    const path = reused("linkColumnPath", Uint8Array, linkEdges.count);
    const columnPath = highlight.columnPath;
    const link = edges.link;
    for (let k = 0; k < edges.count; k++) if (columnPath[k] === 1) path[link[k]] = 1;
    linkPathOf = { highlight, path };
  }
  return linkPathOf.path[e] === 1;
}

// Highlighted dashes flow while few of them are drawn, in a canvas that holds little else: a
// moving dash repaints the whole canvas on every frame, with every card, edge and line segment
// of the shared paths drawn in it (a few frames a second in a window of a 10,000-model
// project), so then they stand still.
function updateFlow() {
  let lit = 0;
  for (const path of edgeElements.values()) {
    if ((path.tovuState || "").startsWith("highlighted")) lit += 1;
  }
  let curves = 0;
  for (const slot of bundles) curves += slot.segments;
  svg.classList.toggle("flowing", lit > 0 && lit <= FLOWING_EDGE_LIMIT &&
    curves <= FLOWING_CURVE_LIMIT && svg.getElementsByTagName("*").length <= FLOWING_DRAWN_LIMIT);
}

function drawEdge(g) {
  const e = geometry.dataIndex[g];
  const set = geometry.edges;
  const path = spareOr(spare.edges, "path", "edge");
  path.tovuCut = undefined;
  path.tovuBandParts = undefined;
  const { dataset } = path;
  dataset.upstream = graphBlock.ids[set.up[e]];
  dataset.downstream = graphBlock.ids[set.down[e]];
  if (set.upColumn[e] >= 0) dataset.upstreamColumn = columnName(set.upColumn[e]);
  else if (dataset.upstreamColumn !== undefined) delete dataset.upstreamColumn;
  if (set.downColumn[e] >= 0) dataset.downstreamColumn = columnName(set.downColumn[e]);
  else if (dataset.downstreamColumn !== undefined) delete dataset.downstreamColumn;
  edgeElements.set(g, path);
  return path;
}

// Sets an edge's state and its curve. Dashes along a curve tens of thousands of pixels long
// cost every frame they flow, so in a large graph a dashed edge is cut to the drawn window (or
// to the window given, one about to be drawn).
function updateEdge(path, g, win = drawnWindow) {
  const state = edgeState(g);
  setState(path, state);
  const c = geometry.coords;
  const x1 = c[4 * g];
  const y1 = c[4 * g + 1];
  const x2 = c[4 * g + 2];
  const y2 = c[4 * g + 3];
  const cut = state.startsWith("highlighted") && isLarge() &&
    (edgeBox(g, outsideBox)[1] < win.y0 || outsideBox[3] > win.y1 || outsideBox[0] < win.x0 ||
      outsideBox[2] > win.x1) ? win : null;
  if (path.tovuBands) for (const band of path.tovuBands) setState(band, state);
  if (path.tovuCut === cut) return;
  path.tovuCut = cut;
  const pieces = routeOf(g);
  if (!cut) {
    removeBands(path);
    path.tovuBandParts = undefined;
    setPath(path, pieces ? piecesPath(pieces) : edgePath({ x1, y1, x2, y2 }));
    return;
  }
  // Bands already worked out for the edge are kept while they stay in the window.
  const made = path.tovuBandParts || { left: cut.x0, right: cut.x1, bands: new Map() };
  const parts = dashedBands(pieces || [edgeCurve(x1, y1, x2, y2)], cut, made);
  path.tovuBandParts = made;
  setPath(path, parts[0]);
  // The other bands follow the edge's own path, styled as it is.
  const bands = path.tovuBands || [];
  while (bands.length > parts.length - 1) removeBand(bands.pop());
  for (let i = 1; i < parts.length; i++) {
    if (bands.length < i) {
      const band = spareOr(spare.bands, "path", "edge-band");
      setState(band, state);
      (bands.length > 0 ? bands[bands.length - 1] : path).after(band);
      bands.push(band);
    }
    setPath(bands[i - 1], parts[i]);
  }
  path.tovuBands = bands.length > 0 ? bands : undefined;
}

// Sets a path's drawing when it changes (reading the attribute back costs more than keeping it).
function setPath(path, d) {
  if (path.tovuD === d) return;
  path.tovuD = d;
  path.setAttribute("d", d);
}

// Takes an edge's path out of the canvas with the bands of its dashed drawing, keeping them for
// others.
function removeEdgePath(path) {
  removeBands(path);
  path.remove();
  keepSpare(spare.edges, SPARE_EDGES, path);
}

function removeBands(path) {
  if (!path.tovuBands) return;
  for (const band of path.tovuBands) removeBand(band);
  path.tovuBands = undefined;
}

function removeBand(band) {
  band.remove();
  keepSpare(spare.bands, SPARE_BANDS, band);
}


// Keeps the drawn window around the visible area while the user scrolls or resizes.
let windowCheckPending = false;
function scheduleWindowCheck() {
  if (windowCheckPending || layout === null) return;
  windowCheckPending = true;
  requestAnimationFrame(() => {
    windowCheckPending = false;
    redrawView();
  });
}

// col-active on the selected column's rows, col-related on the rows its lineage reaches (both
// directions, resolved entries only), on the drawn cards: their labels carry the class, and a
// background of the same class is drawn under each.
function updateRowStates() {
  const wanted = new Map(); // label -> state
  const lineage = showColumns ? columnLineage() : null;
  if (lineage) {
    const mark = (id, column, state) => {
      const n = idNumber(id);
      const card = n < 0 ? undefined : cardElements.get(n);
      if (!card || !card.tovuLabels) return;
      const columns = card.tovuPos.record.columns;
      for (let i = 0; i < columns.length; i++) {
        const label = card.tovuLabels[i];
        if (columns[i].name === column && !wanted.has(label)) wanted.set(label, state);
      }
    };
    mark(selectedId, selectedColumn, "col-active");
    for (const pair of lineage.upstream.resolved) mark(pair.id, pair.column, "col-related");
    for (const pair of lineage.downstream.resolved) mark(pair.id, pair.column, "col-related");
  }
  for (const label of styledRows) if (!wanted.has(label)) setRowState(label, "");
  styledRows = [...wanted.keys()];
  for (const [label, state] of wanted) setRowState(label, state);
}

function setRowState(label, state) {
  if ((label.tovuState || "") === state) return;
  setState(label, state);
  if (label.tovuBack) label.tovuBack.remove();
  label.tovuBack = state === "" ? undefined : rowBack(label, state);
  // The selected column's own background, not the pointer's, is shown under it.
  if (hoveredRow !== null && hoveredRow.label === label && hoveredRow.back !== null) {
    hoveredRow.back.remove();
    hoveredRow.back = null;
  }
}

// The background of a column row, of the given classes, drawn under its label.
function rowBack(label, classes) {
  const pos = label.parentNode.tovuPos;
  const back = svgEl("rect", {
    class: `col-row ${classes}`, x: pos.x + 4, y: columnRowY(pos, label.tovuIndex),
    width: NODE_W - 8, height: COL_ROW_H, rx: 4,
  });
  back.dataset.column = label.dataset.column;
  label.before(back);
  return back;
}

// The column row of a drawn card at a point of the page, or null: { index, column, label }.
// Rows are found by their place in the card, so that a row needs no element of its own to be
// clicked or pointed at.
function columnRowAt(card, clientX, clientY) {
  if (!card.tovuLabels) return null;
  const m = svg.getScreenCTM();
  if (!m || m.a === 0 || m.d === 0) return null;
  const x = (clientX - m.e) / m.a;
  const y = (clientY - m.f) / m.d;
  const pos = card.tovuPos;
  const index = Math.floor((y - columnRowY(pos, 0)) / COL_ROW_H);
  const columns = pos.record.columns;
  if (index < 0 || index >= columns.length || x < pos.x + 4 || x > pos.x + NODE_W - 4) {
    return null;
  }
  return { index, column: columns[index], label: card.tovuLabels[index] };
}

// The row under the pointer: its background lit (unless it shows a state of its own) and its
// column's type and expression as its card's tooltip. { card, label, back, tip } or null.
let hoveredRow = null;
function hoverRow(event) {
  const target = event ? event.target : null;
  const card = target && target.closest ? target.closest(".node-box") : null;
  const row = card ? columnRowAt(card, event.clientX, event.clientY) : null;
  if (row && hoveredRow !== null && hoveredRow.label === row.label) return;
  if (hoveredRow !== null) {
    if (hoveredRow.back !== null) hoveredRow.back.remove();
    setText(hoveredRow.card.tovuTip, hoveredRow.tip);
    hoveredRow = null;
  }
  if (!row) return;
  const tooltip = card.tovuTip;
  hoveredRow = { card, label: row.label, back: null, tip: tooltip.textContent };
  if ((row.label.tovuState || "") === "") hoveredRow.back = rowBack(row.label, "col-hover");
  const details = [row.column.data_type, row.column.expression].filter((t) => t !== undefined);
  if (details.length > 0) setText(tooltip, details.join(" — "));
}

// Cards of the drawn layout that are read by so many others that their edges form one fan
// (kept with the layout).
function hubCards() {
  if (layout.hubs) return layout.hubs;
  const hubs = new Uint8Array(layout.list.length);
  const { cardRecord } = layout;
  for (let i = 0; i < hubs.length; i++) {
    if (readerCount[cardRecord[i]] >= HUB_READERS) hubs[i] = 1;
  }
  layout.hubs = hubs;
  return hubs;
}

// The elements of cards, edges and their parts taken out of the drawing are kept for the next
// ones drawn: a large graph's window drawn anew at every few scroll steps made and dropped
// thousands of elements, which piled up by the tens of megabytes before the browser collected
// them. A kept element is reset to what a new one would be as it is drawn again. At most so many
// of each are kept, about what a scroll step brings into a window; none while the overview is
// shown, which draws no cards.
const spare = { cards: [], labels: [], edges: [], bands: [], bundles: [] };
const SPARE_CARDS = 512;
const SPARE_LABELS = 2048;
const SPARE_EDGES = 1024;
const SPARE_BANDS = 128;

// An element taken out of the drawing, its state classes cleared, into a list of spares.
function keepSpare(list, limit, element) {
  clearState(element);
  if (list.length < limit) list.push(element);
}

function clearState(element) {
  if (!element.tovuState) return;
  element.setAttribute("class", element.tovuClass);
  element.tovuState = "";
}

// A spare element of a list, or a new one; classes is its class attribute.
function spareOr(list, tag, classes) {
  const element = list.pop();
  if (element === undefined) return svgEl(tag, { class: classes });
  setClass(element, classes);
  return element;
}

// Gives an element other own classes (and no state), when they differ.
function setClass(element, classes) {
  if (element.tovuClass === classes) return;
  element.setAttribute("class", classes);
  element.tovuClass = classes;
  element.tovuState = "";
}

// Sets an element's text, keeping its text node.
function setText(element, text) {
  const node = element.firstChild;
  if (node === null) element.textContent = text;
  else if (node.data !== text) node.data = text;
}

// Sets an element's attributes (numbers as text).
function setAttributes(element, attrs) {
  for (const name in attrs) element.setAttribute(name, String(attrs[name]));
}

// The card of a laid-out position, drawn in its state, or null when it is drawn already. It
// takes the place of a card leaving the drawing when there is one (see leavingCards).
function newCard(pos, leaving = null) {
  const n = pos.record.index;
  if (cardElements.has(n)) return null;
  const card = drawCard(pos, leaving === null ? null : takeLeaving(leaving));
  setState(card, cardState(n));
  return card;
}

// The drawn cards not among the given ones (numbers in layout.list), as [id number, card] pairs.
// A card coming into the window is drawn in one of them where it is, rather than one taken out
// of the canvas and another put in: the browser then keeps what it built for the element and its
// rows (its box, style, text runs), which a scroll with the columns on otherwise made anew for
// thousands of cards and dropped, tens of megabytes before it collected them.
function leavingCards(numbers) {
  const wanted = reused("wanted cards", Uint8Array, idCount);
  const { list } = layout;
  for (const i of numbers) wanted[list[i].record.index] = 1;
  const leaving = [];
  for (const entry of cardElements) if (wanted[entry[0]] === 0) leaving.push(entry);
  return leaving;
}

// A card of a list of leaving ones still drawn as it was listed, out of cardElements and with
// no state of its rows left, or null.
function takeLeaving(leaving) {
  while (leaving.length > 0) {
    const [n, group] = leaving.pop();
    if (cardElements.get(n) !== group) continue;
    cardElements.delete(n);
    releaseCard(group);
    return group;
  }
  return null;
}

// Clicks are handled once for the whole canvas (see the graph-scroll listener below).
function drawCard(pos, drawn = null) {
  const record = pos.record;
  const classes = `node-box ${record.kind}`;
  const group = drawn === null ? spareOr(spare.cards, "g", classes) : drawn;
  if (drawn !== null) setClass(group, classes);
  if (group.tovuTip === undefined) {
    group.tovuTip = svgEl("title");
    group.tovuRect = svgEl("rect", { class: "node-rect" });
    group.tovuAccent = svgEl("rect", { class: "node-accent" });
    group.tovuTitle = svgEl("text", { class: "node-title" });
    group.append(group.tovuTip, group.tovuRect, group.tovuAccent, group.tovuTitle);
  }
  group.dataset.id = record.id;
  group.tovuPos = pos;
  setText(group.tovuTip, `${kindTerm(record)} ${record.id}`);
  setAttributes(group.tovuRect, { x: pos.x, y: pos.y, width: NODE_W, height: pos.h, rx: 10 });
  setAttributes(group.tovuAccent, {
    x: pos.x, y: pos.y + 6, width: 3, height: Math.max(pos.h - 12, 3), rx: 1.5,
  });
  setAttributes(group.tovuTitle, { x: pos.x + TITLE_X, y: pos.y + HEADER_H / 2 + 4 });
  setText(group.tovuTitle, truncateTitle(record));
  const readers = readerCount[record.index];
  let badge = group.tovuBadge;
  if (readers >= HUB_READERS) {
    if (badge === undefined) {
      badge = svgEl("text", { class: "reader-count" });
      group.tovuBadge = badge;
    }
    // Above the card's right end: beside it, in the gap to the next layer, the count ran under
    // the cards there.
    setAttributes(badge, { x: pos.x + NODE_W - 4, y: pos.y - 6 });
    setText(badge, `${countText(readers)} readers`);
    if (badge.parentNode !== group) group.tovuTitle.after(badge);
  } else if (badge !== undefined && badge.parentNode === group) {
    badge.remove();
  }
  drawRows(group, pos, showColumns && record.columnCount > 0);
  cardElements.set(record.index, group);
  return group;
}

// A card's divider and column rows, when it shows its columns; a row is its label alone (see
// columnRowAt and rowBack). The rows a card drawn before had are kept for the new ones.
function drawRows(group, pos, shown) {
  let divider = group.tovuDivider;
  const labels = trimRows(group, shown ? pos.record.columns.length : 0);
  if (!shown) {
    if (divider !== undefined && divider.parentNode === group) divider.remove();
    return;
  }
  if (divider === undefined) {
    divider = svgEl("line", { class: "node-divider" });
    group.tovuDivider = divider;
  }
  setAttributes(divider, {
    x1: pos.x, y1: pos.y + HEADER_H, x2: pos.x + NODE_W, y2: pos.y + HEADER_H,
  });
  if (divider.parentNode !== group) group.insertBefore(divider, labels[0] || null);
  const x = pos.x + 14;
  const columns = pos.record.columns;
  for (let index = 0; index < columns.length; index++) {
    let label = labels[index];
    if (label === undefined) {
      label = spareOr(spare.labels, "text", "col-label");
      label.tovuX = undefined;
      label.tovuY = undefined;
      label.tovuColumn = undefined;
      group.appendChild(label);
      labels.push(label);
    }
    const column = columns[index];
    const y = columnRowY(pos, index) + COL_ROW_H / 2 + 4;
    if (label.tovuX !== x) label.setAttribute("x", String(x));
    if (label.tovuY !== y) label.setAttribute("y", String(y));
    label.tovuX = x;
    label.tovuY = y;
    if (label.tovuColumn !== column.name) label.dataset.column = column.name;
    label.tovuColumn = column.name;
    setText(label, columnLabel(column));
    label.tovuIndex = index;
  }
  group.tovuLabels = labels;
}

// Takes a card out of the drawing, keeping its elements for another.
function removeCard(group) {
  group.remove();
  releaseCard(group);
  // Its rows are kept apart: the next card may have fewer or none.
  trimRows(group, 0);
  keepSpare(spare.cards, SPARE_CARDS, group);
}

// A card's rows past the first count put away for others: the ones left.
function trimRows(group, count) {
  const labels = group.tovuLabels || [];
  while (labels.length > count) {
    const label = labels.pop();
    label.remove();
    keepSpare(spare.labels, SPARE_LABELS, label);
  }
  group.tovuLabels = labels.length > 0 ? labels : undefined;
  return labels;
}

// Clears what a card's rows show of the pointer and the selected column, as for a new card.
function releaseCard(group) {
  if (hoveredRow !== null && hoveredRow.card === group) {
    if (hoveredRow.back !== null) hoveredRow.back.remove();
    hoveredRow = null;
  }
  for (const label of group.tovuLabels || []) {
    if (label.tovuBack) label.tovuBack.remove();
    label.tovuBack = undefined;
    clearState(label);
  }
}

// Sets an element's state classes, touching the element only when they change: its class
// attribute is written once, its own classes (those it had when first given a state) and the
// state's (a selection sets the states of hundreds of elements at once).
function setState(element, state) {
  const old = element.tovuState || "";
  if (old === state) return;
  if (element.tovuClass === undefined) element.tovuClass = element.getAttribute("class") || "";
  element.setAttribute("class", state === "" ? element.tovuClass : `${element.tovuClass} ${state}`);
  element.tovuState = state;
}

// The state of the card of an id number. Only the first record of an id is laid out, so a
// laid-out record's index is its id's number and callers may pass either.
function cardState(n) {
  if (highlight.mode === "search") {
    if (n === highlight.currentNumber) return "search-match search-current";
    return highlight.matches[n] === 1 ? "search-match" : "dimmed";
  }
  if (highlight.mode === "select") {
    if (n === highlight.selectedNumber) return "selected";
    return highlight.related[n] === 1 ? "highlighted" : "dimmed";
  }
  return "";
}

function edgeIsHighlighted(g) {
  return highlight.mode === "select" &&
    (highlight.relatedCards[geometry.up[g]] === 1 &&
      highlight.relatedCards[geometry.down[g]] === 1 ||
      onColumnPath(g));
}

function edgeState(g) {
  if (highlight.mode === "search") return "dimmed";
  if (highlight.mode !== "select") return "";
  const related = highlight.relatedCards;
  let state = related[geometry.up[g]] === 1 && related[geometry.down[g]] === 1
    ? "highlighted" : "dimmed";
  if (onColumnPath(g)) state += " column-highlighted";
  return state;
}

// The first edge with the same ends and column names as the given one.
function firstSameEdge(e) {
  const { start, list } = edges.into;
  const n = edges.down[e];
  for (let k = start[n]; k < start[n + 1]; k++) {
    const other = list[k];
    if (edges.up[other] === edges.up[e] && edges.upColumn[other] === edges.upColumn[e] &&
        edges.downColumn[other] === edges.downColumn[e]) {
      return other;
    }
  }
  return e;
}

function applyHighlight() {
  decideHighlight();
  paintHighlight();
}

// What to highlight, from the search text and the selection, into highlight; the search count
// follows it.
// Whether a record matches a search (lower-cased, not empty): its name holds the text, or the
// text before a dot, and then one of its columns' names the text after it.
function searchMatch(query) {
  const dot = query.indexOf(".");
  const namePart = dot < 0 ? query : query.slice(0, dot);
  const columnPart = dot < 0 ? null : query.slice(dot + 1);
  return (record) => record.searchName.includes(namePart) &&
    (columnPart === null || hasColumnContaining(record, columnPart));
}

function decideHighlight() {
  const query = searchInput.value.trim().toLowerCase();
  if (query === "") searchQuery = "";
  if (query !== "") {
    const matching = searchMatch(query);
    // Matches in drawing order: layer by layer, top to bottom.
    const order = [];
    const matches = reused("matches", Uint8Array, idCount);
    for (const pos of layout.list) {
      const record = pos.record;
      if (matching(record)) {
        order.push(record.id);
        matches[record.index] = 1;
      }
    }
    if (query !== searchQuery) {
      searchQuery = query;
      searchStep = 0;
    }
    if (order.length > 0) searchStep = ((searchStep % order.length) + order.length) % order.length;
    const current = order.length > 0 ? order[searchStep] : null;
    highlight = {
      mode: "search",
      order,
      matches,
      current,
      currentNumber: current === null ? -1 : idNumber(current),
    };
  } else if (selectedId === null) {
    highlight = { mode: "none" };
  } else {
    // The column-level edges link the same records as the stand-in links they replace.
    if (!relatedCache || relatedCache.id !== selectedId) {
      relatedCache = { id: selectedId, related: relatedIds(selectedId) };
    }
    const related = relatedCache.related;
    const relatedCards = reused("relatedCards", Uint8Array, layout.list.length);
    const { cardRecord } = layout;
    for (let i = 0; i < relatedCards.length; i++) relatedCards[i] = related[cardRecord[i]];
    const columnPath = reused("columnPath", Uint8Array, edges.count);
    const lineage = columnLineage();
    let columnLit = false;
    if (lineage) {
      for (const e of lineage.upstream.matched) columnPath[firstSameEdge(e)] = 1;
      for (const e of lineage.downstream.matched) columnPath[firstSameEdge(e)] = 1;
      columnLit = lineage.upstream.matched.length + lineage.downstream.matched.length > 0;
    }
    // columnLit: whether any edge is on the column's path (most selections have none).
    highlight = {
      mode: "select", related, relatedCards, columnPath, columnLit,
      selectedNumber: idNumber(selectedId),
    };
  }

  updateSearchCount();
}

// Brings the drawn window and its cards and edges in line with highlight.
function paintHighlight() {
  drawWindow(wantedWindow());
  for (const [id, card] of cardElements) setState(card, cardState(id));
  for (const [g, path] of edgeElements) updateEdge(path, g);
  if (bundles[0].path) setState(bundles[0].path, highlight.mode === "none" ? "" : "dimmed");
  raiseColumnEdges();
  updateFlow();
}

// Column-highlighted edges go on top of the other highlighted edges that cross them.
function raiseColumnEdges() {
  const raised = [];
  for (const [g, path] of edgeElements) {
    if (onColumnPath(g)) {
      raised.push(path);
    }
  }
  // Moving a path restarts its dashes, so paths already on top stay where they are. A path
  // moves with the bands after it.
  let onTop = true;
  let child = edgeLayer.lastChild;
  for (let i = raised.length - 1; i >= 0 && onTop; i--, child = child && child.previousSibling) {
    while (child && child.classList.contains("edge-band")) child = child.previousSibling;
    onTop = child === raised[i];
  }
  if (onTop) return;
  for (const path of raised) edgeLayer.append(path, ...(path.tovuBands || []));
}
