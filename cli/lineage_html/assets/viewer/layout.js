function kindTerm(record) {
  if (record.kind === "origin") return data.origin_term;
  if (record.kind === "seed") return "seed";
  return data.node_term;
}

function nodeHeight(record, withColumns = showColumns) {
  if (!withColumns || record.columnCount === 0) return HEADER_H;
  return HEADER_H + record.columnCount * COL_ROW_H + 8;
}

// Height of one column of a wrapped layer whose cards and the gaps below them add up to the
// given height. A layer of up to WRAP_CARDS cards is one column; a larger one (the readers of a
// hub, the bulk of a generated project) is wrapped into several columns side by side, a block
// about as wide as it is tall, since one column of ten thousand cards is hundreds of thousands
// of pixels tall and nothing can be seen next to it. The columns are filled by the cards' real
// heights (with columns shown they differ from card to card), so that they end about level.
function wrapHeight(total) {
  const unit = HEADER_H + ROW_GAP;
  return Math.max(WRAP_CARDS * unit, Math.ceil(Math.sqrt(total * LAYER_SPACING) / unit) * unit);
}

// Cards in vertical columns by layer, stacked in data order; a wrapped layer fills its columns
// one after the other, top to bottom. Every column of cards (a track) is LAYER_SPACING wide, and
// a layer starts where the tracks of the layers before it end, so an unwrapped layer is at
// MARGIN + layer × LAYER_SPACING as long as no earlier layer was wrapped, and a scoped view keeps
// its empty layers. Each position also gets its number in drawing order, which indexes the
// per-card arrays of the highlighting.
function computeLayout(withColumns = showColumns) {
  return runToEnd(computeLayoutSteps(withColumns));
}

// Records between pauses of a layout made a slice at a time (see readColumns).
const LAYOUT_SLICE = 8192;

// The steps of computeLayout, pausing every LAYOUT_SLICE records; the scope is the ids shown
// (all when null), the current one unless given.
function* computeLayoutSteps(withColumns, scope = visibleIds) {
  const shown = [];
  const counts = [];
  const totals = []; // per layer: the heights of its cards and the gaps below them
  for (const record of data.nodes) {
    const n = record.index;
    if (n % LAYOUT_SLICE === LAYOUT_SLICE - 1) yield;
    // A later record of an id already shown, or one out of scope.
    if (idNumberAt[n] !== n || (scope && scope[n] !== 1)) continue;
    shown.push(record);
    while (counts.length <= record.layer) {
      counts.push(0);
      totals.push(0);
    }
    counts[record.layer] += 1;
    totals[record.layer] += nodeHeight(record, withColumns) + ROW_GAP;
  }
  // The column of its layer each card goes to: a new one when the card would reach past the
  // layer's column height.
  const limit = counts.map(
    (count, layer) => (count > WRAP_CARDS ? wrapHeight(totals[layer]) : Infinity));
  const columnsOf = counts.map(() => 1);
  const filled = counts.map(() => 0);
  const columnOf = new Int32Array(shown.length);
  for (let i = 0; i < shown.length; i++) {
    if (i % LAYOUT_SLICE === LAYOUT_SLICE - 1) yield;
    const record = shown[i];
    const layer = record.layer;
    const step = nodeHeight(record, withColumns) + ROW_GAP;
    if (filled[layer] > 0 && filled[layer] + step > limit[layer]) {
      columnsOf[layer] += 1;
      filled[layer] = 0;
    }
    filled[layer] += step;
    columnOf[i] = columnsOf[layer] - 1;
  }
  const firstTrack = [];
  const wrapped = [];
  let tracks = 0;
  // A wrapped layer has an empty track on either side, so that it reads as one block.
  let gapBefore = false;
  counts.forEach((count, layer) => {
    const columns = columnsOf[layer];
    const wrap = columns > 1;
    if (wrap && !gapBefore) {
      wrapped.push(1);
      tracks += 1;
    }
    firstTrack[layer] = tracks;
    for (let c = 0; c < columns; c++) wrapped.push(wrap ? 1 : 0);
    tracks += columns;
    if (wrap) {
      wrapped.push(1);
      tracks += 1;
    }
    gapBefore = wrap;
  });
  const posOf = new Int32Array(idCount).fill(-1);
  const list = [];
  const stacks = Array.from({ length: tracks }, () => []); // track -> its cards, top to bottom
  // Whole pixels, so that no card's place holds a boxed number.
  const nextY = new Int32Array(tracks).fill(MARGIN);
  // Per track, how many of the tracks before it are not part of a wrapped layer.
  const plainBefore = new Int32Array(tracks + 1);
  for (let t = 0; t < tracks; t++) plainBefore[t + 1] = plainBefore[t] + (wrapped[t] === 0 ? 1 : 0);
  let width = 0;
  let bottom = 0;
  for (let i = 0; i < shown.length; i++) {
    if (i % LAYOUT_SLICE === LAYOUT_SLICE - 1) yield;
    const record = shown[i];
    const track = firstTrack[record.layer] + columnOf[i];
    const x = MARGIN + track * LAYER_SPACING;
    const y = nextY[track];
    const h = nodeHeight(record, withColumns);
    const pos = { record, x, y, h, track, index: list.length };
    posOf[record.index] = list.length;
    list.push(pos);
    stacks[track].push(pos);
    nextY[track] = y + h + ROW_GAP;
    width = Math.max(width, x + NODE_W);
    bottom = Math.max(bottom, y + h);
  }
  // The tallest card of each track, and of each run of 2^k tracks (see tallestBetween).
  const tallest = [new Float64Array(tracks)];
  for (const pos of list) tallest[0][pos.track] = Math.max(tallest[0][pos.track], pos.h);
  for (let k = 1; 1 << k <= tracks; k++) {
    const below = tallest[k - 1];
    const level = new Float64Array(tracks - (1 << k) + 1);
    for (let t = 0; t < level.length; t++) level[t] = Math.max(below[t], below[t + (1 << (k - 1))]);
    tallest.push(level);
  }
  // The same per position as flat arrays, for the loops over every edge.
  const cardTop = new Int32Array(list.length);
  const cardHeight = new Int32Array(list.length);
  const cardTrack = new Int32Array(list.length);
  const cardRecord = new Int32Array(list.length);
  for (const pos of list) {
    cardTop[pos.index] = pos.y;
    cardHeight[pos.index] = pos.h;
    cardTrack[pos.index] = pos.track;
    cardRecord[pos.index] = pos.record.index;
  }
  return {
    posOf,
    list,
    cardTop,
    cardHeight,
    cardTrack,
    cardRecord,
    stacks,
    wrapped: Uint8Array.from(wrapped),
    plainBefore,
    tallest,
    hubs: null, // see hubCards
    width: width + MARGIN,
    height: bottom + ROW_GAP + MARGIN,
  };
}

// The first card of a track (its cards top to bottom) whose bottom is at or below a height.
function firstReaching(stack, y) {
  let lo = 0;
  let hi = stack.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (stack[mid].y + stack[mid].h < y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Height of the tallest card in tracks a to b.
function tallestBetween(a, b) {
  const k = 31 - Math.clz32(b - a + 1);
  const level = layout.tallest[k];
  return Math.max(level[a], level[b - (1 << k) + 1]);
}

// The laid-out card of an id, or undefined.
function positionOf(id) {
  const n = idNumber(id);
  const i = n < 0 ? -1 : layout.posOf[n];
  return i < 0 ? undefined : layout.list[i];
}

// Top of a column row inside its card.
function columnRowY(pos, index) {
  return pos.y + HEADER_H + 4 + index * COL_ROW_H;
}

// The rows of their cards that both ends of every real edge attach to (the first column of
// that name, by its index in the column block's names; -1 for the header), as row + 1 of the
// upstream end plus (row + 1) << anchorShift of the downstream one (8, in 16 bits, while no
// card has 255 columns; else 16). They do not depend on the layout, so they are worked out
// once per set of edges (ahead of need, when the page is idle). Card by card, each of its
// column names is looked up once, not once per edge, since a card with many columns can have
// thousands of column-level edges.
function anchorRows(set) {
  if (!set.anchorRows) anchorRowsWork(set).finish();
  return set.anchorRows;
}

// The working out of a set's anchor rows (one set at a time, as they share an array).
let anchorRowsJob = null;
function anchorRowsWork(set) {
  if (anchorRowsJob === null || anchorRowsJob.set !== set) {
    if (anchorRowsJob !== null) anchorRowsJob.job.finish();
    anchorRowsJob = { set, job: new Job(anchorRowsSteps(set)) };
  }
  return anchorRowsJob.job;
}

// The steps of anchorRows, pausing between cards every EDGE_SLICE edge ends or so.
function* anchorRowsSteps(set) {
  if (set.anchorRows) return;
  let most = 0;
  for (const count of graphBlock.column_counts) most = Math.max(most, count);
  const shift = most < 0xff ? 8 : 16;
  const rows = new (shift === 8 ? Uint16Array : Int32Array)(set.count);
  const rowOfName = reused("rowOfName", Int32Array, columnBlock.names.length);
  rowOfName.fill(-1);
  const flat = columnBlock.columns;
  const ends = [[set.outOf, set.upColumn, 1], [set.into, set.downColumn, 1 << shift]];
  let since = 0;
  for (const [{ start, list }, names, unit] of ends) {
    for (let record = 0; record + 1 < start.length; record++) {
      if (start[record] === start[record + 1]) continue;
      if (since >= EDGE_SLICE) {
        since = 0;
        yield;
      }
      since += start[record + 1] - start[record];
      // Ids with no record of their own have no columns.
      const hasColumns = record + 1 < columnStarts.length;
      const first = hasColumns ? columnStarts[record] : 0;
      const end = hasColumns ? columnStarts[record + 1] : 0;
      // Last to first, so that a name given twice keeps its first row.
      for (let k = end - 1; k >= first; k--) rowOfName[flat[3 * k]] = k - first;
      for (let k = start[record]; k < start[record + 1]; k++) {
        const e = list[k];
        if (names[e] >= 0) rows[e] += (rowOfName[names[e]] + 1) * unit;
      }
      for (let k = first; k < end; k++) rowOfName[flat[3 * k]] = -1;
    }
  }
  set.anchorShift = shift;
  set.anchorRows = rows;
}

// The row of an edge's upstream and downstream end from its anchorRows entry, -1 for a header.
function upstreamRow(set, entry) {
  return (entry & ((1 << set.anchorShift) - 1)) - 1;
}

function downstreamRow(set, entry) {
  return (entry >>> set.anchorShift) - 1;
}

// Height of an edge end at a card's row, from the card's top.
function anchorY(top, row) {
  return row >= 0 ? top + HEADER_H + 4 + row * COL_ROW_H + COL_ROW_H / 2 : top + HEADER_H / 2;
}

function edgePath(p) {
  const dx = Math.max(40, (p.x2 - p.x1) / 2);
  return `M ${p.x1} ${p.y1} C ${p.x1 + dx} ${p.y1}, ${p.x2 - dx} ${p.y2}, ${p.x2} ${p.y2}`;
}

// A height at which an edge can cross a layer's column of cards without touching one: the
// wanted height itself when it lies clear of every card, otherwise the middle of the nearer
// gap above or below the card in the way, moved to one of a few lanes so that edges from
// different cards through one gap stay apart.
function clearHeight(layout, track, wanted, lane) {
  const stack = layout.stacks[track];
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

// Whether an edge between these cards is routed around cards: unless it joins a layer to one
// of the next columns with no column of cards between them. The columns of a wrapped layer do
// not count: an edge runs straight under their cards, as routing thousands of edges through
// dozens of columns would cost more than the whole drawing.
function isRouted(fromTrack, toTrack) {
  const plain = layout.plainBefore;
  return toTrack <= fromTrack || plain[toTrack] > plain[fromTrack + 1];
}

// The box of the last traced route: x0, y0, x1, y1.
const routeBounds = new Float64Array(4);

function tracePiece(out, x0, y0, x1, y1, x2, y2, x3, y3) {
  if (out) out.push([x0, y0, x1, y1, x2, y2, x3, y3]);
  const b = routeBounds;
  b[0] = Math.min(b[0], x0, x1, x2, x3);
  b[1] = Math.min(b[1], y0, y1, y2, y3);
  b[2] = Math.max(b[2], x0, x1, x2, x3);
  b[3] = Math.max(b[3], y0, y1, y2, y3);
}

// A piece from (x, y) to (xb, yb); returns the heading after it. A piece that stays at one x is
// a turn: out and back on the side the edge is heading to.
function traceMove(out, x, y, xb, yb, heading) {
  if (xb === x) {
    const r = heading * 32;
    tracePiece(out, x, y, x + r, y, x + r, yb, x, yb);
    return -heading;
  }
  const dx = (xb - x) / 2;
  tracePiece(out, x, y, x + dx, y, xb - dx, yb, xb, yb);
  return heading;
}

// The pieces of a routed edge: it crosses the columns of cards in between (or, running
// backwards, its own and the target's columns) through the gaps between cards, and changes
// height only in the free space between columns. Every piece is a cubic whose height runs from
// its start to its end as 3t² − 2t³ (see curveParameterAt). The pieces go to out (when not
// null) and their box to routeBounds.
function traceRoute(from, to, x1, y1, x2, y2, out) {
  routeBounds[0] = routeBounds[2] = x1;
  routeBounds[1] = routeBounds[3] = y1;
  const forward = to.track > from.track;
  const step = forward ? 1 : -1;
  const first = forward ? from.track + 1 : from.track;
  const last = forward ? to.track - 1 : to.track;
  const { wrapped, plainBefore } = layout;
  const crossed = forward ? plainBefore[to.track] - plainBefore[from.track + 1]
    : plainBefore[from.track + 1] - plainBefore[to.track];
  const lane = ((from.index % 5) - 2) * 3;
  let x = x1;
  let y = y1;
  let heading = 1;
  let i = 0;
  for (let t = first; forward ? t <= last : t >= last; t += step) {
    if (wrapped[t] !== 0) continue;
    i += 1;
    const gy = clearHeight(layout, t, y1 + (y2 - y1) * i / (crossed + 1), lane);
    const left = MARGIN + t * LAYER_SPACING;
    const right = left + NODE_W;
    const enter = forward ? left : right;
    const leave = forward ? right : left;
    heading = traceMove(out, x, y, enter, gy, heading);
    tracePiece(out, enter, gy, (2 * enter + leave) / 3, gy, (enter + 2 * leave) / 3, gy, leave, gy);
    x = leave;
    y = gy;
  }
  traceMove(out, x, y, x2, y2, heading);
}

// Narrows a routed edge's box to its route's own.
function traceBox(g) {
  const c = geometry.coords;
  traceRoute(layout.list[geometry.up[g]], layout.list[geometry.down[g]], c[4 * g], c[4 * g + 1],
    c[4 * g + 2], c[4 * g + 3], null);
  const traced = geometry.tracedBoxes;
  if (traced.used + 4 > traced.boxes.length) {
    const grown = new Float32Array(traced.boxes.length * 2);
    grown.set(traced.boxes);
    traced.boxes = grown;
  }
  // Rounded outwards, as the boxes are 32-bit floats.
  const b = traced.boxes;
  const at = traced.used;
  b[at] = Math.floor(routeBounds[0]);
  b[at + 1] = Math.floor(routeBounds[1]);
  b[at + 2] = Math.ceil(routeBounds[2]);
  b[at + 3] = Math.ceil(routeBounds[3]);
  traced.at.set(g, at);
  traced.used += 4;
  geometry.exact[g] = 1;
}

// How far a routed edge between two tracks can stray from the box of its ends: the height of
// the tallest card of the tracks it spans and a gap and its lane up or down.
function routeSlack(a, b) {
  return tallestBetween(Math.min(a, b), Math.max(a, b)) + ROW_GAP + 12;
}

// The box an edge's drawing keeps within, into out: the box of its route once traced,
// otherwise the box of its ends, for a routed edge widened by as much as a route can stray
// (routeSlack up or down, a turn's 32 pixels sideways).
function edgeBox(g, out) {
  if (geometry.exact[g] === 1) {
    const { boxes, at } = geometry.tracedBoxes;
    const k = at.get(g);
    out[0] = boxes[k];
    out[1] = boxes[k + 1];
    out[2] = boxes[k + 2];
    out[3] = boxes[k + 3];
    return out;
  }
  const c = geometry.coords;
  const x1 = c[4 * g];
  const y1 = c[4 * g + 1];
  const x2 = c[4 * g + 2];
  const y2 = c[4 * g + 3];
  let wide = 0;
  let tall = 0;
  if (geometry.routed[g] === 1) {
    wide = 32;
    tall = routeSlack(layout.cardTrack[geometry.up[g]], layout.cardTrack[geometry.down[g]]);
  }
  out[0] = Math.min(x1, x2) - wide;
  out[1] = Math.min(y1, y2) - tall;
  out[2] = Math.max(x1, x2) + wide;
  out[3] = Math.max(y1, y2) + tall;
  return out;
}

// Whether an edge's box lies outside a rectangle.
const outsideBox = new Float64Array(4);
function edgeOutside(g, x0, y0, x1, y1) {
  const b = edgeBox(g, outsideBox);
  return b[0] > x1 || b[2] < x0 || b[1] > y1 || b[3] < y0;
}

// The pieces of a drawable edge of the geometry, traced the first time they are drawn; null
// for an edge that is one curve.
function routeOf(g) {
  if (geometry.routed[g] === 0) return null;
  let pieces = geometry.route.get(g);
  if (pieces === undefined) {
    const c = geometry.coords;
    pieces = [];
    traceRoute(layout.list[geometry.up[g]], layout.list[geometry.down[g]], c[4 * g],
      c[4 * g + 1], c[4 * g + 2], c[4 * g + 3], pieces);
    geometry.route.set(g, pieces);
  }
  return pieces;
}

// The first value given for each pair of whole numbers, in a table of a size fixed up front
// (at most `size` pairs): hundreds of thousands of keys beyond small integers are much slower
// in a Map.
class FirstOfPairs {
  // Its arrays are reused by name.
  constructor(size, name) {
    const capacity = FirstOfPairs.capacity(size);
    this.mask = capacity - 1;
    this.name = name;
    this.keys = reused(`${name} keys`, Int32Array, 2 * capacity);
    this.values = reused(`${name} values`, Int32Array, capacity).fill(-1);
  }

  // Lets go of its arrays.
  release() {
    reusedArrays.delete(`${this.name} keys`);
    reusedArrays.delete(`${this.name} values`);
    this.keys = null;
    this.values = null;
  }

  static capacity(size) {
    let capacity = 16;
    while (capacity < size * 1.5) capacity *= 2;
    return capacity;
  }

  // The value first given with the pair a, b; the pair gets this value if it is new.
  first(a, b, value) {
    const { keys, values, mask } = this;
    let slot = (Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca6b)) >>> 0;
    slot = (slot ^ (slot >>> 15)) & mask;
    for (;;) {
      if (values[slot] < 0) {
        keys[2 * slot] = a;
        keys[2 * slot + 1] = b;
        values[slot] = value;
        return value;
      }
      if (keys[2 * slot] === a && keys[2 * slot + 1] === b) return values[slot];
      slot = (slot + 1) & mask;
    }
  }
}

// Card numbers (indexes into a layout's list), in the smallest arrays that hold them.
const CardNumbers = smallestIndexArray(data.nodes.length - 1);

// Makes (or zeroes) the arrays the geometry of the real edges will use, ahead of need, a slice
// at a time while the page is idle (RESERVE_SLICE entries): fresh memory is slow to touch the
// first time (the system hands it out page by page, a few milliseconds a megabyte), and the
// geometry of half a million edges takes tens of megabytes, the most of what switching the
// columns on would cost.
const RESERVE_SLICE = 1 << 17;
function* geometryReservationSteps(set, name) {
  const n = set.count;
  const pairs = linkEdges.count;
  const rows = anchorRows(set);
  let shared = 0;
  for (let e = 0; e < n; e++) {
    if (upstreamRow(set, rows[e]) < 0 || downstreamRow(set, rows[e]) < 0) shared++;
  }
  const capacity = FirstOfPairs.capacity(shared);
  const arrays = [
    ["geometryOf", Int32Array, n], ["up", CardNumbers, n], ["down", CardNumbers, n],
    ["routed", Uint8Array, n], ["coords", Float32Array, 4 * n], ["exact", Uint8Array, n],
    ["pairStart", Int32Array, pairs + 1],
    ["pairList", Int32Array, n], ["pairBox", Float32Array, 4 * pairs],
    ["pairOrder", Int32Array, pairs], ["pairEnds", CardNumbers, 2 * pairs],
    ["curves keys", Int32Array, 2 * capacity], ["curves values", Int32Array, capacity],
  ];
  for (const [array, Type, length] of arrays) {
    yield;
    // Filled, as a new array is not yet in memory; half a megabyte or so at a time.
    const reserved = reused(`${name} ${array}`, Type, length);
    for (let at = 0; at < length; at += RESERVE_SLICE) {
      reserved.fill(0, at, at + RESERVE_SLICE);
      yield;
    }
  }
}

// Both ends of every drawable edge of a set (both cards laid out), in edge order, as flat arrays
// (cheap to scan on every scroll), with whether it is routed around cards (its pieces and their
// box are traced when first needed; see edgeBox). The set is the stand-in links while the cards
// show no columns, the real edges while they do; the arrays of each are kept apart by name, as
// both geometries are kept (see render). Among the real edges, those that draw exactly the same
// curve (the same two card anchors) share a curve number, the geometry index of the first of
// them (see curveOf), and the edges of each linked pair are listed together with the box they
// all keep within, so that a window finds its edges pair by pair (see windowEdges).
function edgeGeometry(layout, set, name) {
  return runToEnd(edgeGeometrySteps(layout, set, name));
}

// Edges between pauses of a geometry made a slice at a time (see readColumns): a few
// milliseconds' work.
const GEOMETRY_SLICE = 32768;

// The steps of edgeGeometry, pausing every GEOMETRY_SLICE edges; the routing reads the layout
// in place, so that must be the given one at every step.
function* edgeGeometrySteps(layout, set, name) {
  const { posOf, list } = layout;
  const n = set.count;
  const mine = (array) => `${name} ${array}`;
  const geometryOf = reused(mine("geometryOf"), Int32Array, n);
  let count = 0;
  for (let e = 0; e < n; e++) {
    geometryOf[e] = posOf[set.up[e]] >= 0 && posOf[set.down[e]] >= 0 ? count++ : -1;
  }
  yield;
  // With every edge drawable both numberings are the same.
  const dataIndex = count === n ? geometryOf : reused(mine("dataIndex"), Int32Array, count);
  const up = reused(mine("up"), CardNumbers, count);
  const down = reused(mine("down"), CardNumbers, count);
  // The curve of each real edge (see curveOf), made once one shares a curve: most join two rows
  // and have their own, and the links are distinct pairs.
  const real = set !== linkEdges;
  let curve = null;
  const routed = reused(mine("routed"), Uint8Array, count);
  const coords = reused(mine("coords"), Float32Array, count * 4);
  const { cardTop, cardTrack } = layout;
  // Several real edges attach to the same rows or headers.
  const rows = real ? anchorRows(set) : null;
  let slots = 1;
  let shared = 0;
  if (real) {
    const columnCounts = graphBlock.column_counts;
    for (const n of layout.cardRecord) slots = Math.max(slots, columnCounts[n] + 1);
    for (let e = 0; e < n; e++) {
      const atHeader = upstreamRow(set, rows[e]) < 0 || downstreamRow(set, rows[e]) < 0;
      if (geometryOf[e] >= 0 && atHeader) shared++;
    }
  }
  yield;
  const firstOf = real ? new FirstOfPairs(shared, mine("curves")) : null;
  for (let e = 0; e < n; e++) {
    if (e % GEOMETRY_SLICE === GEOMETRY_SLICE - 1) yield;
    const g = geometryOf[e];
    if (g < 0) continue;
    const from = posOf[set.up[e]];
    const to = posOf[set.down[e]];
    const fromRow = rows === null ? -1 : upstreamRow(set, rows[e]);
    const toRow = rows === null ? -1 : downstreamRow(set, rows[e]);
    dataIndex[g] = e;
    up[g] = from;
    down[g] = to;
    coords[4 * g] = MARGIN + cardTrack[from] * LAYER_SPACING + NODE_W;
    coords[4 * g + 1] = anchorY(cardTop[from], fromRow);
    coords[4 * g + 2] = MARGIN + cardTrack[to] * LAYER_SPACING;
    coords[4 * g + 3] = anchorY(cardTop[to], toRow);
    if (isRouted(cardTrack[from], cardTrack[to])) routed[g] = 1;
    if (real && (fromRow < 0 || toRow < 0)) {
      // Edges between two rows are all different (the column-level edges are distinct and a
      // name has one row); edges between two headers share a curve by their two cards, the
      // others by their cards and anchors. Edge order keeps the first of each as the curve.
      const first = firstOf.first(from,
        fromRow < 0 && toRow < 0 ? -1 - to : (to * slots + fromRow + 1) * slots + toRow + 1, g);
      if (first !== g && curve === null) {
        curve = reused(mine("curve"), Int32Array, count);
        for (let k = 0; k < count; k++) curve[k] = k;
      }
      if (curve !== null) curve[g] = first;
    }
  }
  // The table of curves is only needed while they are found: its megabytes go (a new layout
  // with columns makes it again).
  if (real) firstOf.release();
  const pairs = real ? yield* edgesByPair(layout, set, dataIndex, up, down, routed, mine) : null;
  return {
    edges: set, count, dataIndex, up, down, curve, routed, coords,
    exact: reused(mine("exact"), Uint8Array, count), // whether the route's own box is known
    // The boxes of the traced routes, four numbers each from at.get(g): only routes near the
    // windows drawn are traced, a few of the hundreds of thousands of edges.
    tracedBoxes: { boxes: new Float32Array(4096), used: 0, at: new Map() },
    // The traced routes by geometry index: an array of half a million slots would take megabytes.
    route: new Map(),
    pairs,
  };
}

// The drawable real edges listed by their linked pair: pair p's are list[start[p]] to
// list[start[p + 1]] in edge order, and all keep within a box (x0, y0, x1, y1): between the two
// cards' whole heights, widened for a routed pair as in edgeBox. The boxes are kept in the order
// of the pairs' index (see pairIndexSteps). Steps of edgeGeometrySteps.
function* edgesByPair(layout, set, dataIndex, up, down, routed, mine) {
  const count = up.length;
  const pairs = linkEdges.count;
  const start = reused(mine("pairStart"), Int32Array, pairs + 1);
  const link = set.link;
  for (let g = 0; g < count; g++) start[link[dataIndex[g]] + 1] += 1;
  for (let p = 0; p < pairs; p++) start[p + 1] += start[p];
  const next = start.slice(0, pairs);
  const list = reused(mine("pairList"), Int32Array, count);
  for (let g = 0; g < count; g++) list[next[link[dataIndex[g]]]++] = g;
  yield;
  const box = reused(mine("pairBox"), Float32Array, 4 * pairs);
  const { cardTop, cardHeight, cardTrack } = layout;
  for (let p = 0; p < pairs; p++) {
    if (p % GEOMETRY_SLICE === GEOMETRY_SLICE - 1) yield;
    if (start[p] === start[p + 1]) continue;
    const g = list[start[p]];
    const a = cardTrack[up[g]];
    const b = cardTrack[down[g]];
    const wide = routed[g] === 1 ? 32 : 0;
    const tall = routed[g] === 1 ? routeSlack(a, b) : 0;
    const x1 = MARGIN + a * LAYER_SPACING + NODE_W;
    const x2 = MARGIN + b * LAYER_SPACING;
    const top = Math.min(cardTop[up[g]], cardTop[down[g]]);
    const bottom = Math.max(cardTop[up[g]] + cardHeight[up[g]],
      cardTop[down[g]] + cardHeight[down[g]]);
    box[4 * p] = Math.floor(Math.min(x1, x2) - wide);
    box[4 * p + 1] = Math.floor(top - tall);
    box[4 * p + 2] = Math.ceil(Math.max(x1, x2) + wide);
    box[4 * p + 3] = Math.ceil(bottom + tall);
  }
  const index = yield* pairIndexSteps(start, list, up, down, box, mine);
  return { start, list, box, index };
}

// The linked pairs by their boxes, so that a window finds those whose box meets it in about the
// time it takes to look at them: a window meets thousands of the tens of thousands of pairs, and
// each scroll that draws a new window asks. The pairs (those with drawable edges) are grouped by
// the sizes of their boxes, width and height each rounded up to PAIR_BOX_BASE times a power of
// two; within a group they are kept in runs by the height of their box's top (a run spans half
// the group's height, at least PAIR_BOX_BASE), each run ordered by its boxes' left sides.
// A window looks at the runs whose tops can reach down to it, and in each at the boxes whose
// left side lies between the group's widest box left of the window and its right side: most of
// what it looks at meets it. The pairs in this order are read one after another: place k is
// pair order[k], its box box[4k..4k+3] (the boxes are moved there) and its cards ends[2k] and
// ends[2k + 1]. The runs start at runStart; per group (groups lists those with pairs), its first
// run (runOf), the number of runs, the run height, the widest and the tallest box; top is the
// highest top of all.
const PAIR_BOX_BASE = 512;
const PAIR_BOX_LEVELS = 16;

function pairBoxLevel(size) {
  let level = 0;
  while (level < PAIR_BOX_LEVELS - 1 && size > PAIR_BOX_BASE * 2 ** level) level++;
  return level;
}

function* pairIndexSteps(start, list, up, down, box, mine) {
  const pairs = start.length - 1;
  const groupCount = PAIR_BOX_LEVELS * PAIR_BOX_LEVELS;
  const groupOf = new Uint8Array(pairs);
  const inGroup = new Int32Array(groupCount);
  const widest = new Float64Array(groupCount);
  const tallest = new Float64Array(groupCount);
  let top = Infinity;
  let lowestTop = -Infinity;
  let left = Infinity;
  for (let p = 0; p < pairs; p++) {
    if (start[p] === start[p + 1]) continue;
    const w = box[4 * p + 2] - box[4 * p];
    const h = box[4 * p + 3] - box[4 * p + 1];
    const g = pairBoxLevel(w) * PAIR_BOX_LEVELS + pairBoxLevel(h);
    groupOf[p] = g;
    inGroup[g] += 1;
    widest[g] = Math.max(widest[g], w);
    tallest[g] = Math.max(tallest[g], h);
    top = Math.min(top, box[4 * p + 1]);
    lowestTop = Math.max(lowestTop, box[4 * p + 1]);
    left = Math.min(left, box[4 * p]);
  }
  yield;
  const groups = [];
  const runOf = new Int32Array(groupCount);
  const runs = new Int32Array(groupCount);
  const runHeight = new Float64Array(groupCount);
  let runCount = 0;
  for (let g = 0; g < groupCount; g++) {
    if (inGroup[g] === 0) continue;
    groups.push(g);
    runHeight[g] = Math.max(PAIR_BOX_BASE, PAIR_BOX_BASE * 2 ** (g % PAIR_BOX_LEVELS) / 2);
    runOf[g] = runCount;
    runs[g] = Math.floor((lowestTop - top) / runHeight[g]) + 1;
    runCount += runs[g];
  }
  const runStart = reused(mine("pairRunStart"), Int32Array, runCount + 1);
  const runOfPair = (p) => {
    const g = groupOf[p];
    return runOf[g] + Math.floor((box[4 * p + 1] - top) / runHeight[g]);
  };
  for (let p = 0; p < pairs; p++) {
    if (start[p] !== start[p + 1]) runStart[runOfPair(p) + 1] += 1;
  }
  for (let r = 0; r < runCount; r++) runStart[r + 1] += runStart[r];
  const placed = runStart[runCount];
  // The pairs with no drawable edge go last, in no run.
  const order = reused(mine("pairOrder"), Int32Array, pairs);
  const next = runStart.slice(0, runCount);
  let unplaced = placed;
  for (let p = 0; p < pairs; p++) {
    if (start[p] !== start[p + 1]) order[next[runOfPair(p)]++] = p;
    else order[unplaced++] = p;
  }
  yield;
  // Each run by its boxes' left sides, then pair number: sorted as whole numbers (the sides
  // are whole), the pair below the side.
  const keys = new Float64Array(placed);
  for (let k = 0; k < placed; k++) {
    const p = order[k];
    keys[k] = (box[4 * p] - left) * pairs + p;
  }
  for (let r = 0; r < runCount; r++) {
    if (runStart[r + 1] - runStart[r] > 1) keys.subarray(runStart[r], runStart[r + 1]).sort();
  }
  for (let k = 0; k < placed; k++) order[k] = keys[k] % pairs;
  yield;
  const ends = reused(mine("pairEnds"), CardNumbers, 2 * placed);
  for (let k = 0; k < placed; k++) {
    const e = list[start[order[k]]];
    ends[2 * k] = up[e];
    ends[2 * k + 1] = down[e];
  }
  // The boxes moved to their places, a cycle of the order at a time.
  const moved = new Uint8Array(pairs);
  for (let k = 0; k < pairs; k++) {
    if (moved[k] === 1) continue;
    const x0 = box[4 * k];
    const y0 = box[4 * k + 1];
    const x1 = box[4 * k + 2];
    const y1 = box[4 * k + 3];
    let at = k;
    for (;;) {
      moved[at] = 1;
      const from = order[at];
      if (from === k) {
        box[4 * at] = x0;
        box[4 * at + 1] = y0;
        box[4 * at + 2] = x1;
        box[4 * at + 3] = y1;
        break;
      }
      box[4 * at] = box[4 * from];
      box[4 * at + 1] = box[4 * from + 1];
      box[4 * at + 2] = box[4 * from + 2];
      box[4 * at + 3] = box[4 * from + 3];
      at = from;
    }
  }
  return {
    order, ends, runStart, groups: Int32Array.from(groups), runOf, runs, runHeight, widest,
    tallest, top: top === Infinity ? 0 : top,
  };
}

// The geometry index of the first edge that draws the same curve as edge g.
function curveOf(g) {
  return geometry.curve === null ? g : geometry.curve[g];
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

// Parameters at which a piece is between two sides, or null when it stays out of them. Pieces
// run one way across (their control points in order), but for the turns and short curves,
// a few dozen pixels wide, which are kept whole when they reach in.
function pieceSpanAcross(q, left, right) {
  const x0 = q[0];
  const x3 = q[6];
  const low = Math.min(x0, q[2], q[4], x3);
  const high = Math.max(x0, q[2], q[4], x3);
  if (high < left || low > right) return null;
  if (low >= left && high <= right) return [0, 1];
  const rising = x0 <= q[2] && q[2] <= q[4] && q[4] <= x3;
  if (!rising && !(x0 >= q[2] && q[2] >= q[4] && q[4] >= x3)) return [0, 1];
  // x runs one way along the piece: the parameter at a side by halving.
  const at = (x) => {
    if (rising ? x <= x0 : x >= x0) return 0;
    if (rising ? x >= x3 : x <= x3) return 1;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 30; i++) {
      const t = (lo + hi) / 2;
      const u = 1 - t;
      const xt = u * u * u * x0 + 3 * u * u * t * q[2] + 3 * u * t * t * q[4] + t * t * t * x3;
      if (rising ? xt < x : xt > x) lo = t;
      else hi = t;
    }
    return (lo + hi) / 2;
  };
  const ta = at(left);
  const tb = at(right);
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

// Length of the cubic p between two parameters (Gauss-Legendre of five points: exact enough
// over a small part of one of these smooth curves).
function gaussLength(p, a, b) {
  const m = (a + b) / 2;
  const h = (b - a) / 2;
  const k = 0.5384693101056831;
  const l = 0.9061798459386640;
  return h * (0.5688888888888889 * curveSpeed(p, m) +
    0.4786286704993665 * (curveSpeed(p, m - h * k) + curveSpeed(p, m + h * k)) +
    0.2369268850561891 * (curveSpeed(p, m - h * l) + curveSpeed(p, m + h * l)));
}

// A dashed edge's pieces measured along their length, to place its dashes: for each piece the
// length from its start to each of ARC_STEPS equal steps of its parameter. Measured once for
// all the bands of an edge (see dashedBands): each band needs the length before it, and
// measuring that anew for every band of every edge took a good part of a selection's time.
const ARC_STEPS = 16;
function arcLengths(pieces) {
  return pieces.map((p) => {
    const sums = new Float64Array(ARC_STEPS + 1);
    for (let k = 0; k < ARC_STEPS; k++) {
      sums[k + 1] = sums[k] + gaussLength(p, k / ARC_STEPS, (k + 1) / ARC_STEPS);
    }
    return sums;
  });
}

// Length of the piece p (sums: its arcLengths) from its start to the parameter t.
function lengthAt(p, sums, t) {
  const k = Math.min(Math.floor(t * ARC_STEPS), ARC_STEPS - 1);
  return sums[k] + gaussLength(p, k / ARC_STEPS, t);
}

// The parameter at which the piece p (sums: its arcLengths) is the given length from its start:
// Newton steps from where its step holding that length would put it, were it straight.
function parameterAtLength(p, sums, length) {
  let k = 0;
  while (k < ARC_STEPS - 1 && sums[k + 1] < length) k += 1;
  const from = k / ARC_STEPS;
  const step = sums[k + 1] - sums[k];
  let t = from + (step > 0 ? (length - sums[k]) / step : 0) / ARC_STEPS;
  for (let i = 0; i < 8; i++) {
    const excess = sums[k] + gaussLength(p, from, t) - length;
    if (Math.abs(excess) < 0.01) break;
    t = Math.min(Math.max(t - excess / Math.max(curveSpeed(p, t), 1e-9), 0), 1);
  }
  return t;
}

// The part of a dashed edge (its pieces) within a window as paths one after the other along the
// edge (see dashedPiece), one for each band of DASH_BAND rows of the canvas it crosses: they
// overlap by less than a dash period, with their dashes where the whole edge has them. Cut to
// the window's sides too: an edge to a wrapped layer may run ten thousand pixels across in one
// band, and every tile it crosses would dash it whole. Bands are taken from and added to made
// ({ left, right, bands: band number -> path, arcs: the pieces' arcLengths once measured }),
// which is left with the ones returned, so that a window moved along the edge works out only
// the bands new to it; bands with nothing inside the window are left out.
function dashedBands(pieces, win, made) {
  if (made.left !== win.x0 || made.right !== win.x1) {
    made.bands.clear();
    made.left = win.x0;
    made.right = win.x1;
  }
  let low = Infinity;
  let high = -Infinity;
  for (const q of pieces) {
    low = Math.min(low, q[1], q[7]);
    high = Math.max(high, q[1], q[7]);
  }
  const top = Math.max(win.y0, low);
  const bottom = Math.min(win.y1, high);
  const first = Math.floor(top / DASH_BAND);
  const last = Math.max(first, Math.ceil(bottom / DASH_BAND) - 1);
  const { bands } = made;
  for (const k of bands.keys()) if (k < first || k > last) bands.delete(k);
  const parts = [];
  for (let k = first; k <= last; k++) {
    let part = bands.get(k);
    if (part === undefined) {
      const bandTop = Math.max(k * DASH_BAND, low);
      if (made.arcs === undefined) made.arcs = arcLengths(pieces);
      part = dashedPiece(pieces, made.arcs, bandTop, Math.min((k + 1) * DASH_BAND, high), win.x0,
        win.x1);
      bands.set(k, part);
    }
    if (part !== "") parts.push(part);
  }
  return parts.length > 0 ? parts : [""];
}

// The part of a dashed edge (its pieces, arcs: their arcLengths) between two heights and two
// sides: from the first piece that reaches them to the last ("" when none does). It starts a
// whole number of dash periods from the edge's start, so the dashes lie where they would on the
// whole edge and do not jump when the window moves.
function dashedPiece(pieces, arcs, top, bottom, left, right) {
  const span = (q) => {
    const tall = pieceSpan(q, top, bottom);
    const wide = tall && pieceSpanAcross(q, left, right);
    if (!wide) return null;
    const t0 = Math.max(tall[0], wide[0]);
    const t1 = Math.min(tall[1], wide[1]);
    return t1 >= t0 ? [t0, t1] : null;
  };
  let first = -1;
  let last = -1;
  pieces.forEach((q, i) => {
    if (span(q) === null) return;
    if (first < 0) first = i;
    last = i;
  });
  if (first < 0) return "";
  let t0 = span(pieces[first])[0];
  // Starting where a later piece starts (one level at the height), the dashes are lined up
  // within the piece before it.
  if (t0 === 0 && first > 0) {
    first -= 1;
    t0 = 1;
  }
  let before = 0;
  for (let i = 0; i < first; i++) before += arcs[i][ARC_STEPS];
  const p = pieces[first];
  if (t0 > 0) {
    const length = lengthAt(p, arcs[first], t0);
    let target = Math.floor((before + length) / DASH_PERIOD) * DASH_PERIOD - before;
    // A period that starts in an earlier piece: start at the next one, a few pixels on.
    if (target < 0) target += DASH_PERIOD;
    if (target > length) t0 = 0;
    else t0 = target === 0 ? 0 : Math.min(parameterAtLength(p, arcs[first], target), t0);
  }
  const cut = pieces.slice(first, last + 1);
  const t1 = span(pieces[last])[1];
  if (first === last) {
    cut[0] = subCurve(p, t0, t1);
  } else {
    cut[0] = subCurve(p, t0, 1);
    cut[cut.length - 1] = subCurve(pieces[last], 0, t1);
  }
  return piecesPath(cut);
}

// One shared path for the given edges, cut to the window: each distinct curve's part inside
// it, once however many edges lie on it. Drawn as curves: reducing them to line segments, so
// that edges overlapping inside the window share them, costs more than the browser's drawing
// of the curves.
function drawBundle(slot, members, win) {
  // The distinct curves, in the order of their first member (a window with the columns on may
  // hold a hundred thousand members).
  const seen = reused("bundle curves seen", Uint8Array, geometry.count);
  let curves = [];
  for (const g of members) {
    const c = curveOf(g);
    if (seen[c] === 0) {
      seen[c] = 1;
      curves.push(c);
    }
  }
  // Plain edges that only pass through are a faint texture: past a budget every so many of
  // them is drawn, the same ones on every redraw, since hundreds of thousands of segments
  // (wrapped layers of a 50,000-model project) make every scroll step take seconds.
  if (slot.state === "" && curves.length > PASSING_CURVE_BUDGET) {
    const every = Math.ceil(curves.length / PASSING_CURVE_BUDGET);
    curves = curves.filter((g) => g % every === 0);
  }
  if (curves.length === 0) {
    if (slot.path) removeBundle(slot.path);
    slot.path = null;
    slot.curves = [];
    slot.segments = 0;
    return;
  }
  const same = slot.path && win === slot.window && curves.length === slot.curves.length &&
    curves.every((g, i) => g === slot.curves[i]);
  slot.curves = curves;
  slot.window = win;
  if (!slot.path) {
    slot.path = spareOr(spare.bundles, "path", "edge-bundle");
    setState(slot.path, slot.state);
  }
  if (slot.state === "") setState(slot.path, highlight.mode === "none" ? "" : "dimmed");
  if (same) return;
  const c = geometry.coords;
  const parts = new Set();
  flattenLeft = win.x0;
  flattenRight = win.x1;
  curveSegmentCount = 0;
  for (const g of curves) {
    const pieces = routeOf(g) || [edgeCurve(c[4 * g], c[4 * g + 1], c[4 * g + 2], c[4 * g + 3])];
    for (const q of pieces) curvePart(q, win.y0, win.y1, parts);
  }
  slot.path.setAttribute("d", [...parts].join(""));
  // A curve counts as the line segments it would be flattened into (see updateFlow).
  slot.segments = curveSegmentCount;
}

// Takes a bundle's path out of the canvas, keeping it for another without its curves (tens of
// thousands of them in a window with the columns on).
function removeBundle(path) {
  path.remove();
  path.removeAttribute("d");
  keepSpare(spare.bundles, 3, path);
}

// The part of a piece of an edge between two heights, or null when none.
function pieceBetween(p, top, bottom) {
  const span = pieceSpan(p, top, bottom);
  if (span === null) return null;
  const [t0, t1] = span;
  if (!(t1 > t0)) return null;
  return t0 === 0 && t1 === 1 ? p : subCurve(p, t0, t1);
}

// Adds the part of a piece of an edge between two heights (and flattenLeft and flattenRight)
// to a set of curves.
function curvePart(p, top, bottom, parts) {
  const q = pieceBetween(p, top, bottom);
  if (q === null) return;
  if (Math.max(q[0], q[2], q[4], q[6]) < flattenLeft ||
      Math.min(q[0], q[2], q[4], q[6]) > flattenRight) {
    return;
  }
  const h = halfPixel;
  const part = `M${h(q[0])} ${h(q[1])}C${h(q[2])} ${h(q[3])} ${h(q[4])} ${h(q[5])} ${h(q[6])} ` +
    `${h(q[7])}`;
  if (parts.has(part)) return;
  parts.add(part);
  // Counted as the line segments flattening it would take.
  flattenCubic(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], 0);
}
// Line segments counted by flattenCubic.
let curveSegmentCount = 0;

// Left and right of the window being drawn: the parts of curves beyond them are left out.
let flattenLeft = -Infinity;
let flattenRight = Infinity;

const halfPixel = (v) => Math.round(v * 2) / 2;

// Counts into curveSegmentCount the line segments within a fifth of a pixel of a cubic where it
// is between flattenLeft and flattenRight (what the browser's drawing of it costs): it is flat
// when both inner control points lie that close to the chord, otherwise it is halved (de
// Casteljau) and each half counted.
function flattenCubic(x0, y0, x1, y1, x2, y2, x3, y3, depth) {
  // A cubic lies within the box of its control points.
  if (Math.max(x0, x1, x2, x3) < flattenLeft || Math.min(x0, x1, x2, x3) > flattenRight) return;
  const dx = x3 - x0;
  const dy = y3 - y0;
  const length = Math.hypot(dx, dy) || 1;
  const off1 = Math.abs((x1 - x0) * dy - (y1 - y0) * dx) / length;
  const off2 = Math.abs((x2 - x0) * dy - (y2 - y0) * dx) / length;
  if (depth >= 12 || Math.max(off1, off2) <= 0.2) {
    curveSegmentCount += 1;
    return;
  }
  const ax = x0 + (x1 - x0) * 0.5;
  const ay = y0 + (y1 - y0) * 0.5;
  const bx = x1 + (x2 - x1) * 0.5;
  const by = y1 + (y2 - y1) * 0.5;
  const cx = x2 + (x3 - x2) * 0.5;
  const cy = y2 + (y3 - y2) * 0.5;
  const dx2 = ax + (bx - ax) * 0.5;
  const dy2 = ay + (by - ay) * 0.5;
  const ex = bx + (cx - bx) * 0.5;
  const ey = by + (cy - by) * 0.5;
  const mx = dx2 + (ex - dx2) * 0.5;
  const my = dy2 + (ey - dy2) * 0.5;
  flattenCubic(x0, y0, ax, ay, dx2, dy2, mx, my, depth + 1);
  flattenCubic(mx, my, ex, ey, cx, cy, x3, y3, depth + 1);
}

// The cubic Bézier p restricted to the parameters t0..t1: its control points are the curve's
// blossom at (t0, t0, t0), (t0, t0, t1), (t0, t1, t1) and (t1, t1, t1).
function subCurve(p, t0, t1) {
  const out = new Array(8);
  for (let axis = 0; axis < 2; axis++) {
    const p0 = p[axis];
    const p1 = p[axis + 2];
    const p2 = p[axis + 4];
    const p3 = p[axis + 6];
    // de Casteljau with a parameter of its own at each level.
    const blossom = (a, b, c) => {
      const q0 = p0 + (p1 - p0) * a;
      const q1 = p1 + (p2 - p1) * a;
      const q2 = p2 + (p3 - p2) * a;
      const r0 = q0 + (q1 - q0) * b;
      const r1 = q1 + (q2 - q1) * b;
      return r0 + (r1 - r0) * c;
    };
    out[axis] = blossom(t0, t0, t0);
    out[axis + 2] = blossom(t0, t0, t1);
    out[axis + 4] = blossom(t0, t1, t1);
    out[axis + 6] = blossom(t1, t1, t1);
  }
  return out;
}
