#include "cli/lineage_html/graph_data.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/json/writer.h"
#include "lib/text/fatal.h"
#include "lib/text/text.h"

namespace tovu::lineage_html {
namespace {

using LayerMap = std::unordered_map<std::string_view, std::uint32_t>;

// Longest-chain layering: a node's layer is the length of the longest chain of edges that ends
// at it, where an edge from an origin, or from a node that is not among the project's nodes,
// starts at layer 0. Lineage can have cycles (a model reading a model downstream of it by a
// hard-coded relation name), so the nodes of each strongly connected component share one layer
// and the edges inside it add no depth; the components are then layered in topological order.
// Linear in nodes plus edges. An edge from a node to itself (an incremental model reading its
// own relation) says nothing about depth and is left out here; it stays in the export.
LayerMap compute_layers(const model::ParsedProject& project) {
  // Dense indices for the node ids; a duplicated id is one node.
  std::unordered_map<std::string_view, std::uint32_t> index_of;
  index_of.reserve(project.nodes.size());
  std::vector<std::string_view> ids;
  ids.reserve(project.nodes.size());
  for (const model::Node& node : project.nodes) {
    if (index_of.try_emplace(node.id.view(), static_cast<std::uint32_t>(ids.size())).second) {
      ids.push_back(node.id.view());
    }
  }
  const auto n = static_cast<std::uint32_t>(ids.size());
  constexpr std::uint32_t kNone = UINT32_MAX;
  auto lookup = [&](std::string_view id) {
    auto found = index_of.find(id);
    return found == index_of.end() ? kNone : found->second;
  };

  // The least layer each node gets from edges that start outside the nodes, and the edges
  // between nodes in compressed rows.
  std::vector<std::uint32_t> base(n, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
  for (const model::LineageEdge& edge : project.edges) {
    if (edge.upstream.is_node() && edge.upstream.node_id() == edge.downstream) continue;
    const std::uint32_t down = lookup(edge.downstream.view());
    if (down == kNone) continue;
    const std::uint32_t up =
        edge.upstream.is_node() ? lookup(edge.upstream.node_id().view()) : kNone;
    if (up == kNone) {
      base[down] = 1;
    } else {
      links.emplace_back(up, down);
    }
  }
  std::vector<std::uint32_t> first(n + 1, 0);
  for (const auto& link : links) ++first[link.first + 1];
  for (std::uint32_t v = 0; v < n; ++v) first[v + 1] += first[v];
  std::vector<std::uint32_t> targets(links.size());
  {
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (const auto& link : links) targets[fill[link.first]++] = link.second;
  }
  links = {};

  // Tarjan's strongly connected components, without recursion: a chain of 50,000 models would
  // overflow the stack. Components are numbered as they complete, which puts every component
  // after (lower numbers) all the components it reaches.
  std::vector<std::uint32_t> order(n, kNone), low(n, 0), component(n, kNone);
  std::vector<std::uint32_t> stack;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> walk;  // node, next row position
  std::uint32_t visited = 0;
  std::uint32_t components = 0;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (order[root] != kNone) continue;
    order[root] = low[root] = visited++;
    stack.push_back(root);
    walk.emplace_back(root, first[root]);
    while (!walk.empty()) {
      const std::uint32_t v = walk.back().first;
      const std::uint32_t at = walk.back().second;
      if (at < first[v + 1]) {
        ++walk.back().second;
        const std::uint32_t w = targets[at];
        if (order[w] == kNone) {
          order[w] = low[w] = visited++;
          stack.push_back(w);
          walk.emplace_back(w, first[w]);
        } else if (component[w] == kNone) {  // still on the stack
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      walk.pop_back();
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[v]);
      if (low[v] != order[v]) continue;
      std::uint32_t member;
      do {
        member = stack.back();
        stack.pop_back();
        component[member] = components;
      } while (member != v);
      ++components;
    }
  }

  // Components from the upstream end: each one's layer is final before it raises the next.
  std::vector<std::uint32_t> component_layer(components, 0);
  std::vector<std::uint32_t> members_first(components + 1, 0);
  for (std::uint32_t v = 0; v < n; ++v) {
    component_layer[component[v]] = std::max(component_layer[component[v]], base[v]);
    ++members_first[component[v] + 1];
  }
  for (std::uint32_t c = 0; c < components; ++c) members_first[c + 1] += members_first[c];
  std::vector<std::uint32_t> members(n);
  {
    std::vector<std::uint32_t> fill(members_first.begin(), members_first.end() - 1);
    for (std::uint32_t v = 0; v < n; ++v) members[fill[component[v]]++] = v;
  }
  for (std::uint32_t c = components; c-- > 0;) {
    const std::uint32_t next = component_layer[c] + 1;
    for (std::uint32_t m = members_first[c]; m < members_first[c + 1]; ++m) {
      const std::uint32_t v = members[m];
      for (std::uint32_t at = first[v]; at < first[v + 1]; ++at) {
        const std::uint32_t reached = component[targets[at]];
        if (reached != c) component_layer[reached] = std::max(component_layer[reached], next);
      }
    }
  }

  LayerMap layer;
  layer.reserve(n);
  for (std::uint32_t v = 0; v < n; ++v) layer.emplace(ids[v], component_layer[component[v]]);
  return layer;
}

// Texts reach a browser as UTF-8; a broken byte sequence would make the whole document invalid.
std::string owned_text(std::string_view text) {
  return text::is_valid_utf8(text) ? std::string(text) : text::lossy_utf8(text);
}

std::optional<std::string> owned_optional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return owned_text(*text);
}

}  // namespace

GraphData build_graph_data(const model::ParsedProject& project,
                           const adapters::AdapterVocabulary& vocabulary) {
  GraphData data;
  const LayerMap layer = compute_layers(project);

  data.nodes.reserve(project.origins.size() + project.nodes.size());
  for (const model::Origin& origin : project.origins) {
    ExportNode record;
    record.id = owned_text(origin.id.view());
    record.name = owned_text(origin.name);
    record.kind = "origin";
    record.layer = 0;
    data.nodes.push_back(std::move(record));
  }
  for (const model::Node& node : project.nodes) {
    ExportNode record;
    record.id = owned_text(node.id.view());
    record.name = owned_text(node.name);
    if (project.seeds.contains(node.id)) {
      record.kind = "seed";
    } else {
      record.kind = "node";
      record.materialization = owned_text(node.materialization.text());
    }
    record.layer = layer.at(node.id.view());
    record.columns.reserve(node.columns.size());
    for (const model::Column& column : node.columns) {
      record.columns.push_back(ExportColumn{owned_text(column.name.view()),
                                            owned_optional(column.data_type),
                                            owned_optional(column.expression)});
    }
    data.nodes.push_back(std::move(record));
  }
  // Origins were put first, so among equal names they stay ahead of nodes.
  std::stable_sort(data.nodes.begin(), data.nodes.end(),
                   [](const ExportNode& a, const ExportNode& b) {
                     if (a.layer != b.layer) return a.layer < b.layer;
                     return a.name < b.name;  // char_traits compares bytes as unsigned
                   });

  data.edges.reserve(project.edges.size());
  for (const model::LineageEdge& edge : project.edges) {
    ExportEdge record;
    record.upstream = owned_text(edge.upstream.id_text());
    record.downstream = owned_text(edge.downstream.view());
    if (edge.column) {
      record.upstream_column = owned_text(edge.column->upstream_column.view());
      record.downstream_column = owned_text(edge.column->downstream_column.view());
    }
    data.edges.push_back(std::move(record));
  }

  data.node_term = std::string(vocabulary.node_term());
  data.origin_term = std::string(vocabulary.origin_term());
  return data;
}

std::string graph_data_json(const GraphData& data) {
  std::string out;
  out.reserve(256 + data.nodes.size() * 160 + data.edges.size() * 96);
  json::Writer w(out);
  auto optional_string = [&w](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    w.key(key);
    w.string(*value);
  };

  w.begin_object();
  w.key("nodes");
  w.begin_array();
  for (const ExportNode& node : data.nodes) {
    w.begin_object();
    w.key("id");
    w.string(node.id);
    w.key("name");
    w.string(node.name);
    w.key("kind");
    w.string(node.kind);
    optional_string("materialization", node.materialization);
    w.key("layer");
    w.number(static_cast<std::uint64_t>(node.layer));
    w.key("columns");
    w.begin_array();
    for (const ExportColumn& column : node.columns) {
      w.begin_object();
      w.key("name");
      w.string(column.name);
      optional_string("data_type", column.data_type);
      optional_string("expression", column.expression);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();

  w.key("edges");
  w.begin_array();
  for (const ExportEdge& edge : data.edges) {
    w.begin_object();
    w.key("upstream");
    w.string(edge.upstream);
    w.key("downstream");
    w.string(edge.downstream);
    optional_string("upstream_column", edge.upstream_column);
    optional_string("downstream_column", edge.downstream_column);
    w.end_object();
  }
  w.end_array();

  w.key("node_term");
  w.string(data.node_term);
  w.key("origin_term");
  w.string(data.origin_term);
  optional_string("initial_target", data.initial_target);
  optional_string("initial_column", data.initial_column);
  w.end_object();

  if (out.size() < 2 || out.front() != '{' || out.back() != '}') {
    text::fatal("graph data should always serialize");
  }
  return out;
}

std::string render_lineage_json(const model::ParsedProject& project,
                                const adapters::AdapterVocabulary& vocabulary) {
  return graph_data_json(build_graph_data(project, vocabulary));
}

}  // namespace tovu::lineage_html
