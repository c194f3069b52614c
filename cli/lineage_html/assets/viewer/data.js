// The graph, read from the page's data blocks (see page_data.h for their form). Records are
// built from the graph block at start; their columns and the column-level edges come from the
// column block, parsed the first time anything asks for them.
const graphBlock = pageBlocks.graph;
const KIND_NAMES = { o: "origin", s: "seed", n: "node" };

const data = {
  nodes: [],
  node_term: graphBlock.node_term,
  origin_term: graphBlock.origin_term,
  initial_target: graphBlock.initial_target,
  initial_column: graphBlock.initial_column,
};

let columnBlock = null;
let columnStarts = null; // record index -> its first entry in the column block's columns
let columnEdgesLoaded = false;

let columnBlockJob = null;
let columnEdgeListsJob = null; // the rest of the block's reading: its edges

// The column block's names, texts and columns, read now if the page's idle time has not read
// them yet (its edges are read with the real edges, see prepareColumnEdges).
function readColumnBlock() {
  if (!columnBlock) columnBlockReading().finish();
  return columnBlock;
}

// The reading of the column block's columns, a job begun at the first call; the reading of its
// edges is a job of its own then.
function columnBlockReading() {
  if (columnBlockJob === null) {
    columnBlockJob = new Job((function* steps() {
      const parse = parseColumnBlockSteps(pageBlocks.columnBytes());
      const head = parse.next();
      columnEdgeListsJob = new Job(parse);
      yield;
      const starts = new Int32Array(data.nodes.length + 1);
      const counts = graphBlock.column_counts;
      for (let i = 0; i < data.nodes.length; i++) starts[i + 1] = starts[i] + counts[i];
      columnStarts = starts;
      columnBlock = head.value;
    })());
  }
  return columnBlockJob;
}

// Search reads the column block's tables as they are: each distinct column name is lower-cased
// and tested once per search text, and a record's columns are then only name numbers to look
// up, so the first column search of a large project builds no column objects.
let lowerColumnNames = null;
let columnNameHits = null; // { part, hits }: which column names contain the text

function columnNamesContaining(part) {
  if (columnNameHits && columnNameHits.part === part) return columnNameHits.hits;
  const block = readColumnBlock();
  if (!lowerColumnNames) lowerColumnNames = block.names.map((name) => name.toLowerCase());
  const hits = new Uint8Array(lowerColumnNames.length);
  lowerColumnNames.forEach((name, i) => {
    if (name.includes(part)) hits[i] = 1;
  });
  columnNameHits = { part, hits };
  return hits;
}

// Whether one of the record's column names, lower-cased, contains the given text.
function hasColumnContaining(record, part) {
  const hits = columnNamesContaining(part);
  const flat = columnBlock.columns;
  for (let k = columnStarts[record.index]; k < columnStarts[record.index + 1]; k++) {
    if (hits[flat[3 * k]] === 1) return true;
  }
  return false;
}

// A record reads its fields from the graph block's tables, so that tens of thousands of them
// are quick to make at start.
class LineageRecord {
  constructor(index) {
    this.index = index;
    this.cachedColumns = null;
    this.lowerName = null;
  }

  get id() {
    return graphBlock.ids[this.index];
  }

  get name() {
    return graphBlock.names[this.index];
  }

  get kind() {
    return KIND_NAMES[graphBlock.kinds[this.index]];
  }

  get materialization() {
    const materialization = graphBlock.materialization[this.index];
    return materialization >= 0 ? graphBlock.materializations[materialization] : undefined;
  }

  get layer() {
    return graphBlock.layers[this.index];
  }

  get columnCount() {
    return graphBlock.column_counts[this.index];
  }

  get searchName() {
    if (this.lowerName === null) this.lowerName = this.name.toLowerCase();
    return this.lowerName;
  }

  get columns() {
    if (this.cachedColumns) return this.cachedColumns;
    const block = readColumnBlock();
    const columns = [];
    const flat = block.columns;
    for (let k = columnStarts[this.index]; k < columnStarts[this.index + 1]; k++) {
      const column = { name: block.names[flat[3 * k]] };
      if (flat[3 * k + 1] >= 0) column.data_type = block.texts[flat[3 * k + 1]];
      if (flat[3 * k + 2] >= 0) column.expression = block.texts[flat[3 * k + 2]];
      columns.push(column);
    }
    this.cachedColumns = columns;
    return columns;
  }
}

data.nodes = Array.from({ length: graphBlock.names.length }, (_, i) => new LineageRecord(i));

// Every id of the graph block has a number, the index of its first entry in ids (a record's
// own index, as records come first); edges, walks and the layout work on these numbers. Only
// records may repeat an id, and the block lists those, so numbering needs no lookups; the
// table from id to number is built when first asked for (or ahead, when the page is idle).
const idCount = graphBlock.ids.length;
const idNumberAt = new Int32Array(idCount); // ids entry -> its id's number
for (let i = 0; i < idCount; i++) idNumberAt[i] = i;
{
  const repeated = graphBlock.repeated_ids ?? [];
  for (let k = 0; k < repeated.length; k += 2) idNumberAt[repeated[k]] = repeated[k + 1];
}
let idNumbers = null; // id -> its number
let idNumbersJob = null;

// The table from id to number, finished now if the page's idle time has not (see readIds).
function readIdNumbers() {
  if (idNumbers === null) idNumbersReading().finish();
}

// Ids entered between two pauses of the table's making.
const ID_SLICE = 1 << 14;

function idNumbersReading() {
  if (idNumbersJob === null) {
    idNumbersJob = new Job((function* steps() {
      const table = new Map();
      const ids = graphBlock.ids;
      for (let i = 0; i < idCount; i++) {
        if (i % ID_SLICE === ID_SLICE - 1) yield;
        if (idNumberAt[i] === i) table.set(ids[i], i);
      }
      idNumbers = table;
    })());
  }
  return idNumbersJob;
}

function idNumber(id) {
  readIdNumbers();
  const n = idNumbers.get(id);
  return n === undefined ? -1 : n;
}

// An id's (first) record.
const byId = {
  get(id) {
    const n = idNumber(id);
    return n >= 0 && n < data.nodes.length ? data.nodes[n] : undefined;
  },
  has(id) {
    return this.get(id) !== undefined;
  },
};

// The edges as parallel arrays, replaced whole when the column-level edges arrive: both ends
// as id numbers, both column names as indexes into the column block's names (-1 for a
// model-level edge), and each id's edges on either side as lists of edge numbers (into and out
// of) in edge order. Ends and names are in the smallest arrays that hold them, the same kind
// for both sets of edges where the names allow, so that their readers see one kind.
let edges = null;
const IdNumbers = smallestIndexArray(idCount - 1);
const readerCount = new Int32Array(idCount); // id number -> the distinct records reading it

// Edges between two pauses of the idle work on the real edges.
const EDGE_SLICE = 1 << 16;

// Lists of edge numbers per id number: the edges of id i are list[start[i]] to
// list[start[i + 1]], in edge order. Steps, pausing every EDGE_SLICE edges.
function* edgesByEndSteps(ends) {
  const start = new Int32Array(idCount + 1);
  for (let e = 0; e < ends.length; e++) {
    if (e % EDGE_SLICE === EDGE_SLICE - 1) yield;
    start[ends[e] + 1] += 1;
  }
  for (let i = 0; i < idCount; i++) start[i + 1] += start[i];
  yield;
  const next = start.slice(0, idCount);
  const list = new Int32Array(ends.length);
  for (let e = 0; e < ends.length; e++) {
    if (e % EDGE_SLICE === EDGE_SLICE - 1) yield;
    list[next[ends[e]]++] = e;
  }
  return { start, list };
}

function edgeLists(up, down, upColumn, downColumn) {
  return runToEnd(edgeListsSteps(up, down, upColumn, downColumn));
}

function* edgeListsSteps(up, down, upColumn, downColumn) {
  return {
    count: up.length, up, down, upColumn, downColumn,
    into: yield* edgesByEndSteps(down),
    outOf: yield* edgesByEndSteps(up),
  };
}

function columnName(index) {
  return index < 0 ? undefined : columnBlock.names[index];
}

// Until columns are needed, one model-level edge per linked pair stands for all its edges:
// drawn at the card headers they look the same, and the model-level walks see the same links.
// They stay the edges drawn while the cards show no columns (edge k is the pair k of links).
const linkEdges = (() => {
  const links = graphBlock.links;
  const n = links.length >> 1;
  const up = new IdNumbers(n);
  const down = new IdNumbers(n);
  for (let k = 0; k < n; k++) {
    up[k] = idNumberAt[links[2 * k]];
    down[k] = idNumberAt[links[2 * k + 1]];
    readerCount[up[k]] += 1;
  }
  const none = new Int16Array(n).fill(-1);
  return edgeLists(up, down, none, none);
})();
edges = linkEdges;

// The real edges, built ahead of need when the page is idle (see prepareColumnEdges).
let preparedEdges = null;
let columnEdgesJob = null;

// Builds the real edges from the column block: model-level ones, then the column-level ones in
// project order, with the pair each belongs to. Swapped in by loadColumnEdges.
function prepareColumnEdges() {
  if (preparedEdges !== null || columnEdgesLoaded) return;
  columnEdgesPreparing().finish();
}

// The building of the real edges, a job begun at the first call (after the column block).
function columnEdgesPreparing() {
  if (columnEdgesJob === null) columnEdgesJob = new Job(prepareColumnEdgesSteps());
  return columnEdgesJob;
}

function* prepareColumnEdgesSteps() {
  yield* stepsOf(columnBlockReading());
  yield* stepsOf(columnEdgeListsJob);
  const block = columnBlock;
  const links = graphBlock.links;
  let modelLinks = block.model_links;
  let stored = block.stored_edges;
  const n = modelLinks.length + stored.length / 3;
  const up = new IdNumbers(n);
  const down = new IdNumbers(n);
  const ColumnNames = smallestIndexArray(block.names.length - 1, true);
  const upColumn = new ColumnNames(n).fill(-1);
  const downColumn = new ColumnNames(n).fill(-1);
  const link = new Int32Array(n);
  modelLinks.forEach((l, e) => {
    up[e] = idNumberAt[links[2 * l]];
    down[e] = idNumberAt[links[2 * l + 1]];
    link[e] = l;
  });
  yield;
  // Each column-level edge as stored: its pair's index less the previous edge's, then its
  // upstream and downstream column names.
  let pair = 0;
  for (let k = 0, e = modelLinks.length; k < stored.length; k += 3, e++) {
    if (e % EDGE_SLICE === EDGE_SLICE - 1) yield;
    pair += stored[k];
    up[e] = idNumberAt[links[2 * pair]];
    upColumn[e] = stored[k + 1];
    down[e] = idNumberAt[links[2 * pair + 1]];
    downColumn[e] = stored[k + 2];
    link[e] = pair;
  }
  // The block's own lists of them (views on its bytes, megabytes) are not needed again.
  block.model_links = null;
  block.stored_edges = null;
  modelLinks = null;
  stored = null;
  // With the pair each belongs to (its index into links).
  preparedEdges = { ...yield* edgeListsSteps(up, down, upColumn, downColumn), link };
}

// Swaps the stand-in links for the real edges. Returns whether anything changed.
function loadColumnEdges() {
  if (columnEdgesLoaded) return false;
  prepareColumnEdges();
  columnEdgesLoaded = true;
  edges = preparedEdges;
  preparedEdges = null;
  return true;
}
