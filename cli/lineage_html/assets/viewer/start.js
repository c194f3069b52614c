// The page's data blocks are deflated into zlib streams, in base64: a tenth of the bytes for the
// browser's HTML parser to go through. The graph block, JSON, is inflated natively
// (DecompressionStream) and parsed before the viewer starts. The column block, bytes (see
// parseColumnBlock), is needed first only by a page opening on a target (its panel lists the
// target's columns); otherwise it is inflated natively once the first view is painted, and the
// viewer, which reads it synchronously, inflates it in script should it ask before then. It is
// read only when first needed.
function blockBytes(id) {
  const text = document.getElementById(id).textContent;
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Compressed bytes given to the inflater at a time when it works alongside the page (up to a
// megabyte or so inflated, a few milliseconds).
const INFLATE_PIECE = 1 << 14;

// The chunks read here and joined once: several times quicker than reading the stream through a
// Blob or a Response. The browser inflates on the page's own thread, all it is given in one go,
// so once the page is drawn a block is given a piece at a time, each in a task of its own.
async function inflateBlock(id, inPieces = false, sizeOf = null) {
  const inflater = new DecompressionStream("deflate");
  const writer = inflater.writable.getWriter();
  const input = blockBytes(id);
  const feed = async () => {
    const step = inPieces ? INFLATE_PIECE : input.length;
    for (let at = 0; at < input.length; at += step) {
      if (at > 0) await new Promise((resolve) => setTimeout(resolve, 0));
      await writer.write(input.subarray(at, at + step));
    }
    await writer.close();
  };
  // A damaged stream fails the reads below, which say so; the writer's own failures add nothing.
  feed().catch(() => {});
  const reader = inflater.readable.getReader();
  const chunks = [];
  let size = 0;
  // Where the caller can tell the size from the first bytes, the whole is made then and each
  // chunk copied in as it comes, so that its fresh memory is touched a piece at a time too.
  let whole = null;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (size === 0 && sizeOf !== null) {
      const expected = sizeOf(value);
      // No more than deflate can give for the input (a damaged size is not believed).
      if (expected >= value.length && expected <= 1032 * input.length + 64) {
        whole = new Uint8Array(expected);
      }
    }
    if (whole !== null && size + value.length <= whole.length) {
      whole.set(value, size);
    } else {
      if (whole !== null) chunks.push(whole.subarray(0, size));
      whole = null;
      chunks.push(value);
    }
    size += value.length;
  }
  if (whole !== null) return size === whole.length ? whole : whole.subarray(0, size);
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

// Inflates a zlib stream in script, one Huffman code bit by bit: slower than the browser's own,
// and only used when the column block is asked for before that has finished. The page's blocks
// have no preset dictionary; their checksum is left to the browser's inflater.
const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67,
  83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5,
  5, 5, 0];
const DISTANCE_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513,
  769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
const DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10,
  11, 11, 12, 12, 13, 13];
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

function inflateZlib(bytes) {
  const broken = () => new Error("the page's column data is damaged");
  let pos = 2; // past the two header bytes
  let bitBuffer = 0;
  let bitCount = 0;
  let out = new Uint8Array(Math.max(1 << 16, bytes.length * 8));
  let n = 0;
  const room = (more) => {
    if (n + more <= out.length) return;
    const larger = new Uint8Array(Math.max(out.length * 2, n + more));
    larger.set(out.subarray(0, n));
    out = larger;
  };
  // At most 13 bits at a time, so the buffer never holds more than 20.
  const bits = (need) => {
    let value = bitBuffer;
    while (bitCount < need) {
      if (pos >= bytes.length) throw broken();
      value |= bytes[pos++] << bitCount;
      bitCount += 8;
    }
    bitBuffer = value >>> need;
    bitCount -= need;
    return value & ((1 << need) - 1);
  };
  // Canonical Huffman codes: how many codes of each length, and the symbols in code order.
  const huffman = (lengths) => {
    const count = new Uint16Array(16);
    const offset = new Uint16Array(16);
    const symbol = new Uint16Array(lengths.length);
    for (const length of lengths) count[length]++;
    for (let length = 1; length < 15; length++) offset[length + 1] = offset[length] + count[length];
    lengths.forEach((length, s) => {
      if (length !== 0) symbol[offset[length]++] = s;
    });
    return { count, symbol };
  };
  const decode = (code) => {
    let value = 0;
    let first = 0;
    let index = 0;
    for (let length = 1; length <= 15; length++) {
      value |= bits(1);
      const count = code.count[length];
      if (value - count < first) return code.symbol[index + value - first];
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    throw broken();
  };
  const symbols = (lengthCode, distanceCode) => {
    for (;;) {
      let symbol = decode(lengthCode);
      if (symbol < 256) {
        room(1);
        out[n++] = symbol;
      } else if (symbol === 256) {
        return;
      } else {
        symbol -= 257;
        if (symbol >= 29) throw broken();
        const length = LENGTH_BASE[symbol] + bits(LENGTH_EXTRA[symbol]);
        const d = decode(distanceCode);
        if (d >= 30) throw broken();
        const distance = DISTANCE_BASE[d] + bits(DISTANCE_EXTRA[d]);
        if (distance > n) throw broken();
        room(length);
        for (let k = 0; k < length; k++, n++) out[n] = out[n - distance];
      }
    }
  };
  let fixed = null;
  let last = 0;
  while (!last) {
    last = bits(1);
    const type = bits(2);
    if (type === 0) {
      bitBuffer = 0;
      bitCount = 0;
      if (pos + 4 > bytes.length) throw broken();
      const length = bytes[pos] | (bytes[pos + 1] << 8);
      pos += 4;
      if (pos + length > bytes.length) throw broken();
      room(length);
      out.set(bytes.subarray(pos, pos + length), n);
      n += length;
      pos += length;
    } else if (type === 1) {
      if (!fixed) {
        const lengths = new Array(288).fill(8, 0, 144).fill(9, 144, 256).fill(7, 256, 280)
          .fill(8, 280, 288);
        fixed = [huffman(lengths), huffman(new Array(30).fill(5))];
      }
      symbols(fixed[0], fixed[1]);
    } else if (type === 2) {
      const lengthCount = bits(5) + 257;
      const distanceCount = bits(5) + 1;
      const codeLengthCount = bits(4) + 4;
      const codeLengths = new Array(19).fill(0);
      for (let k = 0; k < codeLengthCount; k++) codeLengths[CODE_LENGTH_ORDER[k]] = bits(3);
      const codeLengthCode = huffman(codeLengths);
      const lengths = [];
      while (lengths.length < lengthCount + distanceCount) {
        const symbol = decode(codeLengthCode);
        if (symbol < 16) {
          lengths.push(symbol);
        } else {
          if (symbol === 16 && lengths.length === 0) throw broken();
          const value = symbol === 16 ? lengths[lengths.length - 1] : 0;
          const times = symbol === 16 ? 3 + bits(2) : symbol === 17 ? 3 + bits(3) : 11 + bits(7);
          for (let k = 0; k < times; k++) lengths.push(value);
        }
      }
      if (lengths.length !== lengthCount + distanceCount) throw broken();
      symbols(huffman(lengths.slice(0, lengthCount)), huffman(lengths.slice(lengthCount)));
    } else {
      throw broken();
    }
  }
  return out.subarray(0, n);
}

// The column block's bytes: inflated natively when that has finished, else here and now. The
// viewer asks once and keeps what it reads, so the bytes are let go of then.
let columnBytes = null; // null until inflated, false once given to the viewer
function columnBlockBytes() {
  const bytes = columnBytes || inflateZlib(blockBytes("lineage-columns"));
  columnBytes = false;
  return bytes;
}

// The column block as the viewer reads it. Its bytes: a header of four numbers (the byte length
// of the text part, then how many numbers columns, model_links and edges hold), the names and
// texts as JSON padded with spaces to a multiple of four bytes, then those three lists; every
// number 32-bit little-endian, so the lists are read as they lie, with nothing to parse.
// Model links come out as indexes into the graph block's links, undoing the differences the
// page stores them as; column-level edges as they are stored (three numbers each: the
// difference of its pair's index from the previous edge's, upstream and downstream column
// name), a view on the bytes, which the viewer reads once into its own edge lists.
function parseColumnBlock(bytes) {
  const steps = parseColumnBlockSteps(bytes);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

// The four numbers of the column block's header.
function columnBlockHead(bytes) {
  const head = new DataView(bytes.buffer, bytes.byteOffset, 16);
  return [0, 4, 8, 12].map((at) => head.getInt32(at, true));
}

// The byte length of a column block, from its first 16 bytes; -1 when they cannot be a header.
function columnBlockSize(bytes) {
  if (bytes.length < 16) return -1;
  const numbers = columnBlockHead(bytes);
  if (numbers.some((n) => n < 0)) return -1;
  const [textLength, columnCount, modelLinkCount, edgeCount] = numbers;
  return 16 + Math.ceil(textLength / 4) * 4 + 4 * (columnCount + modelLinkCount + edgeCount);
}

// The steps of parseColumnBlock, pausing once its columns are read: the viewer reads the block
// while the page is idle, its columns before its edges.
function* parseColumnBlockSteps(bytes) {
  const broken = () => new Error("the page's column data is damaged");
  if (columnBlockSize(bytes) !== bytes.length) throw broken();
  // Int32Array views need the bytes four-aligned; both inflaters give them a buffer of their own.
  if (bytes.byteOffset % 4 !== 0) bytes = bytes.slice();
  const [textLength, columnCount, modelLinkCount, edgeCount] = columnBlockHead(bytes);
  const numbersAt = 16 + Math.ceil(textLength / 4) * 4;
  if (edgeCount % 3 !== 0) throw broken();
  const block = JSON.parse(new TextDecoder().decode(bytes.subarray(16, 16 + textLength)));
  // Views on the bytes where the machine is little-endian (every browser's), else copies.
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  let at = bytes.byteOffset + numbersAt;
  const numbers = (count) => {
    let list;
    if (littleEndian) {
      list = new Int32Array(bytes.buffer, at, count);
    } else {
      const view = new DataView(bytes.buffer, at, 4 * count);
      list = Int32Array.from({ length: count }, (_, k) => view.getInt32(4 * k, true));
    }
    at += 4 * count;
    return list;
  };
  // A copy, so that the bytes can go once the viewer has read the edges; in 16 bits
  // where the names and texts allow (half the memory of a column list of half a million).
  const Columns = Math.max(block.names.length, block.texts.length) > 0x7fff ? Int32Array
    : Int16Array;
  block.columns = new Columns(columnCount);
  block.columns.set(numbers(columnCount));
  // The first pause gives the block as read so far: its names, texts and columns, all that the
  // panel and the search need; the edges follow.
  yield block;
  const modelLinks = numbers(modelLinkCount);
  // Read in place: a copy in any other form would be megabytes more while the viewer makes its
  // own lists from it.
  block.stored_edges = numbers(edgeCount);
  let modelLink = 0;
  for (let k = 0; k < modelLinks.length; k++) modelLinks[k] = modelLink += modelLinks[k];
  block.model_links = modelLinks;
  return block;
}

// Calls back once the browser has nothing more pressing to do (a paint, input), with the idle
// time's deadline where the browser gives one.
function whenIdle(callback) {
  if (typeof requestIdleCallback === "function") requestIdleCallback(callback);
  else setTimeout(() => callback(null), 0);
}

// One line in place of the graph when the page cannot be read.
function showStartProblem(message) {
  const line = document.createElement("p");
  line.className = "start-problem";
  line.style.cssText = "margin: 32px; font: 14px system-ui, sans-serif;";
  line.textContent = message;
  document.getElementById("graph-scroll").replaceChildren(line);
}

async function start() {
  const graph = JSON.parse(new TextDecoder().decode(await inflateBlock("lineage-data")));
  if (graph.initial_target !== undefined) columnBytes = await inflateBlock("lineage-columns");
  return graph;
}

if (typeof DecompressionStream !== "function") {
  showStartProblem("This page needs a newer browser: its data is compressed, and this browser " +
    "cannot decompress it (DecompressionStream). Open it in a current Chrome, Edge, Firefox or " +
    "Safari.");
} else {
  start().then(
    (graph) => {
      const viewer = runViewer({ graph, columnBytes: columnBlockBytes });
      // When the viewer's first view is drawn, and when the frame showing it has been painted.
      performance.mark("lineage-drawn");
      requestAnimationFrame(() => setTimeout(() => {
        performance.mark("lineage-first-frame");
        whenIdle(viewer.readIds);
        whenIdle(viewer.layOutWholeProject);
        if (columnBytes === null) {
          // Should this fail, the viewer's own inflating says why when it needs the columns.
          // Parsed as soon as the page is idle, so that the first select need not wait for it.
          inflateBlock("lineage-columns", true, columnBlockSize).then((bytes) => {
            if (columnBytes === null) columnBytes = bytes;
            whenIdle(viewer.readColumns);
          }, () => {});
        } else {
          // Inflated before the start for the target's panel: only the parsing is left.
          whenIdle(viewer.readColumns);
        }
      }));
    },
    (error) => showStartProblem(`The page's data could not be read: ${error.message}`));
}
