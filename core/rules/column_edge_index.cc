#include "core/rules/column_edge_index.h"

namespace tovu::rules {

ColumnEdgeIndex::ColumnEdgeIndex(const std::vector<model::LineageEdge>& edges) : edges_(edges) {
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const model::LineageEdge& e = edges[i];
    if (!e.column || !e.upstream.is_node()) continue;
    by_upstream_column_[{e.upstream.node_id().view(), e.column->upstream_column.view()}].push_back(
        static_cast<std::uint32_t>(i));
  }
}

std::span<const std::uint32_t> ColumnEdgeIndex::readers(std::string_view node,
                                                        std::string_view column) const {
  auto it = by_upstream_column_.find({node, column});
  if (it == by_upstream_column_.end()) return {};
  return it->second;
}

}  // namespace tovu::rules
