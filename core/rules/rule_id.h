// The eight Rules and the three Severities, with the texts used in tovu.yml and in reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovu::rules {

// Each enumerator value indexes the names table in config_name, so values must stay 0..7 and in
// step with kAllRules and that table.
enum class RuleId : std::uint8_t {
  ColumnRemovedWithActiveReferences = 0,
  ColumnTypeNarrowed = 1,
  JoinCardinalityLoosened = 2,
  ColumnAdded = 3,
  ColumnExpressionChanged = 4,
  StructFieldRemoved = 5,
  StructFieldAdded = 6,
  StructFieldTypeNarrowed = 7,
};

// Lookup order for rule_from_config_name, and the name order the test pins.
inline constexpr std::array<RuleId, 8> kAllRules = {
    RuleId::ColumnRemovedWithActiveReferences,
    RuleId::ColumnTypeNarrowed,
    RuleId::JoinCardinalityLoosened,
    RuleId::ColumnAdded,
    RuleId::ColumnExpressionChanged,
    RuleId::StructFieldRemoved,
    RuleId::StructFieldAdded,
    RuleId::StructFieldTypeNarrowed,
};

constexpr std::string_view config_name(RuleId rule) {
  constexpr std::array<std::string_view, 8> names = {
      "column-removed-with-active-references",
      "column-type-narrowed",
      "join-cardinality-loosened",
      "column-added",
      "column-expression-changed",
      "struct-field-removed",
      "struct-field-added",
      "struct-field-type-narrowed",
  };
  // Indexed by enumerator value: ColumnAdded (3) gives "column-added".
  return names[static_cast<std::size_t>(rule)];
}

// Exact, case-sensitive match of one of the eight config names.
constexpr std::optional<RuleId> rule_from_config_name(std::string_view name) {
  // No trimming or case folding, so " column-added" finds nothing.
  for (RuleId rule : kAllRules) {
    if (config_name(rule) == name) return rule;
  }
  return std::nullopt;
}

// Pass still produces a Finding; the Severity only labels it.
enum class Severity : std::uint8_t { Error = 0, Warn = 1, Pass = 2 };

inline constexpr std::array<Severity, 3> kAllSeverities = {Severity::Error, Severity::Warn,
                                                           Severity::Pass};

constexpr std::string_view severity_text(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warn: return "warn";
    case Severity::Pass: return "pass";
  }
  // Reached only for a value outside the three enumerators.
  return "pass";
}

// Exact and case-sensitive, so "Warn" gives nullopt.
constexpr std::optional<Severity> severity_from_text(std::string_view text) {
  for (Severity s : kAllSeverities) {
    if (severity_text(s) == text) return s;
  }
  return std::nullopt;
}

}  // namespace tovu::rules
