/*
 * Serializes a Report to JSON through json::Writer. write_report_entries writes the top-level keys
 * in a fixed order into an object the caller has already opened, so the report can sit inside a
 * larger document; report_to_json wraps the same entries in its own pretty-printed object. Each
 * change and finding writes only the keys its type or rule defines, chosen by a switch, so unused
 * fields of ReportChange and ReportFinding never appear. Optional sections are left out when
 * absent, while the list sections are always written, even when empty.
 */
#include "cli/report/json_report.h"

namespace tovu::cli {
namespace {

// An absent value becomes JSON null, so the key is still present and each change type keeps a
// fixed shape.
void optional_string(json::Writer& w, const std::optional<std::string>& value) {
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

void write_change(json::Writer& w, const ReportChange& c) {
  w.begin_object();
  w.key("type");
  w.string(change_type_tag(c.type));
  w.key("node");
  w.string(c.node);
  // The key set follows the change type; for example, a join change writes position, from_kind and
  // to_kind but no column.
  switch (c.type) {
    case ChangeType::ColumnAdded:
    case ChangeType::ColumnRemoved:
      w.key("column");
      w.string(c.column);
      break;
    case ChangeType::ColumnTypeChanged:
      w.key("column");
      w.string(c.column);
      w.key("from_type");
      w.string(c.from_type);
      w.key("to_type");
      w.string(c.to_type);
      break;
    case ChangeType::ColumnExpressionChanged:
      w.key("column");
      w.string(c.column);
      w.key("from_expression");
      optional_string(w, c.from_expression);
      w.key("to_expression");
      optional_string(w, c.to_expression);
      break;
    case ChangeType::JoinChanged:
      w.key("position");
      w.number(c.position);
      w.key("from_kind");
      optional_string(w, c.from_kind);
      w.key("to_kind");
      optional_string(w, c.to_kind);
      break;
    case ChangeType::StructFieldAdded:
    case ChangeType::StructFieldRemoved:
      w.key("column");
      w.string(c.column);
      w.key("field");
      w.string(c.field);
      break;
    case ChangeType::StructFieldTypeChanged:
      w.key("column");
      w.string(c.column);
      w.key("field");
      w.string(c.field);
      w.key("from_type");
      w.string(c.from_type);
      w.key("to_type");
      w.string(c.to_type);
      break;
  }
  w.end_object();
}

void write_finding(json::Writer& w, const ReportFinding& f) {
  using rules::RuleId;
  w.begin_object();
  w.key("rule");
  w.string(rules::config_name(f.rule));
  w.key("severity");
  w.string(rules::severity_text(f.severity));
  w.key("node");
  w.string(f.node);
  // Writes the pairs in list order; the values are passed as pointers, so no string is copied.
  auto texts = [&](std::initializer_list<std::pair<const char*, const std::string*>> fields) {
    for (const auto& [k, v] : fields) {
      w.key(k);
      w.string(*v);
    }
  };
  // The two lineage rules also write the reached node and column, since that is where the impact
  // lands.
  switch (f.rule) {
    case RuleId::ColumnRemovedWithActiveReferences:
    case RuleId::ColumnExpressionChanged:
      texts(
          {{"column", &f.column}, {"reached", &f.reached}, {"reached_column", &f.reached_column}});
      break;
    case RuleId::ColumnTypeNarrowed:
      texts({{"column", &f.column}, {"from_type", &f.from_type}, {"to_type", &f.to_type}});
      break;
    case RuleId::JoinCardinalityLoosened:
      w.key("position");
      w.number(f.position);
      texts({{"from_kind", &f.from_kind}, {"to_kind", &f.to_kind}});
      break;
    case RuleId::ColumnAdded: texts({{"column", &f.column}}); break;
    case RuleId::StructFieldRemoved:
    case RuleId::StructFieldAdded: texts({{"column", &f.column}, {"field", &f.field}}); break;
    case RuleId::StructFieldTypeNarrowed:
      texts({{"column", &f.column},
             {"field", &f.field},
             {"from_type", &f.from_type},
             {"to_type", &f.to_type}});
      break;
  }
  w.end_object();
}

void string_list(json::Writer& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const std::string& s : items) w.string(s);
  w.end_array();
}

}  // namespace

void write_report_entries(json::Writer& w, const Report& report) {
  w.key("changes");
  w.begin_array();
  for (const ReportChange& c : report.changes) write_change(w, c);
  w.end_array();
  w.key("findings");
  w.begin_array();
  for (const ReportFinding& f : report.findings) write_finding(w, f);
  w.end_array();
  // Unlike the optional fields inside changes, an unset staleness warning is left out rather than
  // written as null.
  if (report.staleness_warning) {
    w.key("staleness_warning");
    w.string(*report.staleness_warning);
  }
  w.key("impacted_models");
  string_list(w, report.impacted_models);
  if (report.defer_plan) {
    const DeferPlan& plan = *report.defer_plan;
    w.key("defer_plan");
    w.begin_object();
    w.key("build");
    string_list(w, plan.build);
    w.key("defer");
    string_list(w, plan.defer);
    // Target and state are each left out when unset, independently of each other.
    if (plan.target) {
      w.key("target");
      w.string(*plan.target);
    }
    if (plan.state) {
      w.key("state");
      w.string(*plan.state);
    }
    w.end_object();
  }
  if (report.recommended_command) {
    w.key("recommended_command");
    w.string(*report.recommended_command);
  }
  w.key("schema_evolution_warnings");
  w.begin_array();
  // Only node and message are written; the warning's line field is kept out of the JSON.
  for (const SchemaEvolutionWarning& warning : report.schema_evolution_warnings) {
    w.begin_object();
    w.key("node");
    w.string(warning.node);
    w.key("message");
    w.string(warning.message);
    w.end_object();
  }
  w.end_array();
}

std::string report_to_json(const Report& report) {
  std::string out;
  // The writer appends into out, which is returned once the outer object is closed.
  json::Writer w(out, json::Writer::Style::Pretty);
  w.begin_object();
  write_report_entries(w, report);
  w.end_object();
  return out;
}

}  // namespace tovu::cli
