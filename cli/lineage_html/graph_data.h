// The lineage export: one loaded project as a self-describing graph for display, every source,
// model and seed as a node record with its drawing layer and columns, every lineage edge as an
// edge record. Written as full_lineage.json and embedded in the lineage page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/adapters/adapter.h"
#include "core/model/model.h"

namespace tovu::lineage_html {

struct ExportColumn {
  std::string name;
  std::optional<std::string> data_type;
  std::optional<std::string> expression;
  friend bool operator==(const ExportColumn&, const ExportColumn&) = default;
};

struct ExportNode {
  std::string id;
  std::string name;
  std::string kind;                            // "origin", "seed" or "node"
  std::optional<std::string> materialization;  // only for kind "node"
  std::uint32_t layer = 0;
  std::vector<ExportColumn> columns;
  friend bool operator==(const ExportNode&, const ExportNode&) = default;
};

struct ExportEdge {
  std::string upstream;
  std::string downstream;
  // Both present for a column-level edge, both absent for a model-level one.
  std::optional<std::string> upstream_column;
  std::optional<std::string> downstream_column;
  friend bool operator==(const ExportEdge&, const ExportEdge&) = default;
};

struct GraphData {
  std::vector<ExportNode> nodes;  // by ascending layer, then by name (byte order, stable)
  std::vector<ExportEdge> edges;  // the project's edge order
  std::string node_term;
  std::string origin_term;
  std::optional<std::string> initial_target;
  std::optional<std::string> initial_column;
};

// The export of `project`, without an initial selection.
GraphData build_graph_data(const model::ParsedProject& project,
                           const adapters::AdapterVocabulary& vocabulary);

// Compact JSON, keys in record order, absent fields left out, no trailing newline.
std::string graph_data_json(const GraphData& data);

// graph_data_json(build_graph_data(project, vocabulary)).
std::string render_lineage_json(const model::ParsedProject& project,
                                const adapters::AdapterVocabulary& vocabulary);

}  // namespace tovu::lineage_html
