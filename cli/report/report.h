// What check and diff tell the user: the run's Changes and Findings as plain texts, plus the
// derived sections (staleness warning, impacted models, defer plan, recommended command,
// schema-evolution warnings).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/adapters/adapter.h"
#include "core/model/model.h"
#include "core/rules/rule_id.h"

namespace tovu::diff {
class Change;
}
namespace tovu::rules {
struct Finding;
}

namespace tovu::cli {

enum class ChangeType : std::uint8_t {
  ColumnAdded,
  ColumnRemoved,
  ColumnTypeChanged,
  ColumnExpressionChanged,
  JoinChanged,
  StructFieldAdded,
  StructFieldRemoved,
  StructFieldTypeChanged,
};

// The JSON "type" tag of a change.
std::string_view change_type_tag(ChangeType type);

// One change; only the fields of its type are meaningful.
struct ReportChange {
  ChangeType type = ChangeType::ColumnAdded;
  std::string node;
  std::string column;
  std::string field;
  std::string from_type;
  std::string to_type;
  std::optional<std::string> from_expression;
  std::optional<std::string> to_expression;
  std::uint64_t position = 0;
  std::optional<std::string> from_kind;
  std::optional<std::string> to_kind;
};

// One finding; only the fields of its rule are meaningful.
struct ReportFinding {
  rules::RuleId rule = rules::RuleId::ColumnAdded;
  rules::Severity severity = rules::Severity::Pass;
  std::string node;
  std::string column;
  std::string reached;
  std::string reached_column;
  std::string field;
  std::string from_type;
  std::string to_type;
  std::uint64_t position = 0;
  std::string from_kind;
  std::string to_kind;
};

struct DeferPlan {
  std::vector<std::string> build;
  std::vector<std::string> defer;
  std::optional<std::string> target;
  std::optional<std::string> state;
};

struct SchemaEvolutionWarning {
  std::string node;
  std::string message;
  std::string line;  // the change line that raised it; never serialized
};

struct Report {
  std::vector<ReportChange> changes;
  std::vector<ReportFinding> findings;
  std::optional<std::string> staleness_warning;
  std::vector<std::string> impacted_models;
  std::optional<DeferPlan> defer_plan;
  std::optional<std::string> recommended_command;
  std::vector<SchemaEvolutionWarning> schema_evolution_warnings;
};

ReportChange to_report_change(const diff::Change& change);
ReportFinding to_report_finding(const rules::Finding& finding);

// The one-line text of a change (without its node).
std::string change_line(const ReportChange& change);

// The node a finding concerns for grouping and impact: `reached` for the two lineage rules.
const std::string& impact_node(const ReportFinding& finding);

Report set_staleness_warning(Report report, bool stale);
std::vector<std::string> collect_impacted_ids(const Report& report);
Report set_impacted_models(Report report, const adapters::AdapterVocabulary& vocabulary);
Report build_defer_plan(Report report, const model::ParsedProject& current,
                        const adapters::AdapterVocabulary& vocabulary,
                        const std::optional<std::string>& defer_target,
                        const std::optional<std::string>& defer_state);
Report build_recommended_command(Report report,
                                 const std::optional<std::string>& recommended_subcommand,
                                 const std::string& dbt_command,
                                 const std::optional<std::string>& defer_target);
Report build_schema_evolution_warnings(Report report, const model::ParsedProject& current);

}  // namespace tovu::cli
