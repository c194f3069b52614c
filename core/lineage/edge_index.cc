/*
 * Builds both lookup maps once from the edge list and answers each lookup with a span of edge
 * positions. The keys are views into the edges' own ids, so the vector passed in must outlive the
 * index and stay unchanged.
 */
#include "core/lineage/edge_index.h"

namespace tovu::lineage {

EdgeIndex::EdgeIndex(const std::vector<model::LineageEdge>& edges, EdgeEnd end) : edges_(edges) {
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const model::LineageEdge& e = edges[i];
    const auto position = static_cast<std::uint32_t>(i);
    std::string_view node;
    if (end == EdgeEnd::Downstream) {
      node = e.downstream.view();
    } else if (e.upstream.is_node()) {
      node = e.upstream.node_id().view();
    } else {
      continue;
    }
    // Positions are pushed in increasing order, so each group keeps the order of the edge list.
    by_node_[node].push_back(position);
    if (e.column) {
      const model::ColumnName& column =
          end == EdgeEnd::Downstream ? e.column->downstream_column : e.column->upstream_column;
      by_column_[{node, column.view()}].push_back(position);
    }
  }
}

std::span<const std::uint32_t> EdgeIndex::at_node(std::string_view node) const {
  auto it = by_node_.find(node);
  // A node with no edges at this end gives an empty span, not an error.
  if (it == by_node_.end()) return {};
  return it->second;
}

std::span<const std::uint32_t> EdgeIndex::at_column(std::string_view node,
                                                    std::string_view column) const {
  auto it = by_column_.find({node, column});
  if (it == by_column_.end()) return {};
  return it->second;
}

}  // namespace tovu::lineage
