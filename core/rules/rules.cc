#include "core/rules/rules.h"

#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/model/edge_index.h"
#include "core/rules/narrowing.h"

namespace tovu::rules {
namespace {

using diff::Change;
using model::ColumnKey;
using model::ColumnKeySet;
using model::EdgeEnd;
using model::EdgeIndex;
using model::LineageEdge;
using model::Node;
using model::ParsedProject;

bool narrowed(const std::string& from_type, const std::string& to_type) {
  const std::optional<int> from = integer_width(from_type);
  const std::optional<int> to = integer_width(to_type);
  return from && to && *to < *from;
}

bool loosened(JoinKind from_kind, JoinKind to_kind) {
  const std::optional<int> from = join_rank(from_kind);
  const std::optional<int> to = join_rank(to_kind);
  return from && to && *to > *from;
}

// Evaluates changes against the two projects. The lineage indexes are built on first use and
// shared by every change of one run.
class Evaluator {
 public:
  Evaluator(const ParsedProject& baseline, const ParsedProject& current,
            const SeverityLookup& severity_for)
      : baseline_(baseline), current_(current), severity_for_(severity_for) {}

  void evaluate(const Change& change, std::vector<Finding>& out) {
    change.visit([&](const auto& c) { judge(c, out); });
  }

 private:
  void push(FindingKind kind, std::vector<Finding>& out) {
    const Severity severity = severity_for_(kind.rule());
    out.push_back(Finding{std::move(kind), severity});
  }

  void judge(const Change::ColumnAdded& c, std::vector<Finding>& out) {
    push(FindingKind::ColumnAdded{c.node, c.column}, out);
  }

  void judge(const Change::StructFieldAdded& c, std::vector<Finding>& out) {
    push(FindingKind::StructFieldAdded{c.node, c.column, c.field}, out);
  }

  void judge(const Change::StructFieldRemoved& c, std::vector<Finding>& out) {
    push(FindingKind::StructFieldRemoved{c.node, c.column, c.field}, out);
  }

  void judge(const Change::ColumnTypeChanged& c, std::vector<Finding>& out) {
    if (narrowed(c.from_type, c.to_type)) {
      push(FindingKind::ColumnTypeNarrowed{c.node, c.column, c.from_type, c.to_type}, out);
    }
  }

  void judge(const Change::StructFieldTypeChanged& c, std::vector<Finding>& out) {
    if (narrowed(c.from_type, c.to_type)) {
      push(FindingKind::StructFieldTypeNarrowed{c.node, c.column, c.field, c.from_type, c.to_type},
           out);
    }
  }

  void judge(const Change::JoinChanged& c, std::vector<Finding>& out) {
    if (c.from_kind && c.to_kind && loosened(*c.from_kind, *c.to_kind)) {
      push(FindingKind::JoinCardinalityLoosened{c.node, c.position, *c.from_kind, *c.to_kind}, out);
    }
  }

  // Follows the changed column downstream through the current lineage, breadth-first, and
  // reports every column reached, the changed column first. Model-level edges are not followed.
  void judge(const Change::ColumnExpressionChanged& c, std::vector<Finding>& out) {
    const EdgeIndex& index = current_readers();
    const Severity severity = severity_for_(RuleId::ColumnExpressionChanged);
    auto report = [&](const NodeId& reached, const ColumnName& reached_column) {
      out.push_back(Finding{
          FindingKind::ColumnExpressionChanged{c.node, c.column, reached, reached_column},
          severity});
    };

    ColumnKeySet visited;
    std::deque<ColumnKey> queue;
    report(c.node, c.column);
    visited.insert({c.node.view(), c.column.view()});
    queue.push_back({c.node.view(), c.column.view()});
    while (!queue.empty()) {
      const auto [node, column] = queue.front();
      queue.pop_front();
      index.for_each_at_column(node, column, [&](const LineageEdge& edge) {
        const ColumnKey reached{edge.downstream.view(), edge.column->downstream_column.view()};
        if (!visited.insert(reached).second) return;
        report(edge.downstream, edge.column->downstream_column);
        queue.push_back(reached);
      });
    }
  }

  // A removed column is still actively referenced by each Baseline reader whose identical edge
  // survives, or whose downstream column is gone from the current project.
  void judge(const Change::ColumnRemoved& c, std::vector<Finding>& out) {
    std::vector<const LineageEdge*> references;
    baseline_readers().for_each_at_column(
        c.node.view(), c.column.view(),
        [&](const LineageEdge& edge) { references.push_back(&edge); });
    if (references.empty()) return;
    // The (downstream, downstream column) pairs the current lineage still feeds from the column.
    ColumnKeySet still_fed;
    current_readers().for_each_at_column(
        c.node.view(), c.column.view(), [&](const LineageEdge& edge) {
          still_fed.insert({edge.downstream.view(), edge.column->downstream_column.view()});
        });
    const Severity severity = severity_for_(RuleId::ColumnRemovedWithActiveReferences);
    for (const LineageEdge* edge : references) {
      const ColumnName& downstream_column = edge->column->downstream_column;
      if (still_fed.contains({edge->downstream.view(), downstream_column.view()}) ||
          !current_has_column(edge->downstream, downstream_column)) {
        out.push_back(Finding{FindingKind::ColumnRemovedWithActiveReferences{
                                  c.node, c.column, edge->downstream, downstream_column},
                              severity});
      }
    }
  }

  const EdgeIndex& current_readers() {
    if (!current_readers_) {
      current_readers_ = std::make_unique<EdgeIndex>(current_.edges, EdgeEnd::UpstreamNode);
    }
    return *current_readers_;
  }

  const EdgeIndex& baseline_readers() {
    if (!baseline_readers_) {
      baseline_readers_ = std::make_unique<EdgeIndex>(baseline_.edges, EdgeEnd::UpstreamNode);
    }
    return *baseline_readers_;
  }

  // Whether the first current node with this id has a column of this name.
  bool current_has_column(const NodeId& id, const ColumnName& column) {
    if (!current_nodes_) {
      current_nodes_.emplace();
      current_nodes_->reserve(current_.nodes.size());
      for (const Node& n : current_.nodes) current_nodes_->emplace(n.id.view(), &n);
    }
    auto it = current_nodes_->find(id.view());
    if (it == current_nodes_->end()) return false;
    for (const model::Column& c : it->second->columns) {
      if (c.name == column) return true;
    }
    return false;
  }

  const ParsedProject& baseline_;
  const ParsedProject& current_;
  const SeverityLookup& severity_for_;
  std::unique_ptr<EdgeIndex> current_readers_;
  std::unique_ptr<EdgeIndex> baseline_readers_;
  std::optional<std::unordered_map<std::string_view, const Node*>> current_nodes_;
};

}  // namespace

std::vector<Finding> evaluate(const ParsedProject& baseline, const ParsedProject& current,
                              const std::vector<Change>& changes,
                              const SeverityLookup& severity_for) {
  std::vector<Finding> findings;
  Evaluator evaluator(baseline, current, severity_for);
  for (const Change& change : changes) evaluator.evaluate(change, findings);
  return findings;
}

std::vector<Finding> evaluate_change(const ParsedProject& baseline, const ParsedProject& current,
                                     const Change& change, const SeverityLookup& severity_for) {
  std::vector<Finding> findings;
  Evaluator(baseline, current, severity_for).evaluate(change, findings);
  return findings;
}

}  // namespace tovu::rules
