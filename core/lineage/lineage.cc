/*
 * Answers lineage queries in two steps. A model name, optionally narrowed by package, is resolved
 * to exactly one node, and then breadth-first walks run over the project's edges. Each walk builds
 * an edge index grouped by the end it walks from and keeps visited sets of views into the
 * project's ids. It appends each newly reached node, or node and column pair, in discovery order.
 * Model-level walks follow every edge. Column walks follow only edges whose column matches, and
 * they record as unresolved any node that has edges but none for the column.
 */
#include "core/lineage/lineage.h"

#include <deque>
#include <string>
#include <unordered_set>

#include "core/model/edge_index.h"

namespace tovu::lineage {
namespace {

using model::ColumnKey;
using model::ColumnKeySet;
using model::EdgeEnd;
using model::EdgeIndex;
using model::LineageEdge;
using model::Node;
using model::ParsedProject;

// The second part of an id split at every "." (the package of model.shop.orders is shop).
std::optional<std::string_view> second_part(std::string_view id) {
  // For model.shop.orders, first is 5 and rest is shop.orders, so cutting rest at its next dot
  // gives shop. For model.x, find returns npos and the whole x is kept. For model. the result is
  // an empty part, not nullopt.
  const std::size_t first = id.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view rest = id.substr(first + 1);
  return rest.substr(0, rest.find('.'));
}

tl::expected<const Node*, LineageError> resolve_node(const ParsedProject& project,
                                                     std::string_view name,
                                                     std::optional<std::string_view> package) {
  // One candidate resolves the name, none gives ModelNotFound, and two or more give AmbiguousModel
  // with every candidate id in node order.
  std::vector<const Node*> candidates = matching_nodes(project, name, package);
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) return tl::unexpected(LineageError::ModelNotFound{std::string(name)});
  std::vector<NodeId> ids;
  ids.reserve(candidates.size());
  for (const Node* node : candidates) ids.push_back(node->id);
  return tl::unexpected(LineageError::AmbiguousModel{std::string(name), std::move(ids)});
}

void walk_upstream(const ParsedProject& project, const NodeId& target, Trace& out) {
  const EdgeIndex index(project.edges, EdgeEnd::Downstream);
  // The target is marked visited from the start, so a cycle leading back to it never lists it.
  std::unordered_set<std::string_view> visited{target.view()};
  // Sources get their own set because they are never queued; each is reported once, however many
  // edges reach it.
  std::unordered_set<std::string_view> origins_seen;
  std::deque<std::string_view> queue{target.view()};
  while (!queue.empty()) {
    const std::string_view node = queue.front();
    queue.pop_front();
    for (std::uint32_t position : index.at_node(node)) {
      const LineageEdge& edge = index.edge(position);
      if (edge.upstream.is_origin()) {
        // Sources are collected, never walked.
        if (origins_seen.insert(edge.upstream.origin_id().view()).second) {
          out.upstream_origins.push_back(edge.upstream.origin_id());
        }
      } else if (visited.insert(edge.upstream.node_id().view()).second) {
        out.upstream.push_back(edge.upstream.node_id());
        queue.push_back(edge.upstream.node_id().view());
      }
    }
  }
}

void walk_downstream(const ParsedProject& project, const NodeId& target, Trace& out) {
  // With the index grouped by upstream node, edges from sources are absent and at_node gives the
  // readers of a node. A downstream id that names no node is still listed and walked.
  const EdgeIndex index(project.edges, EdgeEnd::UpstreamNode);
  std::unordered_set<std::string_view> visited{target.view()};
  std::deque<std::string_view> queue{target.view()};
  while (!queue.empty()) {
    const std::string_view node = queue.front();
    queue.pop_front();
    for (std::uint32_t position : index.at_node(node)) {
      const LineageEdge& edge = index.edge(position);
      if (visited.insert(edge.downstream.view()).second) {
        out.downstream.push_back(edge.downstream);
        queue.push_back(edge.downstream.view());
      }
    }
  }
}

void walk_upstream_column(const ParsedProject& project, const NodeId& target,
                          std::string_view column, ColumnTrace& out) {
  const EdgeIndex index(project.edges, EdgeEnd::Downstream);
  ColumnKeySet visited{{target.view(), column}};
  ColumnKeySet origins_listed;
  std::unordered_set<std::string_view> unresolved;
  std::deque<ColumnKey> queue{{target.view(), column}};
  while (!queue.empty()) {
    const auto [node, col] = queue.front();
    queue.pop_front();
    // This checks every edge at the node, model-level ones included, so a node fed only at model
    // level still counts as connected.
    const bool connected = !index.at_node(node).empty();
    // The callback sees the column edges at this node and column. An origin is reported once per
    // source and column pair and is not queued.
    const std::size_t matches = index.for_each_at_column(node, col, [&](const LineageEdge& edge) {
      const ColumnName& upstream_column = edge.column->upstream_column;
      if (edge.upstream.is_origin()) {
        const model::OriginId& origin = edge.upstream.origin_id();
        if (origins_listed.insert({origin.view(), upstream_column.view()}).second) {
          out.upstream_origins.push_back(OriginColumnRef{origin, upstream_column});
        }
        return;
      }
      const NodeId& upstream = edge.upstream.node_id();
      // Visited is keyed by node and column, so the same node can be reached again through a
      // different column.
      if (visited.insert({upstream.view(), upstream_column.view()}).second) {
        out.upstream.push_back(ColumnRef{upstream, upstream_column});
        queue.push_back({upstream.view(), upstream_column.view()});
      }
    });
    // A node is unresolved when it has edges in this direction but the column lookup found none.
    // This can list the target itself, and each node is listed at most once even when it is
    // reached through several columns.
    if (connected && matches == 0 && unresolved.insert(node).second) {
      out.upstream_unresolved.push_back(NodeId(node));
    }
  }
}

void walk_downstream_column(const ParsedProject& project, const NodeId& target,
                            std::string_view column, ColumnTrace& out) {
  // Same as the upstream column walk, but grouped by upstream node, so no origins are produced.
  const EdgeIndex index(project.edges, EdgeEnd::UpstreamNode);
  ColumnKeySet visited{{target.view(), column}};
  std::unordered_set<std::string_view> unresolved;
  std::deque<ColumnKey> queue{{target.view(), column}};
  while (!queue.empty()) {
    const auto [node, col] = queue.front();
    queue.pop_front();
    const bool connected = !index.at_node(node).empty();
    const std::size_t matches = index.for_each_at_column(node, col, [&](const LineageEdge& edge) {
      const ColumnName& downstream_column = edge.column->downstream_column;
      if (visited.insert({edge.downstream.view(), downstream_column.view()}).second) {
        out.downstream.push_back(ColumnRef{edge.downstream, downstream_column});
        queue.push_back({edge.downstream.view(), downstream_column.view()});
      }
    });
    if (connected && matches == 0 && unresolved.insert(node).second) {
      out.downstream_unresolved.push_back(NodeId(node));
    }
  }
}

}  // namespace

std::vector<const Node*> matching_nodes(const ParsedProject& project, std::string_view name,
                                        std::optional<std::string_view> package) {
  std::vector<const Node*> candidates;
  for (const Node& node : project.nodes) {
    if (node.name != name) continue;
    // When a package is given, an id without a dot yields nullopt, which never equals the package,
    // so that node is skipped.
    if (package && second_part(node.id.view()) != *package) continue;
    candidates.push_back(&node);
  }
  return candidates;
}

tl::expected<NodeId, LineageError> resolve_target(const ParsedProject& project,
                                                  std::string_view name,
                                                  std::optional<std::string_view> package) {
  // Keeps only the id of the resolved node and passes any error through unchanged.
  return resolve_node(project, name, package).map([](const Node* node) { return node->id; });
}

tl::expected<Trace, LineageError> trace(const ParsedProject& project, std::string_view name,
                                        std::optional<std::string_view> package,
                                        Direction direction) {
  auto target = resolve_node(project, name, package);
  if (!target) return tl::unexpected(std::move(target.error()));
  Trace result;
  // Both runs for Direction::Both; the two walks fill separate lists of the same result.
  if (direction != Direction::DownstreamOnly) walk_upstream(project, (*target)->id, result);
  if (direction != Direction::UpstreamOnly) walk_downstream(project, (*target)->id, result);
  return result;
}

tl::expected<ColumnTrace, LineageError> trace_column(const ParsedProject& project,
                                                     std::string_view name,
                                                     std::optional<std::string_view> package,
                                                     std::string_view column, Direction direction) {
  auto target = resolve_node(project, name, package);
  if (!target) return tl::unexpected(std::move(target.error()));
  const Node& node = **target;
  // The column must be declared on the resolved node under an exact, case-sensitive name before
  // any walk runs.
  bool has_column = false;
  for (const model::Column& c : node.columns) {
    if (c.name.view() == column) {
      has_column = true;
      break;
    }
  }
  if (!has_column) {
    return tl::unexpected(LineageError::ColumnNotFound{std::string(name), std::string(column)});
  }
  ColumnTrace result;
  if (direction != Direction::DownstreamOnly)
    walk_upstream_column(project, node.id, column, result);
  if (direction != Direction::UpstreamOnly)
    walk_downstream_column(project, node.id, column, result);
  return result;
}

}  // namespace tovu::lineage
