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
const LARGE_GRAPH = 2000;
// How far beyond the visible area a large graph is drawn, in visible-area sizes (at least
// the given pixels), so that ordinary scrolling shows finished cards.
const WINDOW_MARGIN = 1;
const WINDOW_MARGIN_MIN = 400;
// ... and, drawn in a hurry (the whole window follows when the page is idle), how far beyond it.
const NEAR_MARGIN = 0.25;
const NEAR_MARGIN_MIN = 120;
// About the part of a whole window's area such a window has.
const NEAR_SHARE = ((1 + 2 * NEAR_MARGIN) / (1 + 2 * WINDOW_MARGIN)) ** 2;
// Length of one dash and gap of a highlighted edge (the stylesheet's 7 on 5).
const DASH_PERIOD = 12;
// A dashed edge of a large graph is drawn as paths of at most this height each: every tile of
// the canvas painted redoes the dashes of each path over it along that path's whole length, so
// one path thousands of pixels tall costs as much on each of its tiles as on all of them.
const DASH_BAND = 512;
// At most this many plain and this many highlighted edges of a large graph's window are drawn
// as paths of their own; past that (a model read by thousands) they are drawn as one path
// per state, where so many overlapping edges look the same anyway.
const PLAIN_EDGE_BUDGET = 800;
// A card read by at least this many others is a hub: its edges are drawn as one fan and the
// card shows the number of its readers.
const HUB_READERS = 50;
const DASHED_EDGE_BUDGET = 400;
// A canvas taller than this is drawn as a large graph's, in bands (see DASH_BAND).
const TALL_GRAPH = 8 * DASH_BAND;
// At most about this many plain edges passing through a large graph's window are drawn.
const PASSING_CURVE_BUDGET = 300;
// Highlighted dashes flow only while at most this many highlighted edges are drawn.
const FLOWING_EDGE_LIMIT = 60;
// ... and while the canvas holds at most this many elements (a card is several, and more with
// its column rows) and this many bundled curves: every frame of flowing dashes paints and
// rasters again what lies under them, and with a thousand or so elements drawn that takes most
// of the page's time, so that a click waits for it.
const FLOWING_DRAWN_LIMIT = 800;
const FLOWING_CURVE_LIMIT = 1000;
// A layer of more cards than this (a column some 40 screens tall) is wrapped into several
// columns.
const WRAP_CARDS = 600;
// Below this scale the view is painted as an overview instead of drawn as cards.
const OVERVIEW_ZOOM = 0.5;
// Up to this many edge strokes in an overview are drawn at full strength.
const OVERVIEW_STROKES = 3000;
// In the overview with columns, a linked pair whose two cards are at most this many pixels tall
// is drawn as one stroke, as its edges would all land on those few pixels.
const OVERVIEW_PAIR_PX = 4;
// An overview whose full paint takes longer than this is moved and scaled as a picture while
// the view changes, and painted in full once the view has rested this long.
const OVERVIEW_QUICK_MS = 8;
// The overview's cards are written a band of this many pixel rows at a time.
const OVERVIEW_BAND_ROWS = 64;
const OVERVIEW_REST_MS = 120;
// The strokes of a large graph's overview edges are gathered this many edges at a time, in
// slices of at most about this many milliseconds, so that no frame waits for all of them.
const OVERVIEW_STEP = 4096;
const OVERVIEW_SLICE_MS = 8;
// The strokes of the overview edges are gathered in chunks of this many.
const OVERVIEW_CHUNK = 16384;
// One step of the zoom buttons and keys.
const ZOOM_STEP = 1.6;
// A zoom among cards is drawn anew for its scale once it has rested this long (see
// scaleDrawnCards).
const ZOOM_REST_MS = 150;
// The panel lists at most this many of a model's direct upstream or downstream models.
const RELATIVES_SHOWN = 100;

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
const relatives = el("panel-relatives");
const backBanner = el("scope-back");
const backButton = el("scope-back-btn");

// What the canvas currently shows. Positions and edge geometry come from the layout model,
// never from the page, so drawing never waits for the browser's own layout.
let layout = null; // computeLayout() of the drawn canvas
let geometry = null; // edgeGeometry(layout)
let drawnLaidOut = null; // what the canvas was last laid out for (see render)
let scopeVersion = 0; // bumped whenever visibleIds changes
let drawnWindow = null; // canvas rectangle whose cards and edges are in the page
let highlight = { mode: "none" }; // what applyHighlight last decided
let edgeLayer = null;
let nodeLayer = null;
// Shared paths of a large graph's window: plain edges, highlighted edges and
// column-highlighted edges (see drawWindow).
let bundles = [];
let cardElements = new Map(); // id number -> card group
let edgeElements = new Map(); // geometry index -> path
let styledRows = []; // column labels carrying col-active or col-related
let columnLineageCache = null;
let relatedCache = null;

// Large typed arrays are kept and reused by name, zeroed: fresh memory is slow to touch the
// first time (the system hands it out page by page), and the geometry and highlighting arrays
// of a large project are tens of megabytes, rebuilt on every switch of the columns or the
// scope and on every selection. What one call returns is only good until the next call for
// the same name.
const reusedArrays = new Map();
function reused(name, Type, length) {
  let array = reusedArrays.get(name);
  if (!array || array.length < length) {
    array = new Type(length);
    reusedArrays.set(name, array);
    return array;
  }
  const view = array.subarray(0, length);
  view.fill(0);
  return view;
}

// The typed array that holds whole numbers from 0 up to `most` (from -1 when signed) in the
// fewest bytes. Per-edge and per-column lists of a large project are megabytes each, and the
// numbers in them (id, card and column name numbers) mostly fit in 16 bits.
function smallestIndexArray(most, signed = false) {
  if (signed) return most <= 0x7fff ? Int16Array : Int32Array;
  return most <= 0xffff ? Uint16Array : Int32Array;
}

// Work done ahead of need a slice at a time while the page is idle: its steps are a
// generator's. A caller that needs the result now finishes it at once, from wherever it stands.
// A finished generator still holds what its body held (the column block's bytes, megabytes),
// so a job lets go of it once done.
class Job {
  constructor(steps) {
    this.steps = steps;
    this.done = false;
    this.value = undefined;
  }

  // Runs one step; whether the job is done.
  step() {
    if (!this.done) {
      const step = this.steps.next();
      if (step.done) {
        this.done = true;
        this.value = step.value;
        this.steps = null;
      }
    }
    return this.done;
  }

  finish() {
    for (;;) if (this.step()) return this.value;
  }
}

// A job's remaining steps as steps of a larger one (the job may be finished meanwhile by a
// caller that needed it): its result.
function* stepsOf(job) {
  while (!job.step()) yield;
  return job.value;
}

// A job made of steps (a generator's) run to its end: its result.
function runToEnd(steps) {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

// Idle time a step of idle work leaves unused: a step starts only while more than this is left
// of the browser's idle period (at most 50 ms), so that an input or a frame waits for little
// more than one step.
const IDLE_LEFT_MS = 40;

// Whether a click or a key waits for the page, where the browser tells: idle work then stops
// after the step it is in rather than when its idle time runs short.
const inputPending = typeof navigator !== "undefined" && navigator.scheduling &&
  typeof navigator.scheduling.isInputPending === "function"
  ? () => navigator.scheduling.isInputPending()
  : () => false;

// Runs steps (a generator) while the page is idle, until the deadline's time runs short or an
// input waits (to the end without a deadline): whether they are done.
function runWhileIdle(steps, deadline) {
  for (;;) {
    if (steps.next().done) return true;
    if (deadline && (deadline.timeRemaining() < IDLE_LEFT_MS || inputPending())) return false;
  }
}

// Runs steps in this idle time (deadline: its deadline) and in the next ones, until they are
// done or going() turns false.
function runAtIdle(steps, deadline, going = () => true) {
  const next = (left) => {
    if (going() && !runWhileIdle(steps, left)) whenIdle(next);
  };
  next(deadline);
}

function svgEl(tag, attrs) {
  const node = document.createElementNS(SVG_NS, tag);
  if (attrs) {
    for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, String(value));
  }
  return node;
}

// A count with its thousands set apart by commas, as in "1,500 readers". Not the browser's
// number formatting: it loads its locale data the first time it is used, tens of milliseconds of
// whatever frame first shows a count.
function countText(count) {
  return String(count).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

function htmlEl(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Cuts by characters (code points), never inside a surrogate pair.
function chars(text) {
  return Array.from(text);
}
