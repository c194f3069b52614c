// Orders models so that each comes after the models it depends on. Depth-first with an explicit
// stack: real projects have dependency chains thousands of models long, and no chain depth may
// overflow the call stack or be cut off.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovu::adapters::dbt {

// `id_of(i)` gives the unique id of model i (0 <= i < count), `deps_of(i)` its dependency ids (a
// range of texts). Returns model indices in dependency order, each indexed id once (a later model
// with the same id replaces an earlier one). A dependency reached again while still in progress (a
// cycle) is skipped, so one model of the cycle is placed before a model it depends on. Ids that
// are not models are not followed.
template <typename IdOf, typename DepsOf>
std::vector<std::size_t> dependency_order(std::size_t count, IdOf id_of, DepsOf deps_of) {
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(count);
  for (std::size_t i = 0; i < count; ++i) index.insert_or_assign(std::string_view(id_of(i)), i);

  enum class State : unsigned char { InProgress, Done };
  std::unordered_map<std::string_view, State> state;
  state.reserve(count * 2);
  std::vector<std::size_t> out;
  out.reserve(index.size());

  struct Frame {
    std::size_t model;
    std::size_t next_dep;
  };
  std::vector<Frame> stack;

  auto visit = [&](std::string_view id) {
    if (!state.try_emplace(id, State::InProgress).second) return;
    auto it = index.find(id);
    if (it == index.end()) {
      state[id] = State::Done;
      return;
    }
    stack.push_back(Frame{it->second, 0});
  };

  for (std::size_t i = 0; i < count; ++i) {
    visit(id_of(i));
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto& deps = deps_of(top.model);
      if (top.next_dep < std::size(deps)) {
        std::string_view dep = *(std::begin(deps) + static_cast<std::ptrdiff_t>(top.next_dep));
        ++top.next_dep;
        visit(dep);  // may push, invalidating `top`
        continue;
      }
      std::size_t done = top.model;
      stack.pop_back();
      state[std::string_view(id_of(done))] = State::Done;
      out.push_back(done);
    }
  }
  return out;
}

}  // namespace tovu::adapters::dbt
