// Both column walks of the current selection, computed once per selection.
function columnLineage() {
  if (selectedId === null || selectedColumn === null) return null;
  const c = columnLineageCache;
  if (c && c.id === selectedId && c.column === selectedColumn) return c.result;
  const result = {
    upstream: bfsColumn(selectedId, selectedColumn, "up"),
    downstream: bfsColumn(selectedId, selectedColumn, "down"),
  };
  columnLineageCache = { id: selectedId, column: selectedColumn, result };
  return result;
}

// The id numbers related to one id: 1 for the id itself and for each of its ancestors and
// descendants, 0 for the others.
function relatedIds(startId) {
  const related = new Uint8Array(idCount);
  const start = idNumber(startId);
  if (start < 0) return related;
  related[start] = 1;
  const queue = new Int32Array(idCount);
  // Over the stand-in links: the real edges link the same records, ten times over.
  const links = linkEdges;
  for (const [side, ends] of [[links.into, links.up], [links.outOf, links.down]]) {
    const { start: first, list } = side;
    // Each direction has its own seen marks: an id on both sides is walked from both.
    const seen = new Uint8Array(idCount);
    seen[start] = 1;
    let head = 0;
    let tail = 0;
    queue[tail++] = start;
    while (head < tail) {
      const n = queue[head++];
      for (let k = first[n]; k < first[n + 1]; k++) {
        const other = ends[list[k]];
        if (seen[other] === 1) continue;
        seen[other] = 1;
        related[other] = 1;
        queue[tail++] = other;
      }
    }
  }
  return related;
}

// One direction of the column walk, level by level; mirrors the command's own column walk.
// Pairs found are { id, column } by name; matched holds edge numbers.
function bfsColumn(startId, startColumn, direction) {
  const up = direction === "up";
  const side = up ? edges.into : edges.outOf;
  const here = up ? edges.downColumn : edges.upColumn;
  const nextId = up ? edges.up : edges.down;
  const nextColumn = up ? edges.upColumn : edges.downColumn;
  const names = columnBlock ? columnBlock.names : [];
  const nameCount = names.length + 1;
  const start = idNumber(startId);
  const startName = names.indexOf(startColumn);
  const resolved = [];
  const unresolved = [];
  const matched = [];
  if (start < 0) return { resolved, unresolved, matched };
  const visited = new Set([start * nameCount + startName + 1]);
  const unresolvedSeen = new Set();
  let frontier = [start, startName];
  while (frontier.length > 0) {
    const following = [];
    for (let f = 0; f < frontier.length; f += 2) {
      const n = frontier[f];
      const column = frontier[f + 1];
      const { start: first, list } = side;
      let matchedAny = false;
      for (let k = first[n]; k < first[n + 1]; k++) {
        const e = list[k];
        if (here[e] < 0 || here[e] !== column) continue;
        matchedAny = true;
        matched.push(e);
        const other = nextId[e];
        const otherColumn = nextColumn[e];
        const key = other * nameCount + otherColumn + 1;
        if (otherColumn < 0 || names[otherColumn] === "" || visited.has(key)) continue;
        visited.add(key);
        resolved.push({ id: graphBlock.ids[other], column: names[otherColumn] });
        following.push(other, otherColumn);
      }
      if (first[n + 1] > first[n] && !matchedAny && !unresolvedSeen.has(n)) {
        unresolvedSeen.add(n);
        unresolved.push(graphBlock.ids[n]);
      }
    }
    frontier = following;
  }
  return { resolved, unresolved, matched };
}
