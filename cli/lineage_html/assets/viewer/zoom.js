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
  sizedZoom = zoom;
  clearTimeout(zoomRestTimer);
  svg.style.transform = "";
  svg.setAttribute("width", layout.width * zoom);
  svg.setAttribute("height", layout.height * zoom);
  svg.setAttribute("viewBox", `0 0 ${layout.width} ${layout.height}`);
  svg.classList.toggle("zoomed-out", inOverview());
  graphScroll.classList.toggle("overview-mode", inOverview());
  overviewCanvas.hidden = !inOverview();
  showZoomLevel();
  keepOverviewCanvasSoon();
}

function showZoomLevel() {
  zoomLevel.textContent = `${Math.max(1, Math.round(zoom * 100))}%`;
}

// A zoom among cards (a step of the buttons or keys, or a wheel or pinch gesture) shows the
// cards drawn as they are, scaled by a transform of the canvas element, until the zoom rests:
// sizing the canvas lays out every drawn card and its texts again, tens of milliseconds a frame
// with hundreds drawn. The scaled element spans the scaled canvas, so the scroll positions are
// those of the new scale at once. Once the zoom has rested for ZOOM_REST_MS the canvas is sized
// for it and, for a large graph, drawn anew as when back from the overview: the view first, the
// rest of the window after the frame showing it (out of the cards' full size a window holds up
// to a thousand cards). The element is not marked will-change: a layer of its own the size of
// the scaled canvas held tens of megabytes of tiles for no smoother frames.
let sizedZoom = 1; // the scale the canvas element is sized for
let zoomRestTimer = 0;
function scaleDrawnCards() {
  clearTimeout(zoomRestTimer);
  svg.style.transformOrigin = "0 0";
  svg.style.transform = `scale(${zoom / sizedZoom})`;
  showZoomLevel();
  zoomRestTimer = setTimeout(() => {
    if (layout === null || inOverview() || sizedZoom === zoom) return;
    const left = graphScroll.scrollLeft;
    const top = graphScroll.scrollTop;
    if (isLarge()) {
      clearCanvas();
      enteringCards = true;
    } else {
      sizeCanvas();
    }
    graphScroll.scrollLeft = left;
    graphScroll.scrollTop = top;
    redrawView();
  }, ZOOM_REST_MS);
}

// Whether the view lies within the drawn window (while the scaled cards of a zoom are shown,
// nothing new need be drawn).
function viewDrawn() {
  const d = drawnWindow;
  if (d === null) return false;
  const { x, y, w, h } = viewRect();
  return x >= d.x0 && y >= d.y0 && x + w <= d.x1 && y + h <= d.y1;
}

// Sets the scale, keeping the canvas point under (fx, fy) of the view where it is (the middle of
// the view when no point is given). Between the card drawing and the overview the drawn elements
// are dropped, and back from the overview a large graph's cards in view come before their edges
// (see drawCardsFirst); among cards the drawn cards are scaled until the zoom rests (see
// scaleDrawnCards).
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
  const entering = wasOverview && !inOverview();
  if (wasOverview !== inOverview()) {
    clearCanvas();
    if (wasOverview) enterCards();
  } else if (!inOverview()) {
    scaleDrawnCards();
  } else {
    sizeCanvas();
  }
  graphScroll.scrollLeft = px * zoom - fx;
  graphScroll.scrollTop = py * zoom - fy;
  if (entering && isLarge()) drawCardsFirst(redrawView);
  else redrawView();
  prepareOverviewSoon();
}

// Back from the overview to cards: its paint is let go of, and the cards in view are drawn
// first, the rest of the window after the frame showing them (see wantedWindow), as at scales
// near the overview's a window holds hundreds of cards.
let enteringCards = false;
function enterCards() {
  dropOverviewPaint();
  enteringCards = isLarge();
}

// Back to full-size cards with a canvas point in the middle of the view, drawn there unless the
// caller draws next (as a select does).
function zoomInTo(x, y, draw = true) {
  const wasOverview = inOverview();
  zoom = 1;
  if (wasOverview) {
    clearCanvas();
    enterCards();
  } else {
    sizeCanvas();
  }
  graphScroll.scrollLeft = x - graphScroll.clientWidth / 2;
  graphScroll.scrollTop = y - graphScroll.clientHeight / 2;
  if (draw) redrawView();
}

// A click in the overview at a canvas point: back to full-size cards there, selecting the card
// it hit. For a large graph the cards in view are shown first, and their edges, with the
// selection's lineage and the panel, once that frame is painted (see drawCardsFirst).
function clickIntoCards(x, y) {
  const hit = cardAt(x, y);
  if (!isLarge()) {
    if (!hit) {
      zoomInTo(x, y);
      return;
    }
    // The cards there are drawn once, already highlighted for the selection.
    zoomInTo(hit.x + NODE_W / 2, hit.y + HEADER_H / 2, false);
    selectNode(hit.record.id);
    return;
  }
  if (!hit) {
    zoomInTo(x, y, false);
    drawCardsFirst(redrawView);
    return;
  }
  const id = hit.record.id;
  zoomInTo(hit.x + NODE_W / 2, hit.y + HEADER_H / 2, false);
  drawCardsFirst(() => {
    if (selectedId !== id) selectNode(id);
    else redrawView();
  });
}

// Back from the overview, a large graph's cards in view are drawn alone, and the rest (their
// edges, found among hundreds of thousands, and whatever the caller adds) once the frame
// showing them is painted: together they take a click or a zoom step past several frames.
// Meanwhile the view is not drawn again (a zoom under way scales the cards drawn).
let cardsOnlyIn = null; // the card layer holding cards drawn without their edges
function drawCardsFirst(then) {
  const { x, y, w, h } = viewRect();
  const made = document.createDocumentFragment();
  for (const i of cardsIn({ x0: x, y0: y, x1: x + w, y1: y + h })) {
    const card = newCard(layout.list[i]);
    if (card !== null) made.appendChild(card);
  }
  nodeLayer.appendChild(made);
  const layer = nodeLayer;
  cardsOnlyIn = layer;
  requestAnimationFrame(() => setTimeout(() => {
    // Unless the canvas was cleared meanwhile (the overview, another layout).
    if (cardsOnlyIn !== layer) return;
    cardsOnlyIn = null;
    if (nodeLayer === layer && !inOverview()) then();
  }, 0));
}

// Whether the view's cards are drawn without their edges, which follow (see drawCardsFirst).
function edgesToFollow() {
  return cardsOnlyIn !== null && cardsOnlyIn === nodeLayer && drawnWindow === null;
}

function redrawView() {
  if (inOverview()) {
    drawOverviewSoon();
    return;
  }
  if (sizedZoom !== zoom && viewDrawn() || edgesToFollow()) return;
  const win = wantedWindow();
  if (win !== drawnWindow) drawWindow(win);
}

// The card at a canvas point, allowing a few screen pixels around tiny cards; null for none.
function cardAt(x, y) {
  const slack = 4 / zoom;
  let best = null;
  let bestDistance = Infinity;
  // Only the tracks within reach, and in each the cards near that height.
  for (const stack of layout.stacks) {
    if (stack.length === 0 || x < stack[0].x - slack || x > stack[0].x + NODE_W + slack) continue;
    for (let i = firstReaching(stack, y - slack); i < stack.length && stack[i].y <= y + slack; i++) {
      const pos = stack[i];
      const dx = x < pos.x ? pos.x - x : x > pos.x + NODE_W ? x - pos.x - NODE_W : 0;
      const dy = y < pos.y ? pos.y - y : y > pos.y + pos.h ? y - pos.y - pos.h : 0;
      const distance = Math.max(dx, dy);
      if (distance <= slack && distance < bestDistance) [best, bestDistance] = [pos, distance];
    }
  }
  return best;
}

function readOverviewColours() {
  const style = getComputedStyle(document.documentElement);
  const get = (name) => style.getPropertyValue(name).trim();
  const colours = {
    node: get("--series-node"),
    origin: get("--series-origin"),
    seed: get("--series-seed"),
    edge: get("--text-muted"),
    match: get("--column-highlight"),
    text: get("--text-primary"),
    halo: get("--surface-2"),
    font: `600 12px ${get("--font-ui")}`,
  };
  // Per kind, the cards' pixels bright and faded: red, green and blue from the low byte up,
  // and the alpha of a whole pixel.
  colours.cards = {};
  for (const kind of ["node", "origin", "seed"]) {
    colours.cards[kind] = [0.85, 0.18].map((opacity) => {
      const [r, g, b, alpha] = colourParts(colours[kind], opacity);
      return { rgb: (b << 16) | (g << 8) | r, alpha };
    });
  }
  return colours;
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
// painted in full once it has rested for a moment. How long a paint took leaves out the
// gathering of the edge painter's strokes begun with it: a paint while the view moves waits for
// no strokes, and one that counted them would be moved as a picture where painting in full
// takes a few milliseconds.
let overviewShot = null; // { canvas, copied, zoom, left, top, ms }
let gatheringMs = 0; // the time spent gathering strokes for the edge painter, all told
let overviewTimer = 0;
// The view the overview canvas shows, painted or moved: the scroll that follows each zoom and
// each resize asks for the view again, and a view already shown is not painted twice.
let overviewShown = "";
function shownView() {
  return [zoom, graphScroll.scrollLeft, graphScroll.scrollTop, graphScroll.clientWidth,
    graphScroll.clientHeight].join("|");
}

function drawOverviewSoon() {
  if (overviewShown === shownView()) return;
  const shot = overviewShot;
  if (!shot || shot.ms < OVERVIEW_QUICK_MS) {
    drawOverview();
    return;
  }
  // The paint is copied when first moved: until then the overview canvas holds it.
  if (!shot.copied) {
    const copy = shotCanvas().getContext("2d");
    copy.clearRect(0, 0, shot.canvas.width, shot.canvas.height);
    copy.drawImage(overviewCanvas, 0, 0);
    shot.copied = true;
  }
  const ratio = window.devicePixelRatio || 1;
  const k = zoom / shot.zoom;
  const context = overviewCanvas.getContext("2d");
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, overviewCanvas.width, overviewCanvas.height);
  context.setTransform(k, 0, 0, k, (shot.left * k - graphScroll.scrollLeft) * ratio,
    (shot.top * k - graphScroll.scrollTop) * ratio);
  context.drawImage(shot.canvas, 0, 0);
  overviewShown = shownView();
  clearTimeout(overviewTimer);
  overviewTimer = setTimeout(() => {
    if (inOverview()) drawOverview(true);
  }, OVERVIEW_REST_MS);
}

// The overview canvas takes the size of the view's pixels.
function sizeOverviewCanvas() {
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
}

// The overview's buffers (its canvas, the size of the view's pixels, and the image its cards are
// written into: megabytes that take milliseconds to be handed out and touched the first time),
// its colours and its edge painter are made while the page is idle once the cards are zoomed
// out to within a step of the overview, so that its first paint does not wait for them. They
// are let go of with the rest of its paint when the view is back at full size.
const OVERVIEW_NEAR_ZOOM = OVERVIEW_ZOOM * ZOOM_STEP;
let overviewPrepared = false;
let preparingOverview = false;
function prepareOverviewSoon() {
  if (inOverview()) return;
  if (zoom >= OVERVIEW_NEAR_ZOOM) {
    if (overviewPrepared) dropOverviewPaint();
    return;
  }
  if (overviewPrepared || preparingOverview || !isLarge()) return;
  preparingOverview = true;
  whenIdle(() => {
    preparingOverview = false;
    if (layout === null || inOverview() || zoom >= OVERVIEW_NEAR_ZOOM) return;
    overviewPrepared = true;
    sizeOverviewCanvas();
    const { width, height } = overviewCanvas;
    overviewCanvas.getContext("2d").clearRect(0, 0, width, height);
    cardImage(width);
    if (!overviewColours) overviewColours = readOverviewColours();
    edgePainter();
  });
}

// A large graph's overview canvas is made, the size of the view, when the page is first idle,
// and kept: handing out its pixels, and the compositor's copy of them, is most of the time of
// the overview's first paint (tens of milliseconds; the system hands fresh memory out page by
// page), and zoom to fit goes to the overview in one step from any scale. It is the one buffer
// of the overview kept while cards are shown: once the overview has been shown, the compositor
// holds copies of its pixels too (three of the view's size after a few frames of zooming),
// which only a new canvas lets go of, so back at cards it is made anew (see dropOverviewPaint).
let overviewCanvasKept = false;
let overviewCanvasShown = false; // whether the overview was painted since the canvas was made
function keepOverviewCanvasSoon() {
  if (overviewCanvasKept || !isLarge()) return;
  overviewCanvasKept = true;
  whenIdle(() => {
    if (inOverview()) return;
    sizeOverviewCanvas();
    const context = overviewCanvas.getContext("2d");
    context.fillStyle = "rgba(0, 0, 0, 0)";
    context.fillRect(0, 0, 1, 1);
  });
}

// The canvas a paint of the overview is copied to when moved, the size of the overview canvas.
// Its pixels are let go of with each full paint (see dropShotPixels).
function shotCanvas() {
  const shot = overviewShot;
  if (!shot.canvas) shot.canvas = document.createElement("canvas");
  if (shot.canvas.width !== overviewCanvas.width ||
      shot.canvas.height !== overviewCanvas.height) {
    shot.canvas.width = overviewCanvas.width;
    shot.canvas.height = overviewCanvas.height;
  }
  return shot.canvas;
}

// A copy of a paint is out of date once the view is painted in full again, and most views are
// then left to rest: its megabytes are let go of until the view is next moved.
function dropShotPixels() {
  if (overviewShot && overviewShot.canvas && overviewShot.canvas.width !== 0) {
    overviewShot.canvas.width = 0;
    overviewShot.canvas.height = 0;
  }
}

// Lets go of the overview's paint and what it keeps to paint again quickly (a canvas and an
// image the size of the view, megabytes each) once the view is back to cards. The overview
// canvas is made anew, with nothing of the compositor's (see keepOverviewCanvasSoon).
function dropOverviewPaint() {
  dropShotPixels();
  if (overviewCanvasShown) {
    overviewCanvas.width = 0;
    overviewCanvas.height = 0;
    overviewCanvasShown = false;
    overviewCanvasKept = false;
    keepOverviewCanvasSoon();
  }
  for (const selection of [...overviewEdgeLayers.keys()]) dropLayer(selection);
  // The edge painter too, with its canvas and script heap; made again when next needed.
  if (painter) painter.worker.terminate();
  painter = undefined;
  overviewShot = null;
  overviewShown = "";
  cardPixels = null;
  strokeChunks = [];
  strokeKeys = null;
  overviewPrepared = false;
  clearTimeout(overviewTimer);
}

// Paints the part of the graph in view on the overview canvas; the edges exactly when asked,
// else as overviewEdges can at once, and exactly once the view has rested.
function drawOverview(exact = false) {
  const start = performance.now();
  const gatheredBefore = gatheringMs;
  clearTimeout(overviewTimer);
  const w = graphScroll.clientWidth;
  const h = graphScroll.clientHeight;
  const ratio = window.devicePixelRatio || 1;
  sizeOverviewCanvas();
  overviewCanvasShown = true;
  if (!overviewColours) overviewColours = readOverviewColours();
  const colours = overviewColours;
  const context = overviewCanvas.getContext("2d");
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, w, h);
  const view = viewRect();
  const left = graphScroll.scrollLeft;
  const top = graphScroll.scrollTop;
  const faded = highlight.mode !== "none";
  // The cards' pixels go on the cleared canvas, the edges under them.
  overviewCards(context, view, left, top, colours, faded);
  const exactEdges = overviewEdges(context, view, left, top, colours, faded, exact);
  overviewMarkers(context, view, left, top, colours);
  // A new paint to move and scale, copied when first moved (see drawOverviewSoon).
  if (!overviewShot) overviewShot = { canvas: null };
  dropShotPixels();
  const ms = performance.now() - start - (gatheringMs - gatheredBefore);
  Object.assign(overviewShot, { copied: false, zoom, left, top, ms });
  overviewShown = shownView();
  // The edge painter (a worker, tens of milliseconds to start) is made after this frame.
  if (painter === undefined && isLarge()) {
    requestAnimationFrame(() => setTimeout(() => {
      if (inOverview()) edgePainter();
    }, 0));
  }
  if (!exactEdges) {
    overviewTimer = setTimeout(() => {
      if (inOverview()) drawOverview(true);
    }, OVERVIEW_REST_MS);
  }
}

// The overview's edges as last painted, on images of their own, and what they were painted
// for: the edges are the slowest part of a paint (tens of thousands of strokes), and a search,
// its steps and its clearing change only which cards are faded and where the rings are, so the
// edges are painted again only when the view, the layout or the highlighted edges change. Two
// are kept, the plain edges and those of the last selection, so that going from a selection to
// a search and back paints neither again.
const overviewEdgeLayers = new Map(); // selection ("" for none) -> { image, kind, geometry, ... }

// Edges as straight strokes between their ends, each pixel-rounded stroke drawn once: at this
// scale a project's edges are a texture, and the ones that differ by less than a pixel look the
// same. Highlighted edges go on top in the node colour. Without a selection the plain edges are
// kept at full strength and faded as they are laid on the view. A large graph's edges are
// painted off the main thread once the view rests (see requestEdgePaint); until then, and while
// there are none for these highlighted edges, the ones painted for another view are shown moved
// and scaled (or none). Returns whether the edges shown are exact or on their way.
function overviewEdges(context, view, left, top, colours, faded, exact) {
  const selecting = highlight.mode === "select";
  const width = overviewCanvas.width;
  const height = overviewCanvas.height;
  const kind = [width, height, colours.edge, colours.node].join("|");
  const selection = selecting ? `${selectedId}|${selectedColumn}` : "";
  let layer = overviewEdgeLayers.get(selection);
  if (!layer) {
    for (const other of [...overviewEdgeLayers.keys()]) {
      if (other !== "") dropLayer(other);
    }
    layer = { image: null };
    overviewEdgeLayers.set(selection, layer);
  }
  const same = layer.kind === kind && layer.geometry === geometry;
  let k = 1;
  let shown = true;
  if (!same || layer.zoom !== zoom || layer.left !== left || layer.top !== top) {
    // The painter is started only for an exact paint: a first paint has none to wait for.
    const painter = isLarge() && exact ? edgePainter() : null;
    if (painter !== null || (!exact && isLarge())) {
      if (exact && painter !== null) {
        requestEdgePaint(painter, layer, { kind, width, height, zoom, left, top });
      }
      shown = exact && painter !== null;
      if (!same) return shown;
      k = zoom / layer.zoom;
    } else {
      const strokes = overviewStrokes(view, zoom, left, top, selecting);
      const canvas = layer.image || document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      strokeOverviewEdges(canvas.getContext("2d"), window.devicePixelRatio || 1, strokes,
        colours.edge, colours.node);
      returnStrokeChunks(strokes);
      Object.assign(layer, { image: canvas, kind, geometry, zoom, left, top });
    }
  }
  const ratio = window.devicePixelRatio || 1;
  context.save();
  context.setTransform(k, 0, 0, k, (layer.left * k - left) * ratio, (layer.top * k - top) * ratio);
  context.globalAlpha = faded && !selecting ? 0.5 : 1;
  // Under what is already painted (the cards).
  context.globalCompositeOperation = "destination-over";
  context.drawImage(layer.image, 0, 0);
  context.restore();
  return shown;
}

function dropLayer(selection) {
  const layer = overviewEdgeLayers.get(selection);
  overviewEdgeLayers.delete(selection);
  if (layer.image === null) return;
  if (layer.image.close) {
    layer.image.close();
  } else {
    layer.image.width = 0;
    layer.image.height = 0;
  }
}

function layerKept(layer) {
  for (const kept of overviewEdgeLayers.values()) if (kept === layer) return true;
  return false;
}

// The strokes of the edges in a view (a canvas rectangle shown at scale z, its corner at left,
// top in view pixels), in view pixels, each pixel-rounded stroke once: the plain ones and the
// highlighted ones, four numbers each, in chunks (all full but the last, filled to plainUsed and
// litUsed), and how strong a plain one is painted.
function overviewStrokes(view, z, left, top, selecting) {
  return runToEnd(overviewStrokeSteps(view, z, left, top, selecting));
}

// The steps of overviewStrokes, pausing every OVERVIEW_STEP edges or strokes: at fifty thousand
// models with columns they are hundreds of thousands.
function* overviewStrokeSteps(view, z, left, top, selecting) {
  const { count, coords, pairs } = geometry;
  const x0 = view.x;
  const y0 = view.y;
  const x1 = view.x + view.w;
  const y1 = view.y + view.h;
  const plain = { chunks: [], used: 0, on: 0 };
  const lit = { chunks: [], used: 0, on: 1 };
  // Each stroke once: its two view points (each kept within 13 bits) make a pair of keys.
  const seen = strokeSet();
  const q = (v) => Math.min(Math.max(v + 2048, 0), 8191);
  const add = (g, on) => {
    const ax = Math.round(coords[4 * g] * z - left);
    const ay = Math.round(coords[4 * g + 1] * z - top);
    const bx = Math.round(coords[4 * g + 2] * z - left);
    const by = Math.round(coords[4 * g + 3] * z - top);
    if (!seen.add(q(ax) * 8192 + q(ay), (q(bx) * 8192 + q(by)) * 2 + on)) return;
    const to = on ? lit : plain;
    let chunk = to.chunks[to.chunks.length - 1];
    if (chunk === undefined || to.used === chunk.length) {
      chunk = strokeChunk();
      to.chunks.push(chunk);
      to.used = 0;
    }
    const at = to.used;
    chunk[at] = ax;
    chunk[at + 1] = ay;
    chunk[at + 2] = bx;
    chunk[at + 3] = by;
    to.used = at + 4;
  };
  if (pairs) {
    // The real edges, linked pair by linked pair: the overview shows no column rows, and where
    // both cards are a few pixels tall a pair's plain edges all land on the same few pixels, so
    // they are one stroke; highlighted edges, a selection's few, are each drawn.
    // The boxes are kept in the order of the pairs' index: place i holds pair order[i]'s.
    const { start, list, box, index } = pairs;
    const { order } = index;
    const { cardHeight } = layout;
    const merged = OVERVIEW_PAIR_PX / z;
    for (let i = 0; i < order.length; i++) {
      if (i % OVERVIEW_STEP === OVERVIEW_STEP - 1) yield;
      const p = order[i];
      const first = start[p];
      const last = start[p + 1];
      if (first === last || box[4 * i] > x1 || box[4 * i + 2] < x0 || box[4 * i + 1] > y1 ||
          box[4 * i + 3] < y0) {
        continue;
      }
      const g = list[first];
      if (cardHeight[geometry.up[g]] <= merged && cardHeight[geometry.down[g]] <= merged) {
        let off = !selecting;
        for (let k = first; selecting && k < last; k++) {
          if (edgeIsHighlighted(list[k])) add(list[k], true);
          else off = true;
        }
        if (off) add(g, false);
        continue;
      }
      for (let k = first; k < last; k++) {
        const e = list[k];
        if (!edgeOutside(e, x0, y0, x1, y1)) add(e, selecting && edgeIsHighlighted(e));
      }
    }
  } else {
    for (let g = 0; g < count; g++) {
      if (g % OVERVIEW_STEP === OVERVIEW_STEP - 1) yield;
      if (!edgeOutside(g, x0, y0, x1, y1)) add(g, selecting && edgeIsHighlighted(g));
    }
  }
  const strokes = strokeCount(plain);
  // Thousands of overlapping strokes would cover the cards in grey: the more there are, the
  // fainter each one.
  const alpha = Math.max(0.04, Math.min(0.35, 0.35 * OVERVIEW_STROKES / Math.max(strokes, 1)));
  return {
    plain: plain.chunks, plainUsed: plain.used, lit: lit.chunks, litUsed: lit.used,
    alpha: selecting ? alpha / 2 : alpha,
  };
}

function strokeCount({ chunks, used }) {
  return chunks.length === 0 ? 0 : ((chunks.length - 1) * 4 * OVERVIEW_CHUNK + used) / 4;
}

// The strokes are written into chunks of OVERVIEW_CHUNK strokes, handed to the edge painter (not
// copied) and handed back with its paint, and kept for the next paint while the overview is
// shown: at fifty thousand models with columns they are megabytes, which an array grown by
// doubling would hold twice over (and a copy for the painter a third time).
let strokeChunks = [];
function strokeChunk() {
  return strokeChunks.pop() || new Float32Array(4 * OVERVIEW_CHUNK);
}

// The chunks of a set of strokes, back for the next paint.
function returnStrokeChunks(strokes) {
  strokeChunks.push(...strokes.plain, ...strokes.lit);
}

// The strokes already gathered for a paint: pairs of whole numbers below 2^27 in a table of keys
// alone, an empty place holding -1. It is kept while the overview is shown and sized by the paints
// it has seen, doubled when two thirds full (rather than sized up front for every stroke before
// the ones landing on the same pixels are left out, half of them at fifty thousand models).
let strokeKeys = null;
function strokeSet() {
  if (strokeKeys === null) strokeKeys = new Int32Array(2 * 4096);
  strokeKeys.fill(-1);
  let keys = strokeKeys;
  let mask = keys.length / 2 - 1;
  let size = 0;
  const place = (a, b) => {
    let slot = (Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca6b)) >>> 0;
    slot = (slot ^ (slot >>> 15)) & mask;
    while (keys[2 * slot] !== -1 && (keys[2 * slot] !== a || keys[2 * slot + 1] !== b)) {
      slot = (slot + 1) & mask;
    }
    return slot;
  };
  const grow = () => {
    const old = keys;
    keys = new Int32Array(2 * old.length).fill(-1);
    mask = keys.length / 2 - 1;
    for (let i = 0; i < old.length; i += 2) {
      if (old[i] === -1) continue;
      const slot = place(old[i], old[i + 1]);
      keys[2 * slot] = old[i];
      keys[2 * slot + 1] = old[i + 1];
    }
    strokeKeys = keys;
  };
  return {
    // Whether the pair is new (it is now in the set).
    add(a, b) {
      const slot = place(a, b);
      if (keys[2 * slot] !== -1) return false;
      keys[2 * slot] = a;
      keys[2 * slot + 1] = b;
      size += 1;
      if (3 * size > keys.length) grow();
      return true;
    },
  };
}

// Paints overviewStrokes' strokes on a cleared context the size of the view's pixels. Also the
// body of the edge painter's worker, so it reads nothing outside its arguments.
// A stroke no wider than a device pixel is drawn as a hairline, each line blended on its own,
// so a chunk at a time (one path each) gives the same pixels as one path of them all, without
// the megabytes that path of hundreds of thousands of lines holds while it is drawn. A wider
// stroke fills the outline of its whole path, where lines that overlap are painted once: split,
// they would be painted darker, so then the strokes stay one path.
function strokeOverviewEdges(context, ratio, strokes, plainColour, litColour) {
  const split = ratio <= 1;
  const paint = (chunks, used) => {
    context.beginPath();
    for (let c = 0; c < chunks.length; c++) {
      const lines = chunks[c];
      const end = c === chunks.length - 1 ? used : lines.length;
      for (let i = 0; i < end; i += 4) {
        context.moveTo(lines[i], lines[i + 1]);
        context.lineTo(lines[i + 2], lines[i + 3]);
      }
      if (split) {
        context.stroke();
        context.beginPath();
      }
    }
    context.stroke();
  };
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.lineWidth = 1;
  context.globalAlpha = strokes.alpha;
  context.strokeStyle = plainColour;
  paint(strokes.plain, strokes.plainUsed);
  context.globalAlpha = 0.9;
  context.strokeStyle = litColour;
  paint(strokes.lit, strokes.litUsed);
  context.beginPath();
}

// The edge painter: a worker that strokes a large graph's overview edges on a canvas of its own
// and hands back the picture, so that the main thread, which only gathers the strokes, never
// spends a frame on tens of thousands of them (hundreds of milliseconds at fifty thousand
// models). Null where the browser has no workers or canvases for them; the edges are then
// painted on the main thread.
let painter;
let painterFailed = false;
function edgePainter() {
  if (painter !== undefined) return painter;
  painter = null;
  if (painterFailed || typeof Worker !== "function" || typeof OffscreenCanvas !== "function") {
    return null;
  }
  // One canvas, its pixels handed over with each paint; the strokes go back with the paint.
  const body = () => {
    let canvas = null;
    onmessage = ({ data }) => {
      if (canvas === null || canvas.width !== data.width || canvas.height !== data.height) {
        canvas = new OffscreenCanvas(data.width, data.height);
      }
      const { strokes } = data;
      strokeOverviewEdges(canvas.getContext("2d"), data.ratio, strokes, data.plainColour,
        data.litColour);
      const image = canvas.transferToImageBitmap();
      const chunks = [...strokes.plain, ...strokes.lit].map((chunk) => chunk.buffer);
      postMessage({ id: data.id, image, strokes }, [image, ...chunks]);
    };
  };
  try {
    const source = `"use strict";\n${strokeOverviewEdges}\n(${body})();`;
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    painter = { worker, busy: null, queued: null, sent: 0 };
    // A paint on its way when the painter was let go of is not looked at.
    worker.onmessage = ({ data }) => {
      if (painter && painter.worker === worker) edgesPainted(data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      // Painting on the main thread from here on, starting with the paint that was asked of it.
      worker.terminate();
      painter = null;
      painterFailed = true;
      if (inOverview()) drawOverview(true);
    };
  } catch {
    painter = null;
  }
  return painter;
}

// Asks for the edges of the view as it is now, on the given layer; asked again for the same
// view, it waits for the paint on its way. One paint runs at a time: a request made meanwhile
// waits, and a newer one replaces it, as the view moved on.
function requestEdgePaint(to, layer, at) {
  const same = (r) => r !== null && r.layer === layer && r.geometry === geometry &&
    r.kind === at.kind && r.zoom === at.zoom && r.left === at.left && r.top === at.top;
  if (same(to.busy) || same(to.queued)) return;
  const view = viewRect();
  const selecting = highlight.mode === "select";
  const colours = overviewColours;
  const request = { ...at, layer, geometry, send: null };
  // The strokes are gathered when sent, from the edges and highlighting of then, a slice of
  // OVERVIEW_SLICE_MS at a time; a newer request, a new layout or the layer let go of ends the
  // gathering.
  request.send = () => {
    const steps = overviewStrokeSteps(view, at.zoom, at.left, at.top, selecting);
    // A painter let go of (with the overview's paint) ends the gathering too.
    const slice = () => {
      if (painter !== to) return;
      if (painter.queued !== null || request.geometry !== geometry || !layerKept(layer)) {
        painter.busy = null;
        sendQueued();
        return;
      }
      const from = performance.now();
      const until = from + OVERVIEW_SLICE_MS;
      let step = steps.next();
      for (; !step.done; step = steps.next()) {
        if (performance.now() > until) {
          gatheringMs += performance.now() - from;
          setTimeout(slice, 0);
          return;
        }
      }
      gatheringMs += performance.now() - from;
      const strokes = step.value;
      painter.sent += 1;
      request.id = painter.sent;
      painter.worker.postMessage({
        id: request.id, width: at.width, height: at.height, ratio: window.devicePixelRatio || 1,
        strokes, plainColour: colours.edge, litColour: colours.node,
      }, [...strokes.plain, ...strokes.lit].map((chunk) => chunk.buffer));
    };
    slice();
  };
  if (to.busy !== null) {
    to.queued = request;
    return;
  }
  to.busy = request;
  request.send();
}

// The request that waited is sent, if any.
function sendQueued() {
  if (painter.queued === null) return;
  painter.busy = painter.queued;
  painter.queued = null;
  painter.busy.send();
}

// A paint is back: it becomes its layer's picture unless the layer or the layout changed
// meanwhile, and the overview shows it if it is still at that view.
function edgesPainted({ id, image, strokes }) {
  returnStrokeChunks(strokes);
  const request = painter.busy;
  painter.busy = null;
  sendQueued();
  const { layer } = request;
  if (request.id !== id || !layerKept(layer) || request.geometry !== geometry) {
    image.close();
    return;
  }
  if (layer.image !== null) layer.image.close();
  layer.image = image;
  const { kind, zoom: at, left, top } = request;
  Object.assign(layer, { kind, geometry, zoom: at, left, top });
  if (inOverview() && zoom === at && graphScroll.scrollLeft === left &&
      graphScroll.scrollTop === top) {
    drawOverview(true);
  }
}

// Cards as blocks in their kind's colour, at least a pixel each way; cards that the search or
// the selection leaves out are faded. The blocks are written as pixels into an image that is
// put on the cleared canvas, the edges then drawn under them: cards never overlap, and tens of
// thousands of fillRect calls (or one path of as many rectangles) take far longer. A block's
// part-covered edge pixels are written fainter, as a filled rectangle's are. The image is a
// band of OVERVIEW_BAND_ROWS rows across the graph's part of the view, written and put once per
// band: fresh memory is slow to touch the first time (the system hands it out page by page),
// and an image of the whole view would be megabytes of it at each first paint.
let cardPixels = null; // { image, pixels }
function overviewCards(context, view, left, top, colours, faded) {
  const width = overviewCanvas.width;
  const height = overviewCanvas.height;
  const ratio = window.devicePixelRatio || 1;
  // The graph's part of the view, in the canvas's pixels.
  const bx = Math.max(0, Math.floor(-left * ratio));
  const by = Math.max(0, Math.floor(-top * ratio));
  const bw = Math.min(width, Math.ceil((layout.width * zoom - left) * ratio)) - bx;
  const bh = Math.min(height, Math.ceil((layout.height * zoom - top) * ratio)) - by;
  if (bw <= 0 || bh <= 0) return;
  const { image, pixels } = cardImage(width);
  const stride = image.width;
  const cw = Math.max(1, NODE_W * zoom);
  // Rows of the band being written, from `from` (canvas pixels) on.
  let from = 0;
  let rows = 0;
  // Pixels are red, green, blue and alpha from the low byte up. (The first paint at a layout
  // runs much of this loop over every card before it is compiled: no more work per card than
  // needed, such as taking the shade's array apart.)
  const fill = (x, y, w, h, { rgb, alpha }) => {
    const xa = x * ratio - bx;
    const xb = Math.min((x + w) * ratio - bx, bw);
    const ya = y * ratio - from;
    const yb = Math.min((y + h) * ratio - from, rows);
    for (let row = Math.max(0, Math.floor(ya)); row < yb; row++) {
      const cover = alpha * (Math.min(row + 1, yb) - Math.max(row, ya));
      const line = row * stride;
      for (let column = Math.max(0, Math.floor(xa)); column < xb; column++) {
        const part = Math.min(column + 1, xb) - Math.max(column, xa);
        pixels[line + column] = ((Math.round(cover * part) << 24) | rgb) >>> 0;
      }
    }
  };
  for (from = by; from < by + bh; from += rows) {
    rows = Math.min(OVERVIEW_BAND_ROWS, by + bh - from);
    pixels.fill(0, 0, rows * stride);
    // The band in canvas units, widened by what a card's rounding to whole pixels and its
    // least height of a pixel may add.
    const y0 = (from / ratio + top - 2) / zoom;
    const y1 = ((from + rows) / ratio + top + 1) / zoom;
    for (const stack of layout.stacks) {
      if (stack.length === 0) continue;
      const x = stack[0].x;
      if (x > view.x + view.w || x + NODE_W < view.x) continue;
      for (let i = firstReaching(stack, y0); i < stack.length && stack[i].y <= y1; i++) {
        const pos = stack[i];
        const shades = colours.cards[pos.record.kind] || colours.cards.node;
        const dim = faded && cardState(pos.record.index) === "dimmed";
        fill(Math.floor(pos.x * zoom - left), Math.floor(pos.y * zoom - top), cw,
          Math.max(1, pos.h * zoom - 1), shades[dim ? 1 : 0]);
      }
    }
    context.putImageData(image, bx, from, 0, 0, bw, rows);
  }
}

// The band image the overview's cards are written into, as wide as its canvas.
function cardImage(width) {
  if (!cardPixels || cardPixels.image.width < width) {
    const image = new ImageData(width, OVERVIEW_BAND_ROWS);
    cardPixels = { image, pixels: new Uint32Array(image.data.buffer) };
  }
  return cardPixels;
}

// A colour as red, green and blue (0-255) and its alpha (0-255) at the given opacity, as the
// browser reads it.
function colourParts(colour, opacity) {
  const probe = document.createElement("canvas");
  probe.width = 1;
  probe.height = 1;
  const context = probe.getContext("2d", { willReadFrequently: true });
  context.fillStyle = colour;
  context.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
  return [r, g, b, a * opacity];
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
  if (!layout.hubList) layout.hubList = layout.list.filter((pos) => hubCards()[pos.index] === 1);
  for (const pos of layout.hubList) {
    if (!visible(pos)) continue;
    const [x, y] = at(pos);
    const readers = readerCount[pos.record.index];
    label(`${countText(readers)} readers`, x + NODE_W * zoom / 2 + 6, y - 10,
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
