// What lies upstream and downstream of a model, or of one of its columns, in one project.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/lineage/lineage_error.h"
#include "core/model/model.h"

namespace tovu::lineage {

using model::ColumnName;
using model::NodeId;
using model::OriginId;

enum class Direction : std::uint8_t { UpstreamOnly = 0, DownstreamOnly = 1, Both = 2 };

// Model-level walk result; each list in breadth-first discovery order, without duplicates and
// never holding the target. A node can be both upstream and downstream when lineage cycles.
struct Trace {
  std::vector<NodeId> upstream;
  std::vector<OriginId> upstream_origins;
  std::vector<NodeId> downstream;
  friend bool operator==(const Trace&, const Trace&) = default;
};

struct ColumnRef {
  NodeId node;
  ColumnName column;
  friend bool operator==(const ColumnRef&, const ColumnRef&) = default;
};

struct OriginColumnRef {
  OriginId origin;
  ColumnName column;
  friend bool operator==(const OriginColumnRef&, const OriginColumnRef&) = default;
};

// Column-level walk result. A node is unresolved when it was reached (or is the target) with a
// column and has edges in the walked direction, none of which names that column.
struct ColumnTrace {
  std::vector<ColumnRef> upstream;
  std::vector<OriginColumnRef> upstream_origins;
  std::vector<NodeId> upstream_unresolved;
  std::vector<ColumnRef> downstream;
  std::vector<NodeId> downstream_unresolved;
  friend bool operator==(const ColumnTrace&, const ColumnTrace&) = default;
};

// The nodes, in node order, named `name` and, when a package is given, whose id's second
// dot-separated part is that package. Seeds match like models; sources never do.
std::vector<const model::Node*> matching_nodes(const model::ParsedProject& project,
                                               std::string_view name,
                                               std::optional<std::string_view> package);

// The id of the one node matching name and package.
tl::expected<NodeId, LineageError> resolve_target(const model::ParsedProject& project,
                                                  std::string_view name,
                                                  std::optional<std::string_view> package);

// Breadth-first model-level walk from the resolved target, over column- and model-level edges.
tl::expected<Trace, LineageError> trace(const model::ParsedProject& project, std::string_view name,
                                        std::optional<std::string_view> package,
                                        Direction direction);

// Breadth-first walk of one column of the resolved target over column-level edges.
tl::expected<ColumnTrace, LineageError> trace_column(const model::ParsedProject& project,
                                                     std::string_view name,
                                                     std::optional<std::string_view> package,
                                                     std::string_view column, Direction direction);

}  // namespace tovu::lineage
