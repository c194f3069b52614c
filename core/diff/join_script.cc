/*
 * Builds a longest-common-subsequence table over the two join lists, traces it back from the end
 * into Keep, Delete and Insert steps, and reverses them into forward order. append_join_changes
 * then walks that script once, pairing each Delete with an Insert right after it into a
 * replacement and counting the position in the current list.
 */
#include "core/diff/join_script.h"

#include <algorithm>
#include <cstddef>

namespace tovu::diff {

std::vector<JoinEditStep> join_edit_script(std::span<const JoinKind> baseline,
                                           std::span<const JoinKind> current) {
  const std::size_t m = baseline.size();
  const std::size_t n = current.size();
  const std::size_t width = n + 1;
  // Row-major (m+1) x (n+1) table of common-subsequence lengths; row 0 and column 0 stay zero.
  std::vector<std::size_t> table((m + 1) * width, 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return table[i * width + j]; };
  for (std::size_t i = 1; i <= m; ++i) {
    for (std::size_t j = 1; j <= n; ++j) {
      // For baseline Inner,Left and current Left: at(1,1) is 0 and at(2,1) is at(1,0) + 1 = 1.
      at(i, j) = baseline[i - 1] == current[j - 1] ? at(i - 1, j - 1) + 1
                                                   : std::max(at(i - 1, j), at(i, j - 1));
    }
  }

  std::vector<JoinEditStep> steps;
  // Each step consumes at least one element of either list, so the script has at most m + n steps.
  steps.reserve(m + n);
  std::size_t i = m;
  std::size_t j = n;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && baseline[i - 1] == current[j - 1]) {
      steps.push_back({JoinEditOp::Keep, baseline[i - 1]});
      --i;
      --j;
    } else if (i > 0 && j > 0) {
      // On a tie Insert is taken; since steps are collected backward, these Inserts land after the
      // Deletes once reversed.
      if (at(i, j - 1) >= at(i - 1, j)) {
        steps.push_back({JoinEditOp::Insert, current[j - 1]});
        --j;
      } else {
        steps.push_back({JoinEditOp::Delete, baseline[i - 1]});
        --i;
      }
    } else if (j == 0) {
      steps.push_back({JoinEditOp::Delete, baseline[i - 1]});
      --i;
    } else {
      steps.push_back({JoinEditOp::Insert, current[j - 1]});
      --j;
    }
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

void append_join_changes(const NodeId& node, std::span<const JoinKind> baseline,
                         std::span<const JoinKind> current, std::vector<Change>& out) {
  if (baseline.empty() && current.empty()) return;
  const std::vector<JoinEditStep> steps = join_edit_script(baseline, current);
  std::size_t position = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const JoinEditStep& step = steps[k];
    switch (step.op) {
      case JoinEditOp::Keep: ++position; break;
      case JoinEditOp::Delete:
        if (k + 1 < steps.size() && steps[k + 1].op == JoinEditOp::Insert) {
          out.push_back(Change::JoinChanged{node, position, step.kind, steps[k + 1].kind});
          ++k;
          ++position;
        } else {
          // A lone Delete leaves the position unchanged, since that join has no place in the
          // current list.
          out.push_back(Change::JoinChanged{node, position, step.kind, std::nullopt});
        }
        break;
      case JoinEditOp::Insert:
        out.push_back(Change::JoinChanged{node, position, std::nullopt, step.kind});
        ++position;
        break;
    }
  }
}

}  // namespace tovu::diff
