function updateScopeBanner() {
  // A page written for a target can always go back to it.
  backBanner.hidden = visibleIds !== null || data.initial_target === undefined ||
    !byId.has(data.initial_target);
  if (visibleIds === null) {
    banner.hidden = true;
    return;
  }
  const record = selectedId !== null ? byId.get(selectedId) : undefined;
  const what = record ? `${kindTerm(record)} ${record.name}` : "the selected target";
  bannerText.textContent = `Showing ${what} and its lineage only.`;
  banner.hidden = false;
}

// Drawn unless the caller draws next (see render).
function expandToWholeProject(draw = true) {
  if (visibleIds === null) return;
  visibleIds = null;
  scopeVersion += 1;
  updateScopeBanner();
  revealId = selectedId;
  render(draw);
}

expandButton.addEventListener("click", () => expandToWholeProject());
backButton.addEventListener("click", () => {
  visibleIds = relatedIds(data.initial_target);
  scopeVersion += 1;
  revealId = data.initial_target;
  selectNode(data.initial_target);
  updateScopeBanner();
});
// The selected card, or else the card at the top left of the view, keeps its place on screen.
columnsToggle.addEventListener("change", () => {
  const anchor = anchorCard();
  showColumns = columnsToggle.checked;
  if (showColumns) loadColumnEdges();
  if (anchor) {
    revealId = anchor.id;
    revealAt = anchor.at;
  }
  render();
});
// One listener for the whole canvas: a column row selects its card and then the column, any
// other part of a card selects the card, the canvas background (or the scroll area around a
// canvas smaller than the window) clears the selection.
graphScroll.addEventListener("click", (event) => {
  const target = event.target;
  // In the overview a click goes back to cards there, selecting the card it hit.
  if (inOverview()) {
    const box = graphScroll.getBoundingClientRect();
    clickIntoCards((graphScroll.scrollLeft + event.clientX - box.left) / zoom,
      (graphScroll.scrollTop + event.clientY - box.top) / zoom);
    return;
  }
  const card = target.closest ? target.closest(".node-box") : null;
  const row = card ? columnRowAt(card, event.clientX, event.clientY) : null;
  if (row) {
    selectNode(card.dataset.id, row.column.name);
  } else if (card) {
    selectNode(card.dataset.id);
  } else if (target === svg || target === graphScroll) {
    clearSelection();
  }
});
graphScroll.addEventListener("scroll", scheduleWindowCheck, { passive: true });
graphScroll.addEventListener("pointermove", hoverRow, { passive: true });
graphScroll.addEventListener("pointerleave", () => hoverRow(null));
if (typeof ResizeObserver === "function") {
  new ResizeObserver(scheduleWindowCheck).observe(graphScroll);
}

if (data.initial_target !== undefined && byId.has(data.initial_target)) {
  visibleIds = relatedIds(data.initial_target);
  scopeVersion += 1;
  if (data.initial_column !== undefined) showColumns = true;
  columnsToggle.checked = showColumns;
  revealId = data.initial_target;
  selectNode(data.initial_target, data.initial_column ?? null);
  updateScopeBanner();
} else {
  columnsToggle.checked = showColumns;
  render();
}

// What the page's start script may ask of the viewer once it is drawn.
return {
  // Each reads ahead of need, a few milliseconds at a time whenever the page is idle (a no-op
  // once read): the table of ids; the whole project's layout without columns; the column block,
  // the real edges, the rows they attach to, the memory of their geometry and the layout with
  // columns.
  readIds: (deadline) => runAtIdle(stepsOf(idNumbersReading()), deadline),
  layOutWholeProject: (deadline) => runAtIdle(stepsOf(wholePlain()), deadline),
  readColumns: () => {
    // Laid out with columns for the scope shown, unless they are already: the cards and then
    // their edges, a slice at a time.
    const scope = scopeVersion;
    const missing = () => scope === scopeVersion &&
      (laidOut.columns === null || laidOut.columns.scope !== scopeVersion);
    // Each step a few milliseconds; whatever needs a part sooner finishes that part at once.
    const steps = (function* prepare() {
      yield* stepsOf(columnBlockReading());
      yield* stepsOf(columnEdgesPreparing());
      const set = preparedEdges;
      if (set === null) return;
      yield* stepsOf(anchorRowsWork(set));
      yield* geometryReservationSteps(set, "columns");
      // Made a slice at a time; showing the columns meanwhile finishes it at once.
      if (missing()) {
        finishColumnsJob();
        columnsJob = columnsLayoutJob(set);
        yield* stepsOf(columnsJob);
      }
      const made = laidOut.columns;
      if (!showColumns && made !== null && made.scope === scopeVersion) {
        yield* columnsWarmingSteps(made);
      }
    })();
    // Once the real edges are loaded (their geometry made), the rest is left.
    whenIdle((deadline) => runAtIdle(steps, deadline, () => !columnEdgesLoaded));
  },
};
