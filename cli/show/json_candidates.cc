#include "cli/show/json_candidates.h"

#include <algorithm>
#include <utility>

namespace tovu::show {
namespace {

enum class StringState { Outside, Inside, Escaped };

// Starts that share one string state from the current byte on. `levels.back()` holds the starts
// that the next closing bracket ends, the level below those that need two, and so on.
struct Lane {
  StringState state = StringState::Outside;
  std::vector<std::vector<std::size_t>> levels;  // indexes into the candidate list
};

// Both lanes see the same bytes in the same string state from now on, so a start that needs k
// more closing brackets in one needs k in the merged lane too.
void merge_into(Lane& into, Lane& from) {
  if (into.levels.size() < from.levels.size()) std::swap(into.levels, from.levels);
  const std::size_t n = from.levels.size();
  const std::size_t m = into.levels.size();
  for (std::size_t k = 1; k <= n; ++k) {
    auto& dst = into.levels[m - k];
    auto& src = from.levels[n - k];
    if (dst.size() < src.size()) std::swap(dst, src);
    dst.insert(dst.end(), src.begin(), src.end());
  }
  from.levels.clear();
}

void step(Lane& lane, char c, std::size_t position, std::vector<JsonCandidate>& candidates,
          std::size_t new_start) {
  switch (lane.state) {
    case StringState::Escaped:
      lane.state = StringState::Inside;
      return;
    case StringState::Inside:
      if (c == '"') lane.state = StringState::Outside;
      if (c == '\\') lane.state = StringState::Escaped;
      return;
    case StringState::Outside:
      if (c == '"') {
        lane.state = StringState::Inside;
      } else if (c == '{' || c == '[') {
        // The one lane outside a string owns the start at this byte.
        lane.levels.push_back({new_start});
      } else if ((c == '}' || c == ']') && !lane.levels.empty()) {
        for (std::size_t index : lane.levels.back()) candidates[index].end = position;
        lane.levels.pop_back();
      }
      return;
  }
}

}  // namespace

std::vector<JsonCandidate> find_json_candidates(std::string_view text) {
  std::vector<JsonCandidate> candidates;
  std::vector<Lane> lanes;
  lanes.reserve(4);
  for (std::size_t position = 0; position < text.size(); ++position) {
    const char c = text[position];
    std::size_t new_start = std::string_view::npos;
    if (c == '{' || c == '[') {
      new_start = candidates.size();
      candidates.push_back({position, std::string_view::npos});
      const bool has_outside = std::any_of(lanes.begin(), lanes.end(), [](const Lane& lane) {
        return lane.state == StringState::Outside;
      });
      if (!has_outside) lanes.push_back(Lane{});
    }
    for (Lane& lane : lanes) step(lane, c, position, candidates, new_start);

    // Lanes without pending starts are dropped; lanes that reached the same state are merged.
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      for (std::size_t j = i + 1; j < lanes.size(); ++j) {
        if (lanes[j].state == lanes[i].state) merge_into(lanes[i], lanes[j]);
      }
    }
    std::erase_if(lanes, [](const Lane& lane) { return lane.levels.empty(); });
  }
  return candidates;
}

}  // namespace tovu::show
