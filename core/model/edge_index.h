// Lineage edges grouped by the node at one of their ends, in one flat array with each group in
// edge order, so that a walk meets exactly the edges a scan of the whole list would, in the same
// order, without rescanning the list for every step. Building costs one hash lookup per edge; the
// few nodes with very many edges get a per-column index on first use so that their look-ups stay
// cheap.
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

namespace tovu::model {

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

// Which end of an edge the index groups by.
enum class EdgeEnd : std::uint8_t {
  Downstream,    // the model that reads
  UpstreamNode,  // the node that is read (edges from sources are left out)
};

class EdgeIndex {
 public:
  EdgeIndex(const std::vector<LineageEdge>& edges, EdgeEnd end);
  ~EdgeIndex();

  // Every edge, of either kind, with this node at the indexed end, in edge order.
  std::span<const std::uint32_t> at_node(std::string_view node) const;

  // Calls `visit(edge)` for every column-level edge with this node and column at the indexed
  // end, in edge order; returns how many there were.
  template <typename Visit>
  std::size_t for_each_at_column(std::string_view node, std::string_view column,
                                 Visit&& visit) const {
    const Candidates candidates = lookup(node, column);
    std::size_t matches = 0;
    for (std::uint32_t position : candidates.positions) {
      const LineageEdge& edge = edges_[position];
      if (candidates.exact || (edge.column && column_at_end(edge) == column)) {
        ++matches;
        visit(edge);
      }
    }
    return matches;
  }

  const LineageEdge& edge(std::uint32_t position) const { return edges_[position]; }

 private:
  // Edge positions that may match; when not `exact`, the caller filters by column.
  struct Candidates {
    std::span<const std::uint32_t> positions;
    bool exact = false;
  };
  Candidates lookup(std::string_view node, std::string_view column) const;

  std::string_view column_at_end(const LineageEdge& edge) const {
    return end_ == EdgeEnd::Downstream ? edge.column->downstream_column.view()
                                       : edge.column->upstream_column.view();
  }

  const std::vector<LineageEdge>& edges_;
  EdgeEnd end_;
  std::unordered_map<std::string_view, std::uint32_t> slot_of_node_;
  std::vector<std::uint32_t> offsets_;    // slot s holds positions_[offsets_[s], offsets_[s+1])
  std::vector<std::uint32_t> positions_;  // edge positions grouped by slot, in edge order
  // Nodes with very many edges get a per-column index on first use.
  using ByColumn = std::unordered_map<std::string_view, std::vector<std::uint32_t>>;
  mutable std::vector<std::unique_ptr<ByColumn>> wide_;
};

}  // namespace tovu::model
