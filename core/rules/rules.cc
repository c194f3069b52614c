/*
 * Turns each diff Change into zero or more Findings by the eight Rules, stamping each with the
 * Severity the lookup gives for its Rule. `evaluate` builds one Evaluator and feeds it every
 * change in order, and the Evaluator dispatches on the change's alternative to an overloaded
 * judge. Type and join changes compare ranks from narrowing.h; expression and removal changes
 * consult edge and reference indexes over the Baseline and current projects, each built on first
 * use and kept for the run. All Findings append to one vector, so they follow change order.
 */
#include "core/rules/rules.h"

#include <algorithm>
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

// Both names need a width: bigint (3) to int (2) is narrowed, but int to varchar is not, as
// varchar has none.
bool narrowed(const std::string& from_type, const std::string& to_type) {
  const std::optional<int> from = integer_width(from_type);
  const std::optional<int> to = integer_width(to_type);
  return from && to && *to < *from;
}

// Left to right stays at rank 1, so it is not loosened; inner (0) to full (2) is.
bool loosened(JoinKind from_kind, JoinKind to_kind) {
  const std::optional<int> from = join_rank(from_kind);
  const std::optional<int> to = join_rank(to_kind);
  return from && to && *to > *from;
}

// (upstream node, column) to the models whose statement names that column without a column-level
// edge from it, in the project's reference order. References to sources are left out.
class ReferenceIndex {
 public:
  // Stores pointers to each entry's NodeId and keys on views of the ids' and columns' text, so the
  // references vector must outlive the index and stay unchanged.
  explicit ReferenceIndex(const std::vector<model::NodeReferences>& references) {
    for (const model::NodeReferences& node : references) {
      for (const model::ColumnReference& ref : node.references) {
        if (!ref.upstream.is_node()) continue;
        // A model naming the column several times is listed once per naming; callers dedupe.
        readers_[{ref.upstream.node_id().view(), ref.column.view()}].push_back(&node.node);
      }
    }
  }

  template <typename Visit>
  void for_each_reader(std::string_view node, std::string_view column, Visit&& visit) const {
    auto it = readers_.find({node, column});
    if (it == readers_.end()) return;
    for (const NodeId* reader : it->second) visit(*reader);
  }

 private:
  // Readers per (upstream node, column), in the order the references list them.
  std::unordered_map<ColumnKey, std::vector<const NodeId*>, model::ColumnKeyHash> readers_;
};

// Evaluates changes against the two projects. The lineage indexes are built on first use and
// shared by every change of one run.
class Evaluator {
 public:
  // Holds references only: both projects and the lookup must outlive the Evaluator and stay
  // unchanged while it runs, since the indexes point into them.
  Evaluator(const ParsedProject& baseline, const ParsedProject& current,
            const SeverityLookup& severity_for)
      : baseline_(baseline), current_(current), severity_for_(severity_for) {}

  void evaluate(const Change& change, std::vector<Finding>& out) {
    // Overload resolution picks the judge for the change's alternative; an alternative without one
    // fails to compile.
    change.visit([&](const auto& c) { judge(c, out); });
  }

 private:
  void push(FindingKind kind, std::vector<Finding>& out) {
    // Severity is looked up per Finding but never decides whether it is added.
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
    // A type change that does not narrow yields no Finding at all.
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
    // A side without a kind gives no Finding.
    if (c.from_kind && c.to_kind && loosened(*c.from_kind, *c.to_kind)) {
      push(FindingKind::JoinCardinalityLoosened{c.node, c.position, *c.from_kind, *c.to_kind}, out);
    }
  }

  // Follows the changed column downstream through the current lineage, breadth-first, and
  // reports every column reached, the changed column first. Model-level edges are not followed.
  void judge(const Change::ColumnExpressionChanged& c, std::vector<Finding>& out) {
    const EdgeIndex& index = current_readers();
    // Looked up once for the whole walk, since every Finding here has the same Rule.
    const Severity severity = severity_for_(RuleId::ColumnExpressionChanged);
    auto report = [&](const NodeId& reached, const ColumnName& reached_column) {
      out.push_back(
          Finding{FindingKind::ColumnExpressionChanged{c.node, c.column, reached, reached_column},
                  severity});
    };

    ColumnKeySet visited;
    std::deque<ColumnKey> queue;
    report(c.node, c.column);
    // The start is marked before the walk, so a cycle back to it is not reported again:
    // a.x→b.y→c.z→a.x reports a.x, b.y, c.z.
    visited.insert({c.node.view(), c.column.view()});
    queue.push_back({c.node.view(), c.column.view()});
    while (!queue.empty()) {
      const auto [node, column] = queue.front();
      queue.pop_front();
      // edge.column is dereferenced directly, so for_each_at_column must yield only column-level
      // edges from this node and column; neighbours are queued in the order it yields them.
      index.for_each_at_column(node, column, [&](const LineageEdge& edge) {
        const ColumnKey reached{edge.downstream.view(), edge.column->downstream_column.view()};
        // A pair reached again, by a duplicate edge or a second path, is neither reported nor
        // queued twice.
        if (!visited.insert(reached).second) return;
        report(edge.downstream, edge.column->downstream_column);
        queue.push_back(reached);
      });
    }
  }

  // A removed column is still actively referenced by each Baseline reader whose identical edge
  // survives, or whose downstream column is gone from the current project.
  void judge(const Change::ColumnRemoved& c, std::vector<Finding>& out) {
    // Collected once because referring_models needs them too; duplicates are kept, so a doubled
    // edge reports twice.
    std::vector<const LineageEdge*> references;
    baseline_readers().for_each_at_column(
        c.node.view(), c.column.view(),
        [&](const LineageEdge& edge) { references.push_back(&edge); });
    // The (downstream, downstream column) pairs the current lineage still feeds from the column.
    ColumnKeySet still_fed;
    current_readers().for_each_at_column(
        c.node.view(), c.column.view(), [&](const LineageEdge& edge) {
          still_fed.insert({edge.downstream.view(), edge.column->downstream_column.view()});
        });
    const Severity severity = severity_for_(RuleId::ColumnRemovedWithActiveReferences);
    std::unordered_set<std::string_view> reported;
    for (const LineageEdge* edge : references) {
      const ColumnName& downstream_column = edge->column->downstream_column;
      // Active if the same edge survives, or the reader lost its column (or the node is gone); a
      // reader that keeps its column but is now fed from elsewhere is fine.
      if (still_fed.contains({edge->downstream.view(), downstream_column.view()}) ||
          !current_has_column(edge->downstream, downstream_column)) {
        out.push_back(Finding{FindingKind::ColumnRemovedWithActiveReferences{
                                  c.node, c.column, edge->downstream, downstream_column},
                              severity});
        // Marks the model so referring_models adds no second Finding for it.
        reported.insert(edge->downstream.view());
      }
    }
    referring_models(c, references, reported, out);
  }

  // A model that named the removed column anywhere in its statement (a join key, a filter, a
  // grouping key, a condition) and still does will fail to build without it, whether or not a
  // value of it reaches an output column. One Finding per such model, unless a value edge of it
  // was already reported, in Baseline node order (ids the Baseline lacks last, as found).
  void referring_models(const Change::ColumnRemoved& c,
                        const std::vector<const LineageEdge*>& edges,
                        const std::unordered_set<std::string_view>& reported,
                        std::vector<Finding>& out) {
    // Baseline readers, edge downstreams before reference readers, each id once, minus those
    // already reported.
    std::vector<const NodeId*> before;
    std::unordered_set<std::string_view> seen;
    auto candidate = [&](const NodeId& reader) {
      if (!reported.contains(reader.view()) && seen.insert(reader.view()).second)
        before.push_back(&reader);
    };
    for (const LineageEdge* edge : edges) candidate(edge->downstream);
    baseline_references().for_each_reader(c.node.view(), c.column.view(), candidate);
    // Leaves the current reference index unbuilt when no candidate remains.
    if (before.empty()) return;

    std::unordered_set<std::string_view> now;
    current_readers().for_each_at_column(
        c.node.view(), c.column.view(),
        [&](const LineageEdge& edge) { now.insert(edge.downstream.view()); });
    current_references().for_each_reader(c.node.view(), c.column.view(),
                                         [&](const NodeId& reader) { now.insert(reader.view()); });
    // Keeps only readers that still name the column by edge or reference; a deleted model names
    // nothing and drops out.
    std::erase_if(before, [&](const NodeId* reader) { return !now.contains(reader->view()); });
    if (before.empty()) return;

    const auto& position = baseline_positions();
    auto rank = [&](const NodeId* id) {
      auto it = position.find(id->view());
      // Ids with no Baseline node rank past every node, and stable_sort keeps them in found order.
      return it == position.end() ? baseline_.nodes.size() : it->second;
    };
    std::stable_sort(before.begin(), before.end(),
                     [&](const NodeId* a, const NodeId* b) { return rank(a) < rank(b); });
    const Severity severity = severity_for_(RuleId::ColumnRemovedWithActiveReferences);
    for (const NodeId* reader : before) {
      // The removed column stands as the downstream column, since no output column is involved.
      out.push_back(Finding{
          FindingKind::ColumnRemovedWithActiveReferences{c.node, c.column, *reader, c.column},
          severity});
    }
  }

  // Built on the first removed-column change and reused by every later change of the run.
  const ReferenceIndex& baseline_references() {
    if (!baseline_references_)
      baseline_references_ = std::make_unique<ReferenceIndex>(baseline_.references);
    return *baseline_references_;
  }

  const ReferenceIndex& current_references() {
    if (!current_references_)
      current_references_ = std::make_unique<ReferenceIndex>(current_.references);
    return *current_references_;
  }

  const std::unordered_map<std::string_view, std::size_t>& baseline_positions() {
    if (!baseline_positions_) {
      // emplace does not overwrite, so a repeated Baseline id keeps its first position.
      baseline_positions_.emplace();
      baseline_positions_->reserve(baseline_.nodes.size());
      for (std::size_t i = 0; i < baseline_.nodes.size(); ++i) {
        baseline_positions_->emplace(baseline_.nodes[i].id.view(), i);
      }
    }
    return *baseline_positions_;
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
      // emplace keeps the first node of a repeated id, so that node alone is checked.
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
  // Each index and map below stays empty until first asked for.
  std::unique_ptr<EdgeIndex> current_readers_;
  std::unique_ptr<EdgeIndex> baseline_readers_;
  std::unique_ptr<ReferenceIndex> current_references_;
  std::unique_ptr<ReferenceIndex> baseline_references_;
  std::optional<std::unordered_map<std::string_view, std::size_t>> baseline_positions_;
  std::optional<std::unordered_map<std::string_view, const Node*>> current_nodes_;
};

}  // namespace

std::vector<Finding> evaluate(const ParsedProject& baseline, const ParsedProject& current,
                              const std::vector<Change>& changes,
                              const SeverityLookup& severity_for) {
  std::vector<Finding> findings;
  // One Evaluator for all changes, so each index is built at most once.
  Evaluator evaluator(baseline, current, severity_for);
  for (const Change& change : changes) evaluator.evaluate(change, findings);
  return findings;
}

std::vector<Finding> evaluate_change(const ParsedProject& baseline, const ParsedProject& current,
                                     const Change& change, const SeverityLookup& severity_for) {
  std::vector<Finding> findings;
  // A fresh Evaluator per call, so its indexes are rebuilt each time.
  Evaluator(baseline, current, severity_for).evaluate(change, findings);
  return findings;
}

}  // namespace tovu::rules
