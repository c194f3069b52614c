#include "cli/lineage_html/graph_data.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "lib/json/writer.h"
#include "lib/text/fatal.h"
#include "lib/text/text.h"

namespace tovu::lineage_html {
namespace {

using LayerMap = std::unordered_map<std::string_view, std::uint32_t>;

// Longest-chain layering by relaxation over the edge list. Updates take effect within a pass;
// at most one pass per node runs, which bounds the work when lineage has cycles. An edge from a
// node to itself (an incremental model reading its own relation) says nothing about depth and
// would raise the node on every pass, so it is left out here; it stays in the export.
LayerMap compute_layers(const model::ParsedProject& project) {
  LayerMap layer;
  layer.reserve(project.nodes.size());
  for (const model::Node& node : project.nodes) layer.emplace(node.id.view(), 0);
  if (project.edges.empty()) return layer;

  const std::size_t max_passes = project.nodes.size();
  std::size_t passes = 0;
  bool changed = true;
  while (changed) {
    changed = false;
    ++passes;
    for (const model::LineageEdge& edge : project.edges) {
      if (edge.upstream.is_node() && edge.upstream.node_id() == edge.downstream) continue;
      std::uint32_t candidate = 1;
      if (edge.upstream.is_node()) {
        auto up = layer.find(edge.upstream.node_id().view());
        // Unsigned on purpose: a cycle run to the pass limit wraps instead of overflowing.
        if (up != layer.end()) candidate = up->second + 1u;
      }
      auto down = layer.find(edge.downstream.view());
      if (down != layer.end() && down->second < candidate) {
        down->second = candidate;
        changed = true;
      }
    }
    if (passes >= max_passes) break;
  }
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
