// The Rules' indexed lineage checks must give exactly what a plain scan of the whole edge list
// (and reference list) per step gives. Compares them with such a scan on random Baseline and current projects.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "core/rules/rules.h"
#include "core/test_support/random_project.h"
#include "lib/test_support/numbered.h"

namespace tovu::rules {
namespace {

using diff::Change;
using model::LineageEdge;
using model::Node;
using model::ParsedProject;
using test_support::numbered;

// Plain breadth-first walk: for each dequeued pair it scans every current edge, so each step's
// readers come out in edge-list order, the order the indexed walk must match. The start pair is
// reported first and marked visited up front, so a cycle back to it adds nothing.
std::vector<FindingKind> reference_expression_walk(const ParsedProject& current, const NodeId& node,
                                                   const ColumnName& column) {
  std::vector<FindingKind> out{FindingKind::ColumnExpressionChanged{node, column, node, column}};
  // Keyed on the id and column texts, so a pair reached twice, by a duplicate edge or a cycle, is
  // reported once.
  std::set<std::pair<std::string, std::string>> visited{{node.str(), column.str()}};
  std::deque<std::pair<NodeId, ColumnName>> queue{{node, column}};
  while (!queue.empty()) {
    auto [n, c] = queue.front();
    queue.pop_front();
    for (const LineageEdge& e : current.edges) {
      // Origin upstreams and model-level edges (no column part) are skipped, because only column
      // edges out of nodes are followed.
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
      out.push_back(FindingKind::ColumnRemovedWithActiveReferences{node, column, b.downstream,
                                                                   b.column->downstream_column});
      // Readers reported here are skipped in the second pass, giving one reference Finding per
      // model at most.
      reported.insert(b.downstream.str());
    }
  }

  // Then each model that named the column in both projects, by edge or by reference.
  auto refers = [&](const ParsedProject& p, const NodeId& reader) {
    // True if the project ties reader to node.column by a column edge or by a node-upstream
    // reference; origin upstreams never count.
    for (const LineageEdge& e : p.edges) {
      if (e.upstream.is_node() && e.upstream.node_id() == node && e.downstream == reader &&
          e.column && e.column->upstream_column == column) {
        return true;
      }
    }
    for (const model::NodeReferences& r : p.references) {
      if (r.node != reader) continue;
      for (const model::ColumnReference& ref : r.references) {
        if (ref.upstream.is_node() && ref.upstream.node_id() == node && ref.column == column)
          return true;
      }
    }
    return false;
  };
  // Candidates go Baseline nodes first, then edge downstreams, then reference readers; `seen`
  // keeps each id's first place, which gives the indexed rule's order: Baseline node position,
  // then other ids as first met.
  std::vector<NodeId> candidates;
  for (const Node& n : baseline.nodes) candidates.push_back(n.id);
  for (const LineageEdge& e : baseline.edges) candidates.push_back(e.downstream);
  for (const model::NodeReferences& r : baseline.references) candidates.push_back(r.node);
  std::set<std::string> seen;
  for (const NodeId& reader : candidates) {
    if (!seen.insert(reader.str()).second || reported.contains(reader.str())) continue;
    if (refers(baseline, reader) && refers(current, reader)) {
      // The removed column doubles as the downstream column, as no output column is involved.
      out.push_back(FindingKind::ColumnRemovedWithActiveReferences{node, column, reader, column});
    }
  }
  return out;
}

// Repeated nodes, model-level and origin edges, and edges to ids that name no node.
test_support::RandomProjectSettings settings(int nodes, int edges) {
  return {.nodes = nodes,
          .copy_node_one_in = 10,
          .drop_column_one_in = 4,
          .edges = edges,
          .origin_one_in = 7};
}

// References outside the edges, some from ids that are no node and some to origins.
void add_random_references(std::mt19937& rng, const test_support::RandomProjectSettings& s,
                           ParsedProject& p) {
  // Gives a value in [0, n) by modulo; n must be nonzero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Ids run two past the node list, so some readers and upstreams name no node; about half the ids
  // get no entry.
  for (int i = 0; i < s.nodes + 2; ++i) {
    if (pick(2) == 0) continue;
    model::NodeReferences refs{test_support::random_node_id(s, i), {}};
    for (int r = pick(4); r > 0; --r) {
      const NodeId up = test_support::random_node_id(s, pick(s.nodes + 2));
      // About one reference in seven names an origin with a node's text, which both
      // implementations must ignore.
      refs.references.push_back({pick(7) == 0 ? model::Upstream::origin(model::OriginId(up.str()))
                                              : model::Upstream::node(up),
                                 ColumnName(numbered("c", pick(s.columns)))});
    }
    p.references.push_back(std::move(refs));
  }
}

// A random project with references beside its edges.
ParsedProject with_references(std::mt19937& rng, const test_support::RandomProjectSettings& s) {
  ParsedProject p = test_support::random_project(rng, s);
  add_random_references(rng, s, p);
  return p;
}

// For every id and column it queues an expression change and then a removal, building the expected
// kinds in that same order, then runs `evaluate` once so the lazily built indexes are shared
// across all changes.
void compare(const ParsedProject& baseline, const ParsedProject& current,
             const test_support::RandomProjectSettings& s) {
  std::vector<Change> changes;
  std::vector<FindingKind> expected;
  // Every id an edge can name, the two past the node list included.
  for (int i = 0; i < s.nodes + 2; ++i) {
    const NodeId node = test_support::random_node_id(s, i);
    for (int c = 0; c < s.columns; ++c) {
      const ColumnName column(numbered("c", c));
      // The expressions play no part in the walk; only node and column do.
      changes.push_back(Change::ColumnExpressionChanged{node, column, "a", std::nullopt});
      for (auto& k : reference_expression_walk(current, node, column)) expected.push_back(k);
      changes.push_back(Change::ColumnRemoved{node, column});
      for (auto& k : reference_active_references(baseline, current, node, column)) {
        expected.push_back(k);
      }
    }
  }
  std::vector<FindingKind> got;
  for (const Finding& f : evaluate(baseline, current, changes,
                                   SeverityLookup([](RuleId) { return Severity::Warn; }))) {
    got.push_back(f.kind);
  }
  ASSERT_EQ(got, expected);
}

TEST(RulesReference, RandomProjects) {
  // A fixed seed keeps every run identical.
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    // Node counts cycle through 2..11 and edge counts through 1..90 across the rounds.
    const auto s = settings(2 + round % 10, round * 7 % 90 + 1);
    const ParsedProject baseline = with_references(rng, s);
    ParsedProject current = with_references(rng, s);
    // Keep part of the Baseline's lineage so that identical edges occur.
    for (std::size_t e = 0; e < baseline.edges.size(); e += 2)
      current.edges.push_back(baseline.edges[e]);
    compare(baseline, current, s);
  }
}

TEST(RulesReference, WidelyReadRandomProject) {
  std::mt19937 rng(5);
  // Seven hundred edges among four nodes give each column many readers, duplicate edges and
  // cycles.
  const auto s = settings(4, 700);
  const ParsedProject baseline = with_references(rng, s);
  ParsedProject current = with_references(rng, s);
  // Every third Baseline edge is copied, so identical edges occur.
  for (std::size_t e = 0; e < baseline.edges.size(); e += 3)
    current.edges.push_back(baseline.edges[e]);
  compare(baseline, current, s);
}

}  // namespace
}  // namespace tovu::rules
