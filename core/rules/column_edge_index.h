// Column-level lineage edges grouped by their upstream node and column, for the Rules' lineage
// checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model/model.h"

namespace tovu::rules {

// A (node id, column name) pair, viewing texts owned by the project or a change.
using ColumnKey = std::pair<std::string_view, std::string_view>;

struct ColumnKeyHash {
  std::size_t operator()(const ColumnKey& key) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(key.first);
    return h ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) +
                (h >> 2));
  }
};

using ColumnKeySet = std::unordered_set<ColumnKey, ColumnKeyHash>;

// The column-level edges whose upstream is a node (edges from sources are left out: the Rules
// only follow node columns), grouped by that node in one flat array, each group in edge order.
// `readers` yields exactly the edges, in the order, that a scan of the whole list would.
// Building costs one hash lookup per edge; the few nodes read through very many edges get a
// per-column index on first use so that their look-ups stay cheap.
class ColumnEdgeIndex {
 public:
  explicit ColumnEdgeIndex(const std::vector<model::LineageEdge>& edges);
  ~ColumnEdgeIndex();

  // Calls `visit(edge)` for every column-level edge reading `column` of `node`, in edge order.
  template <typename Visit>
  void for_each_reader(std::string_view node, std::string_view column, Visit&& visit) const {
    const Candidates candidates = lookup(node, column);
    for (std::uint32_t position : candidates.positions) {
      const model::LineageEdge& edge = edges_[position];
      if (candidates.exact || edge.column->upstream_column.view() == column) visit(edge);
    }
  }

 private:
  // Edge positions that may read the column; when not `exact`, the caller filters by column.
  struct Candidates {
    std::span<const std::uint32_t> positions;
    bool exact = false;
  };
  Candidates lookup(std::string_view node, std::string_view column) const;

  const std::vector<model::LineageEdge>& edges_;
  std::unordered_map<std::string_view, std::uint32_t> slot_of_node_;
  std::vector<std::uint32_t> offsets_;    // slot s holds positions_[offsets_[s], offsets_[s+1])
  std::vector<std::uint32_t> positions_;  // edge positions, grouped by slot, in edge order
  using ByColumn = std::unordered_map<std::string_view, std::vector<std::uint32_t>>;
  mutable std::vector<std::unique_ptr<ByColumn>> wide_;  // per slot, built on demand
};

}  // namespace tovu::rules
