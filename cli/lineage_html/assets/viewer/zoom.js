// Zoom. The canvas is shown at a scale: from 1 down to OVERVIEW_ZOOM the cards are drawn as
// usual, only smaller; below it a whole project would be tens of thousands of tiny elements,
// so the view is painted on one canvas the size of the view instead: cards as small blocks in
// their kind's colour, edges as one thin stroke with the ones that land on the same pixels drawn
// once, and rings and names where the target, the selection and the search matches are. The
// scroll area keeps the scaled size of the whole canvas, so scrolling works the same at every
// scale.
const overviewCanvas = el("overview");
const zoomLevel = el("zoom-level");
let zoom = 1;
let overviewColours = null;

function fitZoom() {
  if (layout === null) return 1;
  return Math.min(1, graphScroll.clientWidth / layout.width,
    graphScroll.clientHeight / layout.height);
}

function inOverview() {
  return zoom < OVERVIEW_ZOOM;
}

// The part of the canvas in view, in canvas units.
function viewRect() {
  return {
    x: graphScroll.scrollLeft / zoom,
    y: graphScroll.scrollTop / zoom,
    w: graphScroll.clientWidth / zoom,
    h: graphScroll.clientHeight / zoom,
  };
}

// The canvas element takes the scaled size; its view box stays the whole canvas.
function sizeCanvas() {
  svg.setAttribute("width", layout.width * zoom);
  svg.setAttribute("height", layout.height * zoom);
  svg.setAttribute("viewBox", `0 0 ${layout.width} ${layout.height}`);
  svg.classList.toggle("zoomed-out", inOverview());
  graphScroll.classList.toggle("overview-mode", inOverview());
  overviewCanvas.hidden = !inOverview();
  zoomLevel.textContent = `${Math.max(1, Math.round(zoom * 100))}%`;
}

// Sets the scale, keeping the canvas point under (fx, fy) of the view where it is (the middle of
// the view when no point is given). Between the card drawing and the overview the drawn elements
// are dropped.
function setZoom(wanted, fx, fy) {
  const z = Math.min(1, Math.max(fitZoom(), wanted));
  if (z === zoom || layout === null) return;
  const w = graphScroll.clientWidth;
  const h = graphScroll.clientHeight;
  if (fx === undefined) {
    fx = w / 2;
    fy = h / 2;
  }
  const px = (graphScroll.scrollLeft + fx) / zoom;
  const py = (graphScroll.scrollTop + fy) / zoom;
  const wasOverview = inOverview();
  zoom = z;
  if (wasOverview !== inOverview()) clearCanvas();
  else sizeCanvas();
  graphScroll.scrollLeft = px * zoom - fx;
  graphScroll.scrollTop = py * zoom - fy;
  redrawView();
}

// Back to full-size cards with a canvas point in the middle of the view.
function zoomInTo(x, y) {
  const wasOverview = inOverview();
  zoom = 1;
  if (wasOverview) clearCanvas();
  else sizeCanvas();
  graphScroll.scrollLeft = x - graphScroll.clientWidth / 2;
  graphScroll.scrollTop = y - graphScroll.clientHeight / 2;
  redrawView();
}

function redrawView() {
  if (inOverview()) {
    drawOverviewSoon();
    return;
  }
  const win = wantedWindow();
  if (win !== drawnWindow) drawWindow(win);
}

// The card at a canvas point, allowing a few screen pixels around tiny cards; null for none.
function cardAt(x, y) {
  const slack = 4 / zoom;
  let best = null;
  let bestDistance = Infinity;
  for (const pos of layout.list) {
    const dx = x < pos.x ? pos.x - x : x > pos.x + NODE_W ? x - pos.x - NODE_W : 0;
    const dy = y < pos.y ? pos.y - y : y > pos.y + pos.h ? y - pos.y - pos.h : 0;
    const distance = Math.max(dx, dy);
    if (distance <= slack && distance < bestDistance) [best, bestDistance] = [pos, distance];
  }
  return best;
}

function readOverviewColours() {
  const style = getComputedStyle(document.documentElement);
  const get = (name) => style.getPropertyValue(name).trim();
  return {
    node: get("--series-node"),
    origin: get("--series-origin"),
    seed: get("--series-seed"),
    edge: get("--text-muted"),
    match: get("--column-highlight"),
    text: get("--text-primary"),
    halo: get("--surface-2"),
    font: `600 12px ${get("--font-ui")}`,
  };
}
if (window.matchMedia) {
  window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
    overviewColours = null;
    if (inOverview()) drawOverview();
  });
}

// The last full paint of the overview, kept to be moved and scaled while the user scrolls and
// zooms: a full paint of tens of thousands of cards and edges takes longer than a frame, so
// while the view keeps changing the kept paint is shown moved and scaled, and the view is
// painted in full once it has rested for a moment.
let overviewShot = null; // { canvas, zoom, left, top, ms }
let overviewTimer = 0;
function drawOverviewSoon() {
  const shot = overviewShot;
  if (!shot || shot.ms < OVERVIEW_QUICK_MS || shot.canvas.width !== overviewCanvas.width ||
      shot.canvas.height !== overviewCanvas.height) {
    drawOverview();
    return;
  }
  const ratio = window.devicePixelRatio || 1;
  const k = zoom / shot.zoom;
  const context = overviewCanvas.getContext("2d");
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, overviewCanvas.width, overviewCanvas.height);
  context.setTransform(k, 0, 0, k, (shot.left * k - graphScroll.scrollLeft) * ratio,
    (shot.top * k - graphScroll.scrollTop) * ratio);
  context.drawImage(shot.canvas, 0, 0);
  clearTimeout(overviewTimer);
  overviewTimer = setTimeout(() => {
    if (inOverview()) drawOverview();
  }, OVERVIEW_REST_MS);
}

// Paints the part of the graph in view on the overview canvas.
function drawOverview() {
  const start = performance.now();
  clearTimeout(overviewTimer);
  const w = graphScroll.clientWidth;
  const h = graphScroll.clientHeight;
  const ratio = window.devicePixelRatio || 1;
  if (overviewCanvas.width !== Math.round(w * ratio) ||
      overviewCanvas.height !== Math.round(h * ratio)) {
    overviewCanvas.width = Math.round(w * ratio);
    overviewCanvas.height = Math.round(h * ratio);
    overviewCanvas.style.width = `${w}px`;
    overviewCanvas.style.height = `${h}px`;
  }
  if (!overviewColours) overviewColours = readOverviewColours();
  const colours = overviewColours;
  const context = overviewCanvas.getContext("2d");
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, w, h);
  const view = viewRect();
  const left = graphScroll.scrollLeft;
  const top = graphScroll.scrollTop;
  const faded = highlight.mode !== "none";
  overviewEdges(context, view, left, top, colours, faded);
  overviewCards(context, view, left, top, colours, faded);
  overviewMarkers(context, view, left, top, colours);
  if (!overviewShot) overviewShot = { canvas: document.createElement("canvas") };
  const shot = overviewShot;
  if (shot.canvas.width !== overviewCanvas.width || shot.canvas.height !== overviewCanvas.height) {
    shot.canvas.width = overviewCanvas.width;
    shot.canvas.height = overviewCanvas.height;
  }
  const copy = shot.canvas.getContext("2d");
  copy.clearRect(0, 0, shot.canvas.width, shot.canvas.height);
  copy.drawImage(overviewCanvas, 0, 0);
  Object.assign(shot, { zoom, left, top, ms: performance.now() - start });
}

// Edges as straight strokes between their ends, each pixel-rounded stroke drawn once: at this
// scale a project's edges are a texture, and the ones that differ by less than a pixel look the
// same. Highlighted edges go on top in the node colour.
function overviewEdges(context, view, left, top, colours, faded) {
  const { count, coords } = geometry;
  const x0 = view.x;
  const y0 = view.y;
  const x1 = view.x + view.w;
  const y1 = view.y + view.h;
  const seen = new Set();
  let strokes = 0;
  const plain = new Path2D();
  const lit = new Path2D();
  const selecting = highlight.mode === "select";
  for (let g = 0; g < count; g++) {
    if (edgeOutside(g, x0, y0, x1, y1)) continue;
    const ax = Math.round(coords[4 * g] * zoom - left);
    const ay = Math.round(coords[4 * g + 1] * zoom - top);
    const bx = Math.round(coords[4 * g + 2] * zoom - left);
    const by = Math.round(coords[4 * g + 3] * zoom - top);
    const on = selecting && edgeIsHighlighted(g);
    // Four view coordinates (each kept within 13 bits) make one exact number key.
    const q = (v) => Math.min(Math.max(v + 2048, 0), 8191);
    const key = (((q(ax) * 8192 + q(ay)) * 8192 + q(bx)) * 8192 + q(by)) * 2 + (on ? 1 : 0);
    if (seen.has(key)) continue;
    seen.add(key);
    if (!on) strokes += 1;
    const path = on ? lit : plain;
    path.moveTo(ax, ay);
    path.lineTo(bx, by);
  }
  // Thousands of overlapping strokes would cover the cards in grey: the more there are, the
  // fainter each one.
  const alpha = Math.max(0.04, Math.min(0.35, 0.35 * OVERVIEW_STROKES / Math.max(strokes, 1)));
  context.lineWidth = 1;
  context.globalAlpha = faded ? alpha / 2 : alpha;
  context.strokeStyle = colours.edge;
  context.stroke(plain);
  context.globalAlpha = 0.9;
  context.strokeStyle = colours.node;
  context.stroke(lit);
  context.globalAlpha = 1;
}

// Cards as blocks in their kind's colour, at least a pixel each way; cards that the search or
// the selection leaves out are faded.
function overviewCards(context, view, left, top, colours, faded) {
  const kinds = ["node", "origin", "seed"];
  // Per kind, bright and faded: the cards' rectangles, four numbers each. They are filled one
  // by one: one path of tens of thousands of rectangles is far slower to paint, and cards never
  // overlap.
  const rects = new Map();
  for (const kind of kinds) rects.set(kind, [[], []]);
  const cw = Math.max(1, NODE_W * zoom);
  const y1 = view.y + view.h;
  for (const stack of layout.stacks) {
    if (stack.length === 0) continue;
    const x = stack[0].x;
    if (x > view.x + view.w || x + NODE_W < view.x) continue;
    // First card whose bottom is in view.
    let lo = 0;
    let hi = stack.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (stack[mid].y + stack[mid].h < view.y) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < stack.length && stack[i].y <= y1; i++) {
      const pos = stack[i];
      const kind = rects.get(pos.record.kind) || rects.get("node");
      const dim = faded && cardState(pos.record.index) === "dimmed";
      kind[dim ? 1 : 0].push(Math.floor(pos.x * zoom - left), Math.floor(pos.y * zoom - top), cw,
        Math.max(1, pos.h * zoom - 1));
    }
  }
  const fill = (list) => {
    for (let k = 0; k < list.length; k += 4) {
      context.fillRect(list[k], list[k + 1], list[k + 2], list[k + 3]);
    }
  };
  for (const kind of kinds) {
    const [bright, dim] = rects.get(kind);
    context.fillStyle = colours[kind];
    context.globalAlpha = 0.18;
    fill(dim);
    context.globalAlpha = 0.85;
    fill(bright);
  }
  context.globalAlpha = 1;
}

// Rings where the search matches, the selection and the page's target are, with the names of
// the last two and of the current match, and the reader counts of hubs.
function overviewMarkers(context, view, left, top, colours) {
  const at = (pos) => [pos.x * zoom - left + NODE_W * zoom / 2, pos.y * zoom - top + pos.h * zoom / 2];
  const visible = (pos) => pos.x + NODE_W >= view.x && pos.x <= view.x + view.w &&
    pos.y + pos.h >= view.y && pos.y <= view.y + view.h;
  const ring = (pos, radius, colour, width) => {
    const [x, y] = at(pos);
    context.beginPath();
    context.arc(x, y, radius, 0, 2 * Math.PI);
    context.lineWidth = width;
    context.strokeStyle = colour;
    context.stroke();
  };
  const named = [];
  if (highlight.mode === "search") {
    const dots = new Path2D();
    for (const id of highlight.order) {
      const pos = positionOf(id);
      if (!pos || !visible(pos)) continue;
      const [x, y] = at(pos);
      dots.moveTo(x + 3, y);
      dots.arc(x, y, 3, 0, 2 * Math.PI);
    }
    context.fillStyle = colours.match;
    context.fill(dots);
    const current = highlight.current !== null ? positionOf(highlight.current) : null;
    if (current) {
      ring(current, 8, colours.match, 2.5);
      named.push(current);
    }
  }
  const target = data.initial_target !== undefined ? positionOf(data.initial_target) : null;
  if (target) {
    ring(target, 11, colours.origin, 2);
    named.push(target);
  }
  const selected = selectedId !== null ? positionOf(selectedId) : null;
  if (selected) {
    ring(selected, 8, colours.node, 3);
    if (selected !== target) named.push(selected);
  }
  context.font = colours.font;
  context.textBaseline = "middle";
  context.lineJoin = "round";
  const label = (text, x, y, colour) => {
    context.lineWidth = 3;
    context.strokeStyle = colours.halo;
    context.strokeText(text, x, y);
    context.fillStyle = colour;
    context.fillText(text, x, y);
  };
  for (const pos of named) {
    if (!visible(pos)) continue;
    const [x, y] = at(pos);
    label(pos.record.name, x + 14, y, colours.text);
  }
  for (const pos of layout.list) {
    if (hubCards()[pos.index] !== 1 || !visible(pos)) continue;
    const [x, y] = at(pos);
    const readers = readerCount[pos.record.index];
    label(`${readers.toLocaleString("en-US")} readers`, x + NODE_W * zoom / 2 + 6, y - 10,
      colours.node);
  }
}

// Zooming: the buttons and keys step, ctrl or cmd with the wheel (and a trackpad's pinch) zooms
// about the pointer. Wheel steps are gathered into one change per frame.
let wheelFactor = 1;
let wheelAt = null;
let wheelPending = false;
graphScroll.addEventListener("wheel", (event) => {
  if (!event.ctrlKey && !event.metaKey) return;
  event.preventDefault();
  const unit = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? 800 : 1;
  wheelFactor *= Math.exp(-event.deltaY * unit * 0.002);
  const box = graphScroll.getBoundingClientRect();
  wheelAt = [event.clientX - box.left, event.clientY - box.top];
  if (!wheelPending) {
    wheelPending = true;
    requestAnimationFrame(() => {
      wheelPending = false;
      const factor = wheelFactor;
      wheelFactor = 1;
      setZoom(zoom * factor, wheelAt[0], wheelAt[1]);
    });
  }
}, { passive: false });

el("zoom-in").addEventListener("click", () => setZoom(zoom * ZOOM_STEP));
el("zoom-out").addEventListener("click", () => setZoom(zoom / ZOOM_STEP));
el("zoom-fit").addEventListener("click", () => setZoom(0));
document.addEventListener("keydown", (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" ||
      target.isContentEditable)) {
    return;
  }
  if (event.key === "+" || event.key === "=") setZoom(zoom * ZOOM_STEP);
  else if (event.key === "-" || event.key === "_") setZoom(zoom / ZOOM_STEP);
  else if (event.key === "0") setZoom(0);
  else if (event.key === "1") setZoom(1);
  else return;
  event.preventDefault();
});
