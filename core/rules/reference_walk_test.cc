// The Rules' indexed lineage checks must give exactly what a plain scan of the whole edge list
// (and reference list) per step gives. Compares them with such a scan on random Baseline and current projects.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/rules/rules.h"
#include "lib/test_support/numbered.h"

namespace tovu::rules {
namespace {

using diff::Change;
using model::LineageEdge;
using model::Node;
using model::ParsedProject;
using test_support::numbered;

std::vector<FindingKind> reference_expression_walk(const ParsedProject& current, const NodeId& node,
                                                   const ColumnName& column) {
  std::vector<FindingKind> out{FindingKind::ColumnExpressionChanged{node, column, node, column}};
  std::set<std::pair<std::string, std::string>> visited{{node.str(), column.str()}};
  std::deque<std::pair<NodeId, ColumnName>> queue{{node, column}};
  while (!queue.empty()) {
    auto [n, c] = queue.front();
    queue.pop_front();
    for (const LineageEdge& e : current.edges) {
      if (!e.upstream.is_node() || e.upstream.node_id() != n || !e.column ||
          e.column->upstream_column != c) {
        continue;
      }
      if (visited.insert({e.downstream.str(), e.column->downstream_column.str()}).second) {
        out.push_back(FindingKind::ColumnExpressionChanged{node, column, e.downstream,
                                                           e.column->downstream_column});
        queue.push_back({e.downstream, e.column->downstream_column});
      }
    }
  }
  return out;
}

std::vector<FindingKind> reference_active_references(const ParsedProject& baseline,
                                                     const ParsedProject& current,
                                                     const NodeId& node, const ColumnName& column) {
  std::vector<FindingKind> out;
  std::set<std::string> reported;
  for (const LineageEdge& b : baseline.edges) {
    if (!b.upstream.is_node() || b.upstream.node_id() != node || !b.column ||
        b.column->upstream_column != column) {
      continue;
    }
    bool identical = false;
    for (const LineageEdge& c : current.edges) {
      if (c.upstream.is_node() && c.upstream.node_id() == node && c.downstream == b.downstream &&
          c.column && c.column->upstream_column == column &&
          c.column->downstream_column == b.column->downstream_column) {
        identical = true;
      }
    }
    bool has_column = false;
    if (const Node* n = current.node(b.downstream)) {
      for (const model::Column& col : n->columns) {
        if (col.name == b.column->downstream_column) has_column = true;
      }
    }
    if (identical || !has_column) {
      out.push_back(FindingKind::ColumnRemovedWithActiveReferences{
          node, column, b.downstream, b.column->downstream_column});
      reported.insert(b.downstream.str());
    }
  }

  // Then each model that named the column in both projects, by edge or by reference.
  auto refers = [&](const ParsedProject& p, const NodeId& reader) {
    for (const LineageEdge& e : p.edges) {
      if (e.upstream.is_node() && e.upstream.node_id() == node && e.downstream == reader && e.column &&
          e.column->upstream_column == column) {
        return true;
      }
    }
    for (const model::NodeReferences& r : p.references) {
      if (r.node != reader) continue;
      for (const model::ColumnReference& ref : r.references) {
        if (ref.upstream.is_node() && ref.upstream.node_id() == node && ref.column == column) return true;
      }
    }
    return false;
  };
  std::vector<NodeId> candidates;
  for (const Node& n : baseline.nodes) candidates.push_back(n.id);
  for (const LineageEdge& e : baseline.edges) candidates.push_back(e.downstream);
  for (const model::NodeReferences& r : baseline.references) candidates.push_back(r.node);
  std::set<std::string> seen;
  for (const NodeId& reader : candidates) {
    if (!seen.insert(reader.str()).second || reported.contains(reader.str())) continue;
    if (refers(baseline, reader) && refers(current, reader)) {
      out.push_back(FindingKind::ColumnRemovedWithActiveReferences{node, column, reader, column});
    }
  }
  return out;
}

ParsedProject random_project(std::mt19937& rng, int nodes, int edges) {
  ParsedProject p;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int i = 0; i < nodes; ++i) {
    Node n;
    n.id = NodeId(numbered("model.p.m", i));
    n.name = numbered("m", i);
    for (int c = 0; c < 4; ++c) {
      if (pick(4) != 0) n.columns.push_back({ColumnName(numbered("c", c)), {}, {}, {}});
    }
    p.nodes.push_back(std::move(n));
    if (pick(10) == 0) p.nodes.push_back(p.nodes.back());  // a repeated id
  }
  for (int e = 0; e < edges; ++e) {
    model::Upstream up = pick(7) == 0 ? model::Upstream::origin(model::OriginId(numbered("model.p.m", pick(nodes))))
                                      : model::Upstream::node(NodeId(numbered("model.p.m", pick(nodes + 1))));
    std::optional<model::ColumnPair> column;
    if (pick(4) != 0) {
      column = model::ColumnPair{ColumnName(numbered("c", pick(4))), ColumnName(numbered("c", pick(4)))};
    }
    p.edges.push_back({std::move(up), NodeId(numbered("model.p.m", pick(nodes + 1))), column});
  }
  // References outside the edges, some from ids that are no node.
  for (int i = 0; i <= nodes; ++i) {
    if (pick(2) == 0) continue;
    model::NodeReferences refs{NodeId(numbered("model.p.m", i)), {}};
    for (int r = pick(4); r > 0; --r) {
      const NodeId up(numbered("model.p.m", pick(nodes + 1)));
      refs.references.push_back({pick(7) == 0 ? model::Upstream::origin(model::OriginId(up.str()))
                                              : model::Upstream::node(up),
                                 ColumnName(numbered("c", pick(4)))});
    }
    p.references.push_back(std::move(refs));
  }
  return p;
}

void compare(const ParsedProject& baseline, const ParsedProject& current, int nodes) {
  std::vector<Change> changes;
  std::vector<FindingKind> expected;
  for (int i = 0; i <= nodes; ++i) {
    const NodeId node(numbered("model.p.m", i));
    for (int c = 0; c < 4; ++c) {
      const ColumnName column(numbered("c", c));
      changes.push_back(Change::ColumnExpressionChanged{node, column, "a", std::nullopt});
      for (auto& k : reference_expression_walk(current, node, column)) expected.push_back(k);
      changes.push_back(Change::ColumnRemoved{node, column});
      for (auto& k : reference_active_references(baseline, current, node, column)) {
        expected.push_back(k);
      }
    }
  }
  std::vector<FindingKind> got;
  for (const Finding& f :
       evaluate(baseline, current, changes, SeverityLookup([](RuleId) { return Severity::Warn; }))) {
    got.push_back(f.kind);
  }
  ASSERT_EQ(got, expected);
}

TEST(RulesReference, RandomProjects) {
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    const int nodes = 2 + round % 10;
    const int edges = round * 7 % 90 + 1;
    const ParsedProject baseline = random_project(rng, nodes, edges);
    ParsedProject current = random_project(rng, nodes, edges);
    // Keep part of the Baseline's lineage so that identical edges occur.
    for (std::size_t e = 0; e < baseline.edges.size(); e += 2) current.edges.push_back(baseline.edges[e]);
    compare(baseline, current, nodes);
  }
}

TEST(RulesReference, WidelyReadRandomProject) {
  std::mt19937 rng(5);
  const ParsedProject baseline = random_project(rng, 4, 700);
  ParsedProject current = random_project(rng, 4, 700);
  for (std::size_t e = 0; e < baseline.edges.size(); e += 3) current.edges.push_back(baseline.edges[e]);
  compare(baseline, current, 4);
}

}  // namespace
}  // namespace tovu::rules
