#include "cli/lineage_html/layer_order.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tovu::lineage_html {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// A graph given layer by layer: the names of each layer (export order, which is name order), and
// links "up>down" between names; a name not in any layer is an id without a record.
struct Sketch {
  std::vector<std::vector<std::string>> layers;
  std::vector<std::string> links;
};

GraphData graph_of(const Sketch& sketch) {
  GraphData data;
  for (std::size_t l = 0; l < sketch.layers.size(); ++l) {
    for (const std::string& name : sketch.layers[l]) {
      data.nodes.push_back(
          {"model.p." + name, name, "node", "view", static_cast<std::uint32_t>(l), {}});
    }
  }
  for (const std::string& link : sketch.links) {
    const auto gt = link.find('>');
    data.edges.push_back(
        {"model.p." + link.substr(0, gt), "model.p." + link.substr(gt + 1), {}, {}});
  }
  return data;
}

// The names in the order given, one string a layer ("a b c").
std::vector<std::string> layers_of(const GraphData& data, const std::vector<std::size_t>& order) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const ExportNode& node = data.nodes[order[k]];
    if (k == 0 || node.layer != data.nodes[order[k - 1]].layer) {
      out.emplace_back();
    } else {
      out.back() += ' ';
    }
    out.back() += node.name;
  }
  return out;
}

std::vector<std::size_t> export_order(const GraphData& data) {
  std::vector<std::size_t> order(data.nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}

// Pairs of links between the same two layers that cross when each layer is drawn in `order`.
std::size_t crossings(const GraphData& data, const std::vector<std::size_t>& order) {
  std::map<std::string, std::pair<std::uint32_t, std::size_t>> where;  // id: layer, place
  std::map<std::uint32_t, std::size_t> filled;
  for (std::size_t i : order) {
    const ExportNode& node = data.nodes[i];
    where[node.id] = {node.layer, filled[node.layer]++};
  }
  std::vector<
      std::pair<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::size_t, std::size_t>>>
      links;
  for (const ExportEdge& e : data.edges) {
    auto up = where.find(e.upstream);
    auto down = where.find(e.downstream);
    if (up == where.end() || down == where.end()) continue;
    links.push_back(
        {{up->second.first, down->second.first}, {up->second.second, down->second.second}});
  }
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  std::size_t count = 0;
  for (std::size_t a = 0; a < links.size(); ++a) {
    for (std::size_t b = a + 1; b < links.size(); ++b) {
      if (links[a].first != links[b].first) continue;
      const auto [au, ad] = links[a].second;
      const auto [bu, bd] = links[b].second;
      if ((au < bu && ad > bd) || (au > bu && ad < bd)) ++count;
    }
  }
  return count;
}

// A fixed pseudo-random graph: `layers` layers of `width` cards, each card below the first
// layer reading one to three cards of earlier layers, mostly the one just above.
Sketch generated(std::uint32_t seed, int layers, int width) {
  std::uint32_t state = seed;
  auto next = [&state](int bound) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(bound));
  };
  Sketch sketch;
  for (int l = 0; l < layers; ++l) {
    sketch.layers.emplace_back();
    for (int k = 0; k < width; ++k) {
      sketch.layers.back().push_back("l" + std::to_string(l) + "_" + std::to_string(k));
    }
    std::sort(sketch.layers.back().begin(), sketch.layers.back().end());
    if (l == 0) continue;
    for (int k = 0; k < width; ++k) {
      const int reads = 1 + next(3);
      for (int r = 0; r < reads; ++r) {
        const int from = r == 0 || next(4) != 0 ? l - 1 : next(l);
        sketch.links.push_back(
            sketch.layers[static_cast<std::size_t>(from)][static_cast<std::size_t>(next(width))] +
            ">" + "l" + std::to_string(l) + "_" + std::to_string(k));
      }
    }
  }
  return sketch;
}

TEST(LayerOrder, EmptyAndSingleGraphs) {
  EXPECT_THAT(order_within_layers(GraphData{}), ElementsAre());
  EXPECT_THAT(order_within_layers(graph_of({{{"only"}}, {}})), ElementsAre(0u));
  // A link to itself or to an id without a record changes nothing.
  EXPECT_THAT(order_within_layers(graph_of({{{"only"}}, {"only>only", "gone>only", "only>gone"}})),
              ElementsAre(0u));
  // Without links every layer keeps the export's order.
  const GraphData unlinked = graph_of({{{"a", "b", "c"}, {"d", "e"}}, {}});
  EXPECT_EQ(order_within_layers(unlinked), export_order(unlinked));
}

TEST(LayerOrder, KnownGraphs) {
  struct Case {
    const char* name;
    Sketch sketch;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a twist undone",
       {{{"a", "b", "c"}, {"x", "y", "z"}}, {"a>z", "b>y", "c>x"}},
       {"a b c", "z y x"}},
      {"children gather under their parent",
       {{{"p", "q"}, {"a", "b", "c", "d", "e", "f"}}, {"p>a", "q>b", "p>c", "q>d", "p>e", "q>f"}},
       {"p q", "a c e b d f"}},
      {"parents gather above their child",
       {{{"a", "b", "c", "d"}, {"x", "y"}}, {"a>y", "b>x", "c>y", "d>x"}},
       {"a c b d", "y x"}},
      {"a chain across layers stays in line",
       {{{"a", "b"}, {"c", "d"}, {"e", "f"}}, {"a>d", "b>c", "d>f", "c>e"}},
       {"a b", "d c", "f e"}},
      {"a layer skipped",
       {{{"a", "b"}, {"m"}, {"x", "y"}}, {"a>m", "m>y", "b>x", "a>y"}},
       {"a b", "m", "y x"}},
      // A cycle shares one layer; the links into it still order it against the layer above.
      {"a cycle in one layer",
       {{{"s", "t"}, {"c1", "c2", "c3"}, {"u"}},
        {"c1>c2", "c2>c3", "c3>c1", "t>c1", "s>c3", "c2>u"}},
       {"t s", "c1 c3 c2", "u"}},
  };
  for (const Case& c : cases) {
    const GraphData data = graph_of(c.sketch);
    const auto order = order_within_layers(data);
    EXPECT_THAT(layers_of(data, order), ElementsAreArray(c.expected)) << c.name;
    EXPECT_LE(crossings(data, order), crossings(data, export_order(data))) << c.name;
  }
}

TEST(LayerOrder, TheSameWhateverTheOrderOfTheLinks) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const Sketch sketch = generated(seed, 5, 9);
    const GraphData data = graph_of(sketch);
    const auto order = order_within_layers(data);
    EXPECT_EQ(order_within_layers(data), order);

    // Reversed, rotated, repeated, and with column-level edges over the same pairs.
    Sketch reversed = sketch;
    std::reverse(reversed.links.begin(), reversed.links.end());
    EXPECT_EQ(order_within_layers(graph_of(reversed)), order) << seed;
    Sketch rotated = sketch;
    std::rotate(rotated.links.begin(), rotated.links.begin() + 7, rotated.links.end());
    EXPECT_EQ(order_within_layers(graph_of(rotated)), order) << seed;
    GraphData repeated = graph_of(sketch);
    const std::vector<ExportEdge> edges = repeated.edges;
    for (const ExportEdge& e : edges) {
      repeated.edges.push_back(e);
      repeated.edges.push_back({e.upstream, e.downstream, "id", "id"});
    }
    EXPECT_EQ(order_within_layers(repeated), order) << seed;
  }
}

TEST(LayerOrder, EveryRecordOnceInItsOwnLayer) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const int layers = 2 + static_cast<int>(seed % 5);
    const GraphData data = graph_of(generated(seed, layers, 3 + static_cast<int>(seed % 7)));
    const auto order = order_within_layers(data);
    ASSERT_EQ(order.size(), data.nodes.size());
    std::vector<std::size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, export_order(data)) << seed;
    for (std::size_t k = 0; k < order.size(); ++k) {
      // Layers come in the export's order, so each place holds a record of the same layer.
      EXPECT_EQ(data.nodes[order[k]].layer, data.nodes[k].layer) << seed << " at " << k;
    }
  }
}

TEST(LayerOrder, FewerCrossingsThanNameOrder) {
  std::size_t total_before = 0;
  std::size_t total_after = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const GraphData data = graph_of(generated(seed, 4, 8));
    const std::size_t before = crossings(data, export_order(data));
    const std::size_t after = crossings(data, order_within_layers(data));
    EXPECT_LE(after, before) << seed;
    total_before += before;
    total_after += after;
  }
  // Not just no worse: on these graphs the sweeps remove about two crossings in three.
  EXPECT_LT(2 * total_after, total_before);
}

}  // namespace
}  // namespace tovu::lineage_html
