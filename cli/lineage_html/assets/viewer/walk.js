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
// Ancestors and descendants of one id, each without the start.
function bfsNodeLevel(startId) {
  const walk = (index, next) => {
    const seen = new Set([startId]);
    const found = new Set();
    let frontier = [startId];
    while (frontier.length > 0) {
      const following = [];
      for (const id of frontier) {
        for (const edge of index.get(id) || []) {
          const other = next(edge);
          if (seen.has(other)) continue;
          seen.add(other);
          found.add(other);
          following.push(other);
        }
      }
      frontier = following;
    }
    return found;
  };
  return {
    ancestors: walk(upstreamOf, (edge) => edge.upstream),
    descendants: walk(downstreamOf, (edge) => edge.downstream),
  };
}

function relatedIds(startId) {
  const { ancestors, descendants } = bfsNodeLevel(startId);
  return new Set([startId, ...ancestors, ...descendants]);
}
// One direction of the column walk, level by level; mirrors the command's own column walk.
function bfsColumn(startId, startColumn, direction) {
  const up = direction === "up";
  const index = up ? upstreamOf : downstreamOf;
  const visited = new Set([edgeKey(startId, startColumn)]);
  const resolved = [];
  const unresolved = [];
  const unresolvedSeen = new Set();
  const matched = [];
  let frontier = [{ id: startId, column: startColumn }];
  while (frontier.length > 0) {
    const following = [];
    for (const pair of frontier) {
      const edges = index.get(pair.id) || [];
      let matchedAny = false;
      for (const edge of edges) {
        const here = up ? edge.downstream_column : edge.upstream_column;
        if (here === undefined || here !== pair.column) continue;
        matchedAny = true;
        matched.push(edge);
        const next = up
          ? { id: edge.upstream, column: edge.upstream_column }
          : { id: edge.downstream, column: edge.downstream_column };
        const key = edgeKey(next.id, next.column);
        if (!next.column || visited.has(key)) continue;
        visited.add(key);
        resolved.push(next);
        following.push(next);
      }
      if (edges.length > 0 && !matchedAny && !unresolvedSeen.has(pair.id)) {
        unresolvedSeen.add(pair.id);
        unresolved.push(pair.id);
      }
    }
    frontier = following;
  }
  return { resolved, unresolved, matched };
}
