// The eight Rules: which Changes matter, with what payload and at what Severity.
#pragma once

#include <concepts>
#include <functional>
#include <vector>

#include "core/diff/change.h"
#include "core/model/model.h"
#include "core/rules/finding.h"
#include "core/rules/rule_id.h"

namespace tovu::rules {

// The Severity configured for a Rule (the configuration's `severity_for`).
using SeverityLookup = std::function<Severity(RuleId)>;

// Anything that answers `severity_for(RuleId)`, such as the loaded configuration.
template <typename C>
concept SeveritySource = requires(const C& config, RuleId rule) {
  { config.severity_for(rule) } -> std::convertible_to<Severity>;
};

// The Findings of every change, in change order; each change's own Findings in the order its
// Rule defines. The Severity never decides whether a Finding is produced.
std::vector<Finding> evaluate(const model::ParsedProject& baseline,
                              const model::ParsedProject& current,
                              const std::vector<diff::Change>& changes,
                              const SeverityLookup& severity_for);

// The Findings of one change. `evaluate` is faster for many changes: it indexes the lineage
// edges once for all of them.
std::vector<Finding> evaluate_change(const model::ParsedProject& baseline,
                                     const model::ParsedProject& current,
                                     const diff::Change& change,
                                     const SeverityLookup& severity_for);

template <SeveritySource Config>
std::vector<Finding> evaluate(const model::ParsedProject& baseline,
                              const model::ParsedProject& current,
                              const std::vector<diff::Change>& changes, const Config& config) {
  return evaluate(baseline, current, changes,
                  SeverityLookup([&config](RuleId rule) { return config.severity_for(rule); }));
}

template <SeveritySource Config>
std::vector<Finding> evaluate_change(const model::ParsedProject& baseline,
                                     const model::ParsedProject& current,
                                     const diff::Change& change, const Config& config) {
  return evaluate_change(baseline, current, change, SeverityLookup([&config](RuleId rule) {
                           return config.severity_for(rule);
                         }));
}

}  // namespace tovu::rules
