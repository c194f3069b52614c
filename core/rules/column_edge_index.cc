/*
 * Builds the same two-pass flat grouping as the model's EdgeIndex, restricted to column-level
 * edges whose upstream is a node and keyed by that upstream node. For small groups, `lookup`
 * returns the node's whole group and the caller filters it by column. For groups above kScanLimit,
 * it returns the exact positions for one upstream column, from a per-column map built on the first
 * call and kept in `wide_`.
 */
#include "core/rules/column_edge_index.h"

#include <limits>

namespace tovu::rules {
namespace {

// A group larger than this gets its own per-column index when first looked up.
constexpr std::size_t kScanLimit = 64;
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ColumnEdgeIndex::ColumnEdgeIndex(const std::vector<model::LineageEdge>& edges) : edges_(edges) {
  std::vector<std::uint32_t> slot_of_edge(edges.size(), kNoSlot);
  std::vector<std::uint32_t> counts;
  std::string_view previous_node;
  std::uint32_t previous_slot = kNoSlot;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const model::LineageEdge& e = edges[i];
    // Node-level edges and edges from sources keep kNoSlot, so they never appear in any group.
    if (!e.column || !e.upstream.is_node()) continue;
    const std::string_view node = e.upstream.node_id().view();
    // A model's edges often read the same upstream one after another; skip the hash then.
    if (previous_slot == kNoSlot || node != previous_node) {
      auto [it, inserted] =
          slot_of_node_.try_emplace(node, static_cast<std::uint32_t>(counts.size()));
      if (inserted) counts.push_back(0);
      previous_node = node;
      previous_slot = it->second;
    }
    slot_of_edge[i] = previous_slot;
    ++counts[previous_slot];
  }
  offsets_.assign(counts.size() + 1, 0);
  for (std::size_t s = 0; s < counts.size(); ++s) offsets_[s + 1] = offsets_[s] + counts[s];
  positions_.resize(offsets_.back());
  std::vector<std::uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (slot_of_edge[i] != kNoSlot) positions_[fill[slot_of_edge[i]]++] = static_cast<std::uint32_t>(i);
  }
  wide_.resize(counts.size());
}

ColumnEdgeIndex::~ColumnEdgeIndex() = default;

ColumnEdgeIndex::Candidates ColumnEdgeIndex::lookup(std::string_view node,
                                                    std::string_view column) const {
  auto it = slot_of_node_.find(node);
  if (it == slot_of_node_.end()) return {};
  const std::uint32_t slot = it->second;
  const std::span<const std::uint32_t> group(positions_.data() + offsets_[slot],
                                             offsets_[slot + 1] - offsets_[slot]);
  // A group of 64 or fewer edges is filtered linearly by the caller; a group of 65 or more gets
  // its column map on its first lookup.
  if (group.size() <= kScanLimit) return {group, false};
  if (!wide_[slot]) {
    wide_[slot] = std::make_unique<ByColumn>();
    for (std::uint32_t position : group) {
      (*wide_[slot])[edges_[position].column->upstream_column.view()].push_back(position);
    }
  }
  auto found = wide_[slot]->find(column);
  // An unknown column gives an empty span, so the caller visits nothing.
  if (found == wide_[slot]->end()) return {};
  return {found->second, true};
}

}  // namespace tovu::rules
