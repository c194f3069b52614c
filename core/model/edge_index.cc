/*
 * Groups the positions of one edge list by the node at the chosen end, using two passes of a
 * counting sort. The first pass gives each node a slot and counts its edges; the second writes
 * positions into one flat array at per-slot cursors. `at_node` and `lookup` both map a node to its
 * slot through `slot_of_node_` and read that slot's range of `positions_`. The index keeps a
 * reference to the edge list, so the list must outlive it and stay unchanged.
 */
#include "core/model/edge_index.h"

#include <limits>

namespace tovu::model {
namespace {

// A group larger than this gets its own per-column index when first looked up.
constexpr std::size_t kScanLimit = 64;
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

}  // namespace

EdgeIndex::EdgeIndex(const std::vector<LineageEdge>& edges, EdgeEnd end)
    : edges_(edges), end_(end) {
  // The slot of each edge, or kNoSlot for an edge that is left out (a source upstream when
  // grouping upstream), so the second pass needs no second hash lookup.
  std::vector<std::uint32_t> slot_of_edge(edges.size(), kNoSlot);
  std::vector<std::uint32_t> counts;
  std::string_view previous_node;
  // Starting at kNoSlot forces a hash lookup for the first edge, even if its node text equals the
  // empty `previous_node`.
  std::uint32_t previous_slot = kNoSlot;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const LineageEdge& e = edges[i];
    std::string_view node;
    if (end == EdgeEnd::Downstream) {
      node = e.downstream.view();
    } else if (e.upstream.is_node()) {
      node = e.upstream.node_id().view();
    } else {
      continue;
    }
    // Edges come model by model, so runs of the same node are common; skip the hash then.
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
  // Prefix sums: counts {3, 1, 2} give offsets {0, 3, 4, 6}, so slot 1 covers positions_[3, 4).
  for (std::size_t s = 0; s < counts.size(); ++s) offsets_[s + 1] = offsets_[s] + counts[s];
  positions_.resize(offsets_.back());
  std::vector<std::uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (slot_of_edge[i] != kNoSlot) {
      // Edges are visited in order and each cursor only moves forward, so every group stays in
      // ascending edge order.
      positions_[fill[slot_of_edge[i]]++] = static_cast<std::uint32_t>(i);
    }
  }
  wide_.resize(counts.size());
}

EdgeIndex::~EdgeIndex() = default;

std::span<const std::uint32_t> EdgeIndex::at_node(std::string_view node) const {
  auto it = slot_of_node_.find(node);
  if (it == slot_of_node_.end()) return {};
  const std::uint32_t slot = it->second;
  return {positions_.data() + offsets_[slot], offsets_[slot + 1] - offsets_[slot]};
}

EdgeIndex::Candidates EdgeIndex::lookup(std::string_view node, std::string_view column) const {
  auto it = slot_of_node_.find(node);
  if (it == slot_of_node_.end()) return {};
  const std::uint32_t slot = it->second;
  const std::span<const std::uint32_t> group(positions_.data() + offsets_[slot],
                                             offsets_[slot + 1] - offsets_[slot]);
  if (group.size() <= kScanLimit) return {group, false};
  if (!wide_[slot]) {
    wide_[slot] = std::make_unique<ByColumn>();
    for (std::uint32_t position : group) {
      const LineageEdge& edge = edges_[position];
      // Node-level edges have no column and stay out of the map, so an exact result holds only
      // column-level edges.
      if (edge.column) (*wide_[slot])[column_at_end(edge)].push_back(position);
    }
  }
  auto found = wide_[slot]->find(column);
  if (found == wide_[slot]->end()) return {};
  return {found->second, true};
}

}  // namespace tovu::model
