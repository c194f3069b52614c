/*
 * Derives the sections of a Report that go beyond the raw changes and findings. Each function
 * takes the Report by value and returns it updated, so a caller chains them, and order matters:
 * build_recommended_command reads impacted_models, so set_impacted_models must run first, while
 * build_defer_plan recomputes the impacted ids itself. Impacted ids come from every change's node
 * and from each non-pass finding's impact node, in first-seen order. The defer plan walks the
 * current project's lineage edges upstream from those ids; the schema-evolution warnings look up
 * the materialization of each changed node.
 */
#include "cli/report/report.h"

#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tovu::cli {

std::string_view change_type_tag(ChangeType type) {
  switch (type) {
    case ChangeType::ColumnAdded: return "column_added";
    case ChangeType::ColumnRemoved: return "column_removed";
    case ChangeType::ColumnTypeChanged: return "column_type_changed";
    case ChangeType::ColumnExpressionChanged: return "column_expression_changed";
    case ChangeType::JoinChanged: return "join_changed";
    case ChangeType::StructFieldAdded: return "struct_field_added";
    case ChangeType::StructFieldRemoved: return "struct_field_removed";
    case ChangeType::StructFieldTypeChanged: return "struct_field_type_changed";
  }
  // Reached only with a value outside the enum; it returns an empty tag.
  return "";
}

std::string change_line(const ReportChange& c) {
  switch (c.type) {
    case ChangeType::ColumnAdded: return "+ column added: " + c.column;
    case ChangeType::ColumnRemoved: return "- column removed: " + c.column;
    case ChangeType::ColumnTypeChanged:
      return "~ column type changed: " + c.column + " (" + c.from_type + " -> " + c.to_type + ")";
    case ChangeType::ColumnExpressionChanged: return "~ column expression changed: " + c.column;
    case ChangeType::JoinChanged:
      // A missing kind prints as none, so a join added at position 0 reads 'none -> left'.
      return "~ join changed at position " + std::to_string(c.position) + ": " +
             c.from_kind.value_or("none") + " -> " + c.to_kind.value_or("none");
    case ChangeType::StructFieldAdded: return "+ struct field added: " + c.column + "." + c.field;
    case ChangeType::StructFieldRemoved:
      return "- struct field removed: " + c.column + "." + c.field;
    case ChangeType::StructFieldTypeChanged:
      return "~ struct field type changed: " + c.column + "." + c.field + " (" + c.from_type +
             " -> " + c.to_type + ")";
  }
  return {};
}

// For the two lineage rules, node is where the change happened and reached is where it breaks
// something, so reached is the one grouped and counted as impacted.
const std::string& impact_node(const ReportFinding& f) {
  if (f.rule == rules::RuleId::ColumnRemovedWithActiveReferences ||
      f.rule == rules::RuleId::ColumnExpressionChanged) {
    return f.reached;
  }
  return f.node;
}

// Sets the warning when stale and clears it otherwise, so only the latest call's answer remains.
Report set_staleness_warning(Report report, bool stale) {
  if (stale) {
    report.staleness_warning = "analysis may be stale, consider rebasing";
  } else {
    report.staleness_warning.reset();
  }
  return report;
}

// Ids come in first-seen order, changes before findings, and seen drops repeats; a removal in
// orders whose finding reaches customers yields orders, customers.
std::vector<std::string> collect_impacted_ids(const Report& report) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  auto take = [&](const std::string& id) {
    if (seen.insert(id).second) ids.push_back(id);
  };
  for (const ReportChange& c : report.changes) take(c.node);
  for (const ReportFinding& f : report.findings) {
    // Pass findings impact nothing and are skipped.
    if (f.severity != rules::Severity::Pass) take(impact_node(f));
  }
  return ids;
}

// Clears the list first, so a repeated call does not append twice; each id is turned into a
// display name by the vocabulary.
Report set_impacted_models(Report report, const adapters::AdapterVocabulary& vocabulary) {
  report.impacted_models.clear();
  for (const std::string& id : collect_impacted_ids(report)) {
    report.impacted_models.push_back(vocabulary.node_display_name(id));
  }
  return report;
}

Report build_defer_plan(Report report, const model::ParsedProject& current,
                        const adapters::AdapterVocabulary& vocabulary,
                        const std::optional<std::string>& defer_target,
                        const std::optional<std::string>& defer_state) {
  const std::vector<std::string> ids = collect_impacted_ids(report);
  // When nothing is impacted there is no plan at all, rather than an empty one.
  if (ids.empty()) {
    report.defer_plan.reset();
    return report;
  }
  // Upstream nodes by downstream id, in edge order; sources never enter the plan. A model's
  // edges come in a run (one per column), so the last list is reused while the downstream
  // stays the same and an upstream repeated straight after itself is kept once: the walk would
  // skip the repeat as visited anyway.
  std::unordered_map<std::string_view, std::vector<std::string_view>> upstream_of;
  std::string_view last_downstream;
  std::vector<std::string_view>* last_list = nullptr;
  for (const model::LineageEdge& e : current.edges) {
    if (!e.upstream.is_node()) continue;
    const std::string_view downstream = e.downstream.view();
    if (last_list == nullptr || downstream != last_downstream) {
      // The pointer stays valid while the map grows, because inserting into an unordered_map never
      // invalidates references to its elements.
      last_list = &upstream_of[downstream];
      last_downstream = downstream;
    }
    const std::string_view upstream = e.upstream.node_id().view();
    if (last_list->empty() || last_list->back() != upstream) last_list->push_back(upstream);
  }
  // These string_views point into ids, which lives until the function returns.
  const std::unordered_set<std::string_view> impacted(ids.begin(), ids.end());
  // Impacted ids start as visited, so the walk never defers one even when it is upstream of
  // another: orders upstream of customers stays in build only.
  std::unordered_set<std::string_view> visited(ids.begin(), ids.end());
  // A std::set sorts the deferred ids by full id, which fixes the output order, for example
  // model.* before seed.*.
  std::set<std::string_view> deferred;
  std::vector<std::string_view> stack(ids.begin(), ids.end());
  // A depth-first walk over every transitive upstream; each node is expanded at most once.
  while (!stack.empty()) {
    const std::string_view x = stack.back();
    stack.pop_back();
    auto it = upstream_of.find(x);
    if (it == upstream_of.end()) continue;
    for (std::string_view u : it->second) {
      if (visited.insert(u).second) {
        if (!impacted.contains(u)) deferred.insert(u);
        stack.push_back(u);
      }
    }
  }
  DeferPlan plan;
  for (const std::string& id : ids) plan.build.push_back(vocabulary.node_display_name(id));
  for (std::string_view id : deferred)
    plan.defer.push_back(vocabulary.node_display_name(std::string(id)));
  // Target and state are copied as given; they do not change which nodes are listed.
  plan.target = defer_target;
  plan.state = defer_state;
  report.defer_plan = std::move(plan);
  return report;
}

Report build_recommended_command(Report report,
                                 const std::optional<std::string>& recommended_subcommand,
                                 const std::string& dbt_command,
                                 const std::optional<std::string>& defer_target) {
  // There is no command without a subcommand to recommend or without impacted models; the field is
  // cleared, not kept from an earlier call.
  if (!recommended_subcommand || report.impacted_models.empty()) {
    report.recommended_command.reset();
    return report;
  }
  // With dbt_command 'uv run dbt', subcommand build, models orders and customers, and target prod,
  // this yields 'uv run dbt build --select orders customers --target prod'.
  std::string command = dbt_command + " " + *recommended_subcommand + " --select";
  for (const std::string& name : report.impacted_models) command += " " + name;
  if (defer_target) command += " --target " + *defer_target;
  report.recommended_command = std::move(command);
  return report;
}

Report build_schema_evolution_warnings(Report report, const model::ParsedProject& current) {
  report.schema_evolution_warnings.clear();
  // The list is cleared first; without changes no map is built.
  if (report.changes.empty()) return report;
  // Looked up as ParsedProject::node answers (the first node of an id), through a map: a pull
  // request can change every incremental model of a big project.
  std::unordered_map<std::string_view, const model::Node*> node_of;
  node_of.reserve(current.nodes.size());
  // try_emplace keeps the first node of a repeated id.
  for (const model::Node& node : current.nodes) node_of.try_emplace(node.id.view(), &node);
  // A node's changes come together, so one lookup serves the whole run of them.
  const std::string* looked_up = nullptr;
  const model::Node* node = nullptr;
  for (const ReportChange& c : report.changes) {
    // Join changes never raise a schema-evolution warning.
    if (c.type == ChangeType::JoinChanged) continue;
    // Compares the ids by content, so a lookup runs only when the node differs from the previous
    // change's; otherwise the cached node, possibly null, is reused.
    if (looked_up == nullptr || *looked_up != c.node) {
      auto found = node_of.find(c.node);
      node = found == node_of.end() ? nullptr : found->second;
      looked_up = &c.node;
    }
    // Changes to unknown nodes, or to nodes not materialized incrementally, are skipped.
    if (node == nullptr ||
        node->materialization.kind() != model::Materialization::Kind::Incremental) {
      continue;
    }
    std::string line = change_line(c);
    std::string message =
        "if this incrementally-materialized model already exists in your target environment, "
        "this change requires manual schema evolution: " +
        line;
    // The bare change line is kept beside the full message.
    report.schema_evolution_warnings.push_back({c.node, std::move(message), std::move(line)});
  }
  return report;
}

}  // namespace tovu::cli
