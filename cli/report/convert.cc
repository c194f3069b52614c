// Changes and Findings into report entries: ids become their display texts.
#include <string>
#include <type_traits>

#include "cli/report/report.h"
#include "core/diff/change.h"
#include "core/rules/finding.h"

namespace tovu::cli {
namespace {

// An absent join kind stays absent, so JSON can write null and the text line can print none.
std::optional<std::string> kind_text(const std::optional<model::JoinKind>& kind) {
  if (!kind) return std::nullopt;
  return std::string(model::join_kind_text(*kind));
}

}  // namespace

ReportChange to_report_change(const diff::Change& change) {
  ReportChange r;
  // The variant index is cast straight to the enum, so ChangeType must list its values in the same
  // order as Change's alternatives.
  r.type = static_cast<ChangeType>(change.index());
  r.node = change.node().str();
  // Each requires-clause copies a member only when the visited alternative has it, so one generic
  // lambda serves every change kind; fields a kind lacks stay empty.
  change.visit([&](const auto& c) {
    using T = std::decay_t<decltype(c)>;
    if constexpr (requires { c.column; }) r.column = c.column.str();
    if constexpr (requires { c.field; }) r.field = c.field;
    if constexpr (std::is_same_v<T, diff::Change::ColumnTypeChanged> ||
                  std::is_same_v<T, diff::Change::StructFieldTypeChanged>) {
      r.from_type = c.from_type;
      r.to_type = c.to_type;
    }
    if constexpr (std::is_same_v<T, diff::Change::ColumnExpressionChanged>) {
      r.from_expression = c.from_expression;
      r.to_expression = c.to_expression;
    }
    if constexpr (std::is_same_v<T, diff::Change::JoinChanged>) {
      r.position = c.position;
      r.from_kind = kind_text(c.from_kind);
      r.to_kind = kind_text(c.to_kind);
    }
  });
  return r;
}

ReportFinding to_report_finding(const rules::Finding& finding) {
  ReportFinding r;
  r.rule = finding.kind.rule();
  r.severity = finding.severity;
  r.node = finding.kind.node().str();
  // The same approach for findings; here a loosened join always has both kinds, so they are
  // converted without an optional.
  finding.kind.visit([&](const auto& k) {
    using T = std::decay_t<decltype(k)>;
    if constexpr (requires { k.column; }) r.column = k.column.str();
    if constexpr (requires { k.reached; }) {
      r.reached = k.reached.str();
      r.reached_column = k.reached_column.str();
    }
    if constexpr (requires { k.field; }) r.field = k.field;
    if constexpr (requires { k.from_type; }) {
      r.from_type = k.from_type;
      r.to_type = k.to_type;
    }
    if constexpr (std::is_same_v<T, rules::FindingKind::JoinCardinalityLoosened>) {
      r.position = k.position;
      r.from_kind = std::string(model::join_kind_text(k.from_kind));
      r.to_kind = std::string(model::join_kind_text(k.to_kind));
    }
  });
  return r;
}

}  // namespace tovu::cli
