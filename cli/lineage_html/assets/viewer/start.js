// The page's data blocks are JSON deflated into zlib streams, in base64 (a tenth of the bytes
// for the browser's HTML parser to go through). They are inflated natively, both at once, and
// the viewer starts with their texts; the column block's text is parsed only when first needed.
function blockBytes(id) {
  const text = document.getElementById(id).textContent;
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function inflateBlock(id) {
  const stream = new Blob([blockBytes(id)]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Response(stream).text();
}

// The column block as the viewer reads it: column-level edges as four numbers each (upstream id,
// upstream column name, downstream id, downstream column name) and model links as indexes into
// the graph block's links, undoing the differences the page stores them as.
function parseColumnBlock(text, graphBlock) {
  const block = JSON.parse(text);
  const links = graphBlock.links;
  const stored = block.edges;
  const edges = new Int32Array((stored.length / 3) * 4);
  let link = 0;
  for (let k = 0, e = 0; k < stored.length; k += 3, e += 4) {
    link += stored[k];
    edges[e] = links[2 * link];
    edges[e + 1] = stored[k + 1];
    edges[e + 2] = links[2 * link + 1];
    edges[e + 3] = stored[k + 2];
  }
  block.edges = edges;
  let modelLink = 0;
  block.model_links = block.model_links.map((difference) => (modelLink += difference));
  return block;
}

// One line in place of the graph when the page cannot be read.
function showStartProblem(message) {
  const line = document.createElement("p");
  line.className = "start-problem";
  line.style.cssText = "margin: 32px; font: 14px system-ui, sans-serif;";
  line.textContent = message;
  document.getElementById("graph-scroll").replaceChildren(line);
}

if (typeof DecompressionStream !== "function") {
  showStartProblem("This page needs a newer browser: its data is compressed, and this browser " +
    "cannot decompress it (DecompressionStream). Open it in a current Chrome, Edge, Firefox or " +
    "Safari.");
} else {
  Promise.all([inflateBlock("lineage-data"), inflateBlock("lineage-columns")]).then(
    ([graph, columns]) => {
      runViewer({ graph, columns });
      // When the viewer's first view is drawn, and when the frame showing it has been painted.
      performance.mark("lineage-drawn");
      requestAnimationFrame(() => setTimeout(() => performance.mark("lineage-first-frame")));
    },
    (error) => showStartProblem(`The page's data could not be read: ${error.message}`));
}
