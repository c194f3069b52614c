/*
 * Builds the plain-text report for check and diff: an optional staleness warning, changes grouped
 * by node, actionable findings grouped by the node they affect, a summary of counts, then the
 * impacted models, defer plan, recommended command and schema-evolution notes when present.
 * Grouping goes through group_by, which keeps nodes in the order they first appear. Every value
 * taken from the project passes through shown before it reaches the output. finding_message turns
 * one finding into a sentence and is used for each line of the impact section.
 */
#include "cli/report/text_report.h"

#include "lib/text/fatal.h"
#include "lib/text/text.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace tovu::cli {
namespace {

// Groups entries by a key text, keeping keys in first-seen order.
template <typename T, typename KeyFn>
std::vector<std::pair<std::string, std::vector<const T*>>> group_by(
    const std::vector<const T*>& items, KeyFn key) {
  // Groups are a vector so that output order follows first appearance, and the map only finds a
  // key's slot. For keys a, b, a the result is a:[first, third], b:[second].
  std::vector<std::pair<std::string, std::vector<const T*>>> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const T* item : items) {
    const std::string& k = key(*item);
    // try_emplace inserts only when the key is new, recording the slot that push_back is about to
    // fill; a repeated key returns its existing slot unchanged.
    auto [it, inserted] = index.try_emplace(k, groups.size());
    if (inserted) groups.push_back({k, {}});
    groups[it->second].second.push_back(item);
  }
  return groups;
}

// Pass has no label. render_text_report only passes findings that are not Pass, so the unreachable
// branch marks a severity that was meant to be filtered out.
std::string label(rules::Severity severity, bool color) {
  switch (severity) {
    case rules::Severity::Error: return color ? "\x1b[1;31mBREAKING\x1b[0m" : "BREAKING";
    case rules::Severity::Warn: return color ? "\x1b[1;33mWARN\x1b[0m" : "WARN";
    case rules::Severity::Pass: break;
  }
  text::unreachable("filtered out above");
}

// Names, types and expressions come from the project under review, which a pull request
// controls: their control characters are shown escaped so that they cannot drive the reader's
// terminal or forge report lines.
std::string shown(std::string_view value) { return text::escape_controls(value); }

// Each item is escaped on its own while the separator is added as given; an empty list yields an
// empty string.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += shown(items[i]);
  }
  return out;
}

}  // namespace

// Only the field values are joined here, unescaped; render_text_report escapes the whole sentence.
// Any rule value outside the cases gives an empty message.
std::string finding_message(const ReportFinding& f, std::string_view node_term) {
  const std::string term(node_term);
  switch (f.rule) {
    case rules::RuleId::ColumnRemovedWithActiveReferences:
      return f.column + " removed from " + term + " " + f.node + " breaks reference via " +
             f.reached_column;
    case rules::RuleId::ColumnTypeNarrowed:
      return f.column + " type narrowed from " + f.from_type + " to " + f.to_type;
    case rules::RuleId::JoinCardinalityLoosened:
      return "join at position " + std::to_string(f.position) + " loosened from " + f.from_kind +
             " to " + f.to_kind;
    case rules::RuleId::ColumnAdded: return f.column + " added";
    case rules::RuleId::ColumnExpressionChanged:
      // When the changed column is reached in its own node the short form is enough; otherwise the
      // message names the derived column and the node whose expression changed.
      if (f.reached == f.node) return "expression of " + f.column + " changed";
      return f.reached_column + " derives from " + f.column + ", whose expression changed in " +
             term + " " + f.node;
    case rules::RuleId::StructFieldRemoved:
      return f.field + " removed from struct column " + f.column;
    case rules::RuleId::StructFieldAdded: return f.field + " added to struct column " + f.column;
    case rules::RuleId::StructFieldTypeNarrowed:
      return f.column + "." + f.field + " type narrowed from " + f.from_type + " to " + f.to_type;
  }
  return {};
}

std::string render_text_report(const Report& report, const adapters::AdapterVocabulary& vocabulary,
                               bool color) {
  const std::string term(vocabulary.node_term());
  std::string out;
  // The staleness warning comes first, even ahead of the no-changes message.
  if (report.staleness_warning) out += "warning: " + *report.staleness_warning + "\n\n";
  // With neither changes nor findings the report stops after a single line, so no summary of zero
  // counts is printed.
  if (report.findings.empty() && report.changes.empty()) {
    out += "No changes detected.\n";
    return out;
  }

  out += "Changed:\n";
  std::vector<const ReportChange*> changes;
  for (const ReportChange& c : report.changes) changes.push_back(&c);
  for (const auto& [node, entries] :
       group_by(changes, [](const ReportChange& c) -> const std::string& { return c.node; })) {
    out += "  " + term + " " + shown(node) + ":\n";
    for (const ReportChange* c : entries) out += "    " + shown(change_line(*c)) + "\n";
  }

  // Pass findings are dropped here, which both hides them and keeps label from reaching its
  // unreachable branch; the section header appears only when something is left.
  std::vector<const ReportFinding*> actionable;
  for (const ReportFinding& f : report.findings) {
    if (f.severity != rules::Severity::Pass) actionable.push_back(&f);
  }
  if (!actionable.empty()) {
    out += "\nDownstream impact:\n";
    for (const auto& [node, entries] : group_by(actionable, impact_node)) {
      out += "  " + term + " " + shown(node) + ":\n";
      for (const ReportFinding* f : entries) {
        out += "    [" + label(f->severity, color) + "] " + shown(finding_message(*f, term)) +
               " (" + std::string(rules::config_name(f->rule)) + ")\n";
      }
    }
  }

  // The set holds views into report.changes, which stays alive and unchanged for the whole call,
  // so the count is of distinct node names.
  std::unordered_set<std::string_view> changed_nodes;
  std::size_t column_changes = 0;
  for (const ReportChange& c : report.changes) {
    changed_nodes.insert(c.node);
    // Join changes count toward the changed nodes but not toward the column count.
    if (c.type != ChangeType::JoinChanged) ++column_changes;
  }
  std::size_t breaking = 0, warnings = 0;
  // Counted over all findings; Pass matches neither branch.
  for (const ReportFinding& f : report.findings) {
    if (f.severity == rules::Severity::Error) ++breaking;
    if (f.severity == rules::Severity::Warn) ++warnings;
  }
  out += "\nSummary: " + std::to_string(changed_nodes.size()) + " " + term + "(s) changed, " +
         std::to_string(column_changes) + " column(s) changed, " + std::to_string(breaking) +
         " breaking, " + std::to_string(warnings) + " warning\n";

  if (!report.impacted_models.empty()) {
    out += "\nImpacted models: " + join(report.impacted_models, ", ") + "\n";
  }
  if (report.defer_plan) {
    const DeferPlan& plan = *report.defer_plan;
    out += "\nDefer plan:\n";
    out += "  Build: " + join(plan.build, ", ") + "\n";
    // An empty defer list is shown as none rather than left blank.
    out += "  Defer (assumed available): " +
           (plan.defer.empty() ? std::string("none") : join(plan.defer, ", ")) + "\n";
    if (plan.target) out += "  Target: " + shown(*plan.target) + "\n";
    if (plan.state) out += "  State: " + shown(*plan.state) + "\n";
  }
  if (report.recommended_command) {
    out += "\nRecommended command: " + shown(*report.recommended_command) + "\n";
  }
  if (!report.schema_evolution_warnings.empty()) {
    out += "\nSchema evolution:\n";
    for (const SchemaEvolutionWarning& w : report.schema_evolution_warnings) {
      out += "  " + term + " " + shown(w.node) + ": " + shown(w.message) + "\n";
    }
  }
  return out;
}

}  // namespace tovu::cli
