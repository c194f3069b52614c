// The order of cards within each layer of the lineage page: related cards close together, so
// that a model's readers and sources sit near it instead of thousands of pixels away in name
// order. The export keeps its own (name) order; this order is the page's alone.
#pragma once

#include <cstddef>
#include <vector>

#include "cli/lineage_html/graph_data.h"

namespace tovu::lineage_html {

// Indexes into data.nodes, layer by layer (ascending), each layer ordered by a few barycentre
// sweeps over the model-level links (down, up, down, up), starting from the export's order.
// Ties keep their previous order, so the result is the same on every run.
std::vector<std::size_t> order_within_layers(const GraphData& data);

}  // namespace tovu::lineage_html
