/*
 * Builds a model::ParsedProject through chained calls, each appending one node or one lineage edge
 * to p_ and returning the builder, so a test can write node(...).col_edge(...).get() in one
 * expression. Nothing checks that an edge's ends name existing nodes or columns, so tests can also
 * build dangling edges. Model and source edges carry no column pair, while column edges carry one.
 */
#include "core/test_support/project_builder.h"

#include <optional>
#include <utility>

namespace tovu::test_support {

using model::ColumnName;
using model::LineageEdge;
using model::NodeId;
using model::OriginId;
using model::Upstream;

ProjectBuilder& ProjectBuilder::node(const std::string& id, std::vector<std::string> columns) {
  model::Node n;
  n.id = NodeId(id);
  // With no dot, rfind gives npos and npos + 1 wraps to 0, so the whole id becomes the name;
  // "model.p.orders" gives "orders".
  n.name = id.substr(id.rfind('.') + 1);
  for (auto& c : columns) {
    n.columns.push_back(model::Column{ColumnName(c), std::nullopt, std::nullopt, std::nullopt});
  }
  p_.nodes.push_back(std::move(n));
  return *this;
}

ProjectBuilder& ProjectBuilder::named(const std::string& id, const std::string& name,
                                      std::vector<std::string> columns) {
  // Relies on node() having just appended, so back() is that node and its derived name is
  // overwritten.
  node(id, std::move(columns));
  p_.nodes.back().name = name;
  return *this;
}

ProjectBuilder& ProjectBuilder::col_edge(const std::string& up, const std::string& up_col,
                                         const std::string& down, const std::string& down_col) {
  p_.edges.push_back(LineageEdge{Upstream::node(NodeId(up)), NodeId(down),
                                 model::ColumnPair{ColumnName(up_col), ColumnName(down_col)}});
  return *this;
}

ProjectBuilder& ProjectBuilder::source_col_edge(const std::string& up, const std::string& up_col,
                                                const std::string& down,
                                                const std::string& down_col) {
  p_.edges.push_back(LineageEdge{Upstream::origin(OriginId(up)), NodeId(down),
                                 model::ColumnPair{ColumnName(up_col), ColumnName(down_col)}});
  return *this;
}

ProjectBuilder& ProjectBuilder::model_edge(const std::string& up, const std::string& down) {
  p_.edges.push_back(LineageEdge{Upstream::node(NodeId(up)), NodeId(down), std::nullopt});
  return *this;
}

ProjectBuilder& ProjectBuilder::source_edge(const std::string& up, const std::string& down) {
  p_.edges.push_back(LineageEdge{Upstream::origin(OriginId(up)), NodeId(down), std::nullopt});
  return *this;
}

}  // namespace tovu::test_support
