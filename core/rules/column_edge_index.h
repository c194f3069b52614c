// Column-level lineage edges grouped by their upstream column, for the Rules' lineage checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// For every (upstream node, upstream column) the positions of the column-level edges that read
// it, in edge order. Edges from sources are left out: the Rules only follow node columns.
// Gives the same edges, in the same order, as a scan of the whole edge list would.
class ColumnEdgeIndex {
 public:
  explicit ColumnEdgeIndex(const std::vector<model::LineageEdge>& edges);

  std::span<const std::uint32_t> readers(std::string_view node, std::string_view column) const;
  const model::LineageEdge& edge(std::uint32_t position) const { return edges_[position]; }

 private:
  const std::vector<model::LineageEdge>& edges_;
  std::unordered_map<ColumnKey, std::vector<std::uint32_t>, ColumnKeyHash> by_upstream_column_;
};

}  // namespace tovu::rules
