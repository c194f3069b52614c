function updateSearchCount() {
  if (highlight.mode !== "search") {
    searchCount.hidden = true;
    return;
  }
  const n = highlight.order.length;
  searchCount.textContent = n === 0 ? "No matches" : `${searchStep + 1} of ${n}`;
  searchCount.hidden = false;
}


// A scoped view is searched first; only a search with no match in it but some outside widens
// to the whole project (one that matches nothing leaves the view as it is).
searchInput.addEventListener("input", () => {
  decideHighlight();
  if (highlight.mode === "search" && highlight.order.length === 0 && visibleIds !== null &&
      data.nodes.some(searchMatch(searchQuery))) {
    expandToWholeProject(false);
    decideHighlight();
  }
  showCurrentMatch();
});

// The view goes to the current match first, so that only the cards around it are drawn and
// highlighted, not also those of the place it leaves.
function showCurrentMatch() {
  if (highlight.mode === "search" && highlight.current !== null) {
    revealCard(highlight.current, null);
  }
  paintHighlight();
}

// Enter steps to the next match, Shift+Enter back to the one before.
searchInput.addEventListener("keydown", (event) => {
  if (event.key !== "Enter" || highlight.mode !== "search" || highlight.order.length === 0) {
    return;
  }
  event.preventDefault();
  searchStep += event.shiftKey ? -1 : 1;
  decideHighlight();
  showCurrentMatch();
});
