/*
 * Checks that rule and severity names map both ways only on exact, case-sensitive text, and that
 * config names come out in kAllRules order.
 */
#include "core/rules/rule_id.h"

#include <gtest/gtest.h>

namespace tovu::rules {
namespace {

TEST(RuleId, ConfigNamesAreExactAndInOrder) {
  EXPECT_EQ(rule_from_config_name("column-added"), RuleId::ColumnAdded);
  // Case, underscore, and a leading or trailing space must each fail.
  for (std::string_view bad : {"Column-added", "column_added", " column-added", "column-added "}) {
    EXPECT_EQ(rule_from_config_name(bad), std::nullopt) << bad;
  }
  std::vector<std::string_view> names;
  for (RuleId r : kAllRules) names.push_back(config_name(r));
  // Pins the order as well as the texts.
  EXPECT_EQ(names,
            (std::vector<std::string_view>{
                "column-removed-with-active-references", "column-type-narrowed",
                "join-cardinality-loosened", "column-added", "column-expression-changed",
                "struct-field-removed", "struct-field-added", "struct-field-type-narrowed"}));
}

TEST(Severity, Texts) {
  EXPECT_EQ(severity_from_text("warn"), Severity::Warn);
  EXPECT_EQ(severity_from_text("Warn"), std::nullopt);
  EXPECT_EQ(severity_text(Severity::Pass), "pass");
}

}  // namespace
}  // namespace tovu::rules
