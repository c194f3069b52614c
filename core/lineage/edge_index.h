// Lineage edges grouped by the node (and column) at one of their ends, each group in edge
// order, so that a walk visits exactly the edges a scan of the whole list would, in the same
// order, without rescanning the list for every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/model/model.h"

namespace tovu::lineage {

using ColumnKey = std::pair<std::string_view, std::string_view>;

struct ColumnKeyHash {
  std::size_t operator()(const ColumnKey& key) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(key.first);
    return h ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) +
                (h >> 2));
  }
};

// Which end of an edge the index groups by.
enum class EdgeEnd : std::uint8_t {
  Downstream,    // the model that reads
  UpstreamNode,  // the node that is read (edges from sources are left out)
};

class EdgeIndex {
 public:
  EdgeIndex(const std::vector<model::LineageEdge>& edges, EdgeEnd end);

  // Every edge, of either kind, with this node at the indexed end.
  std::span<const std::uint32_t> at_node(std::string_view node) const;
  // The column-level edges with this node and column at the indexed end.
  std::span<const std::uint32_t> at_column(std::string_view node, std::string_view column) const;

  const model::LineageEdge& edge(std::uint32_t position) const { return edges_[position]; }

 private:
  const std::vector<model::LineageEdge>& edges_;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_node_;
  std::unordered_map<ColumnKey, std::vector<std::uint32_t>, ColumnKeyHash> by_column_;
};

}  // namespace tovu::lineage
