// The graph, read from the page's JSON blocks (see page_data.h for their form). Records are
// built from the graph block at start; their columns and the column-level edges come from the
// column block, parsed the first time anything asks for them.
const graphBlock = pageBlocks.graph;
const KIND_NAMES = { o: "origin", s: "seed", n: "node" };

const data = {
  nodes: [],
  edges: [],
  node_term: graphBlock.node_term,
  origin_term: graphBlock.origin_term,
  initial_target: graphBlock.initial_target,
  initial_column: graphBlock.initial_column,
};

let columnBlock = null;
let columnStarts = null; // record index -> its first entry in the column block's columns
let columnEdgesLoaded = false;
let edgesVersion = 0; // bumped when data.edges changes

function readColumnBlock() {
  if (columnBlock) return columnBlock;
  columnBlock = parseColumnBlock(pageBlocks.columnText(), graphBlock);
  columnStarts = new Int32Array(data.nodes.length + 1);
  data.nodes.forEach((record, i) => {
    columnStarts[i + 1] = columnStarts[i] + record.columnCount;
  });
  return columnBlock;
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

class LineageRecord {
  constructor(index) {
    this.index = index;
    this.id = graphBlock.ids[index];
    this.name = graphBlock.names[index];
    this.kind = KIND_NAMES[graphBlock.kinds[index]];
    const materialization = graphBlock.materialization[index];
    if (materialization >= 0) this.materialization = graphBlock.materializations[materialization];
    this.layer = graphBlock.layers[index];
    this.columnCount = graphBlock.column_counts[index];
    this.cachedColumns = null;
    this.lowerName = null;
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

for (let i = 0; i < graphBlock.names.length; i++) data.nodes.push(new LineageRecord(i));

// Indexes over data.edges: rebuilt when the column-level edges arrive.
const byId = new Map();
const upstreamOf = new Map();
const downstreamOf = new Map();
const edgeIndex = new Map(); // edge record -> its position in data.edges
const readerCount = new Map(); // id -> the number of distinct records reading it
for (const node of data.nodes) {
  if (!byId.has(node.id)) byId.set(node.id, node);
}

function indexEdges() {
  upstreamOf.clear();
  downstreamOf.clear();
  edgeIndex.clear();
  data.edges.forEach((edge, index) => {
    pushTo(upstreamOf, edge.downstream, edge);
    pushTo(downstreamOf, edge.upstream, edge);
    edgeIndex.set(edge, index);
  });
}

// Until columns are needed, one model-level edge per linked pair stands for all its edges:
// drawn at the card headers they look the same, and the model-level walks see the same links.
{
  const ids = graphBlock.ids;
  const links = graphBlock.links;
  for (let k = 0; k < links.length; k += 2) {
    const upstream = ids[links[k]];
    data.edges.push({ upstream, downstream: ids[links[k + 1]] });
    readerCount.set(upstream, (readerCount.get(upstream) || 0) + 1);
  }
  indexEdges();
}

// Swaps the stand-in links for the real edges: model-level ones, then the column-level ones in
// project order. Returns whether anything changed.
function loadColumnEdges() {
  if (columnEdgesLoaded) return false;
  columnEdgesLoaded = true;
  const block = readColumnBlock();
  const ids = graphBlock.ids;
  const links = graphBlock.links;
  const edges = [];
  for (const link of block.model_links) {
    edges.push({ upstream: ids[links[2 * link]], downstream: ids[links[2 * link + 1]] });
  }
  const flat = block.edges;
  const names = block.names;
  for (let k = 0; k < flat.length; k += 4) {
    edges.push({
      upstream: ids[flat[k]],
      downstream: ids[flat[k + 2]],
      upstream_column: names[flat[k + 1]],
      downstream_column: names[flat[k + 3]],
    });
  }
  data.edges = edges;
  indexEdges();
  edgesVersion += 1;
  return true;
}
