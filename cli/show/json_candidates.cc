#include "cli/show/json_candidates.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tovu::show {
namespace {

enum class StringState { Outside, Inside, Escaped };

bool opens(char c) { return c == '{' || c == '['; }
bool closes(char c) { return c == '}' || c == ']'; }

// One pass over the text. `slots[k]` ends up as the end of the k-th start, or kNone. While a
// start waits for its closing bracket its slot links it to the next start of the same level in a
// circular list, so that levels merge in constant time and no memory is held per start beyond
// its slot and, while it leads a level, one entry of a lane.
template <typename Offset>
class Scan {
 public:
  static constexpr Offset kNone = std::numeric_limits<Offset>::max();

  explicit Scan(std::string_view text) {
    slots_.reserve(static_cast<std::size_t>(std::count_if(text.begin(), text.end(), opens)));
    for (std::size_t position = 0; position < text.size(); ++position)
      step(text[position], position);
    for (Lane& lane : lanes_) {
      for (Offset tail : lane.levels) resolve(tail, kNone);
    }
  }

  std::vector<Offset> take() { return std::move(slots_); }

 private:
  // Starts that share one string state from the current byte on. `levels.back()` is the tail of
  // the list of starts that the next closing bracket ends, the entry below those that need two,
  // and so on.
  struct Lane {
    StringState state = StringState::Outside;
    std::vector<Offset> levels;
  };

  // Writes `end` into every slot of the circular list that `tail` belongs to.
  void resolve(Offset tail, Offset end) {
    Offset at = slots_[tail];
    for (;;) {
      const Offset next = slots_[at];
      slots_[at] = end;
      if (at == tail) return;
      at = next;
    }
  }

  // Both lanes see the same bytes in the same string state from now on, so a start that needs k
  // more closing brackets in one needs k in the merged lane too. Swapping the links of two tails
  // joins their circular lists.
  void merge_into(Lane& into, Lane& from) {
    if (into.levels.size() < from.levels.size()) std::swap(into.levels, from.levels);
    const std::size_t n = from.levels.size();
    const std::size_t m = into.levels.size();
    for (std::size_t k = 1; k <= n; ++k) {
      std::swap(slots_[into.levels[m - k]], slots_[from.levels[n - k]]);
    }
    from.levels.clear();
  }

  void step(char c, std::size_t position) {
    if (opens(c)) {
      const bool has_outside = std::any_of(lanes_.begin(), lanes_.end(), [](const Lane& lane) {
        return lane.state == StringState::Outside;
      });
      if (!has_outside) lanes_.push_back(Lane{});
    }
    for (Lane& lane : lanes_) step(lane, c, position);

    // Lanes without pending starts are dropped; lanes that reached the same state are merged.
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
      for (std::size_t j = i + 1; j < lanes_.size(); ++j) {
        if (lanes_[j].state == lanes_[i].state) merge_into(lanes_[i], lanes_[j]);
      }
    }
    std::erase_if(lanes_, [](const Lane& lane) { return lane.levels.empty(); });
  }

  void step(Lane& lane, char c, std::size_t position) {
    switch (lane.state) {
      case StringState::Escaped: lane.state = StringState::Inside; return;
      case StringState::Inside:
        if (c == '"') lane.state = StringState::Outside;
        if (c == '\\') lane.state = StringState::Escaped;
        return;
      case StringState::Outside:
        if (c == '"') {
          lane.state = StringState::Inside;
        } else if (opens(c)) {
          // The one lane outside a string owns the start at this byte: a list of one.
          const auto index = static_cast<Offset>(slots_.size());
          slots_.push_back(index);
          lane.levels.push_back(index);
        } else if (closes(c) && !lane.levels.empty()) {
          resolve(lane.levels.back(), static_cast<Offset>(position));
          lane.levels.pop_back();
        }
        return;
    }
  }

  std::vector<Offset> slots_;
  std::vector<Lane> lanes_;
};

}  // namespace

JsonCandidates::JsonCandidates(std::string_view text) {
  // The largest offset stands for "no end", so it must not be a position of the text.
  if (text.size() < std::numeric_limits<std::uint32_t>::max()) {
    small_ = Scan<std::uint32_t>(text).take();
  } else {
    large_ = Scan<std::size_t>(text).take();
  }
}

std::size_t JsonCandidates::end(std::size_t k) const {
  if (small_.empty())
    return large_[k] == Scan<std::size_t>::kNone ? std::string_view::npos : large_[k];
  return small_[k] == Scan<std::uint32_t>::kNone ? std::string_view::npos : small_[k];
}

std::vector<JsonCandidate> find_json_candidates(std::string_view text) {
  const JsonCandidates candidates(text);
  std::vector<JsonCandidate> out;
  out.reserve(candidates.size());
  for (std::size_t position = 0; position < text.size(); ++position) {
    if (opens(text[position])) out.push_back({position, candidates.end(out.size())});
  }
  return out;
}

}  // namespace tovu::show
