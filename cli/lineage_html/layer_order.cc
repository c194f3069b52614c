#include "cli/lineage_html/layer_order.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tovu::lineage_html {
namespace {

// Each sweep pulls a card towards the mean place of its neighbours on one side; four are enough
// for most of the gain, and each costs one pass over the links plus a sort per layer.
constexpr int kSweeps = 4;

}  // namespace

std::vector<std::size_t> order_within_layers(const GraphData& data) {
  const std::size_t n = data.nodes.size();
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(n);
  for (std::size_t i = 0; i < n; ++i) index.emplace(data.nodes[i].id, i);

  // Distinct links between two different records, in both directions.
  std::vector<std::vector<std::size_t>> ups(n);
  std::vector<std::vector<std::size_t>> downs(n);
  {
    std::vector<std::pair<std::size_t, std::size_t>> links;
    links.reserve(data.edges.size());
    for (const ExportEdge& edge : data.edges) {
      auto up = index.find(edge.upstream);
      auto down = index.find(edge.downstream);
      if (up == index.end() || down == index.end() || up->second == down->second) continue;
      links.emplace_back(up->second, down->second);
    }
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    for (const auto& [up, down] : links) {
      downs[up].push_back(down);
      ups[down].push_back(up);
    }
  }

  // Layers as runs of data.nodes, which is sorted by layer.
  std::vector<std::vector<std::size_t>> layers;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || data.nodes[i].layer != data.nodes[i - 1].layer) layers.emplace_back();
    layers.back().push_back(i);
  }

  // A card's place as a fraction of its layer's height, so that layers of different sizes
  // compare.
  std::vector<double> place(n, 0.0);
  auto set_places = [&place](const std::vector<std::size_t>& layer) {
    const double size = static_cast<double>(layer.size());
    for (std::size_t k = 0; k < layer.size(); ++k) {
      place[layer[k]] = (static_cast<double>(k) + 0.5) / size;
    }
  };
  for (const auto& layer : layers) set_places(layer);

  std::vector<double> key(n, 0.0);
  auto sweep_layer = [&](std::vector<std::size_t>& layer,
                         const std::vector<std::vector<std::size_t>>& neighbours) {
    for (std::size_t i : layer) {
      const auto& list = neighbours[i];
      if (list.empty()) {
        key[i] = place[i];  // no neighbour on this side: stays where it is
        continue;
      }
      double sum = 0.0;
      for (std::size_t j : list) sum += place[j];
      key[i] = sum / static_cast<double>(list.size());
    }
    std::stable_sort(layer.begin(), layer.end(),
                     [&key](std::size_t a, std::size_t b) { return key[a] < key[b]; });
    set_places(layer);
  };
  for (int s = 0; s < kSweeps; ++s) {
    if (s % 2 == 0) {
      for (auto& layer : layers) sweep_layer(layer, ups);
    } else {
      for (auto it = layers.rbegin(); it != layers.rend(); ++it) sweep_layer(*it, downs);
    }
  }

  std::vector<std::size_t> order;
  order.reserve(n);
  for (const auto& layer : layers) order.insert(order.end(), layer.begin(), layer.end());
  return order;
}

}  // namespace tovu::lineage_html
