function kindTerm(record) {
  if (record.kind === "origin") return data.origin_term;
  if (record.kind === "seed") return "seed";
  return data.node_term;
}

function nodeHeight(record) {
  if (!showColumns || record.columnCount === 0) return HEADER_H;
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
function computeLayout() {
  const shown = [];
  const seen = new Set();
  const counts = [];
  const totals = []; // per layer: the heights of its cards and the gaps below them
  for (const record of data.nodes) {
    if (visibleIds && !visibleIds.has(record.id)) continue;
    if (seen.has(record.id)) continue;
    seen.add(record.id);
    shown.push(record);
    while (counts.length <= record.layer) {
      counts.push(0);
      totals.push(0);
    }
    counts[record.layer] += 1;
    totals[record.layer] += nodeHeight(record) + ROW_GAP;
  }
  // The column of its layer each card goes to: a new one when the card would reach past the
  // layer's column height.
  const limit = counts.map(
    (count, layer) => (count > WRAP_CARDS ? wrapHeight(totals[layer]) : Infinity));
  const columnsOf = counts.map(() => 1);
  const filled = counts.map(() => 0);
  const columnOf = new Int32Array(shown.length);
  shown.forEach((record, i) => {
    const layer = record.layer;
    const step = nodeHeight(record) + ROW_GAP;
    if (filled[layer] > 0 && filled[layer] + step > limit[layer]) {
      columnsOf[layer] += 1;
      filled[layer] = 0;
    }
    filled[layer] += step;
    columnOf[i] = columnsOf[layer] - 1;
  });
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
  const positions = new Map();
  const list = [];
  const stacks = new Map(); // track -> its cards, top to bottom
  const nextY = new Map();
  let width = 0;
  let bottom = 0;
  shown.forEach((record, i) => {
    const track = firstTrack[record.layer] + columnOf[i];
    const x = MARGIN + track * LAYER_SPACING;
    const y = nextY.has(track) ? nextY.get(track) : MARGIN;
    const h = nodeHeight(record);
    const pos = { record, x, y, h, track, index: list.length };
    positions.set(record.id, pos);
    list.push(pos);
    pushTo(stacks, track, pos);
    nextY.set(track, y + h + ROW_GAP);
    width = Math.max(width, x + NODE_W);
    bottom = Math.max(bottom, y + h);
  });
  return {
    positions,
    list,
    stacks,
    wrapped: Uint8Array.from(wrapped),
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
function clearHeight(layout, track, wanted, lane) {
  const stack = layout.stacks.get(track);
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

// The columns of cards an edge is routed across: those between its ends, or, running
// backwards, its own and the target's and those between. The columns of a wrapped layer are
// left out: an edge runs straight under their cards, as routing thousands of edges through
// dozens of columns would cost more than the whole drawing.
function crossedTracks(ends) {
  const fromTrack = ends.from.track;
  const toTrack = ends.to.track;
  const crossed = [];
  if (toTrack > fromTrack) {
    for (let t = fromTrack + 1; t < toTrack; t++) if (layout.wrapped[t] === 0) crossed.push(t);
  } else {
    for (let t = fromTrack; t >= toTrack; t--) if (layout.wrapped[t] === 0) crossed.push(t);
  }
  return crossed;
}

// The pieces of an edge that does not join neighbouring layers: it crosses the columns of
// cards in between (or, running backwards, its own and the target's columns) through the gaps
// between cards, and changes height only in the free space between columns. Every piece is a
// cubic whose height runs from its start to its end as 3t² − 2t³ (see curveParameterAt).
function routePieces(ends) {
  const fromTrack = ends.from.track;
  const toTrack = ends.to.track;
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
  const crossed = crossedTracks(ends);
  crossed.forEach((track, i) => {
    const wanted = ends.y1 + (ends.y2 - ends.y1) * (i + 1) / (crossed.length + 1);
    const gy = clearHeight(layout, track, wanted, lane);
    const left = MARGIN + track * LAYER_SPACING;
    const right = left + NODE_W;
    const [enter, leave] = toTrack > fromTrack ? [left, right] : [right, left];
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
  for (const pos of layout.list) slots = Math.max(slots, pos.record.columnCount + 1);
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
    if (ends.to.track > ends.from.track && crossedTracks(ends).length === 0) {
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
  let curves = [...new Set(edges.map((g) => curve[g]))];
  // Plain edges that only pass through are a faint texture: past a budget every so many of
  // them is drawn, the same ones on every redraw, since hundreds of thousands of segments
  // (wrapped layers of a 50,000-model project) make every scroll step take seconds.
  if (slot.state === "" && curves.length > PASSING_CURVE_BUDGET) {
    const every = Math.ceil(curves.length / PASSING_CURVE_BUDGET);
    curves = curves.filter((g) => g % every === 0);
  }
  if (curves.length === 0) {
    if (slot.path) slot.path.remove();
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
  slot.segments = segments.size;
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
