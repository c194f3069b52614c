/*
 * Tests resolve and relation_exists against a scripted executor that records every macro call and
 * returns one fixed answer, so neither dbt nor a warehouse is involved. The cases cover exact
 * adapter-type matching, which relation parts become macro arguments, which replies count as true
 * or false, and the wording of both error kinds.
 */
#include "core/adapters/warehouse/warehouse_adapter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovu::adapters::warehouse {
namespace {

// Records each call and answers with a fixed result.
class ScriptedExecutor final : public QueryExecutor {
 public:
  // The answer may be a reply or an executor error, and the same one is returned on every call.
  explicit ScriptedExecutor(tl::expected<std::string, std::string> answer)
      : answer_(std::move(answer)) {}
  tl::expected<std::string, std::string> run_macro(
      const std::string& macro_name, const std::map<std::string, std::string>& args) override {
    // names and calls grow together, one entry per call, so the same index in each describes the
    // same call.
    names.push_back(macro_name);
    calls.push_back(args);
    return answer_;
  }
  std::vector<std::string> names;
  std::vector<std::map<std::string, std::string>> calls;

 private:
  tl::expected<std::string, std::string> answer_;
};

const RelationIdentity kFull{"analytics", "main", "orders"};

TEST(WarehouseResolve, ExactAdapterTypeOnly) {
  for (const char* name : {"duckdb", "bigquery", "snowflake", "databricks"}) {
    const WarehouseAdapter* adapter = resolve(name);
    ASSERT_NE(adapter, nullptr) << name;
    EXPECT_EQ(adapter->name(), name);
    // A second lookup must give the same pointer, as each adapter is a single static object.
    EXPECT_EQ(resolve(name), adapter) << "one shared value per warehouse";
  }
  // Case, leading or trailing spaces, prefixes, the empty string and unlisted warehouses all give
  // null.
  for (const char* name :
       {"Snowflake", "snowflake ", " snowflake", "SNOWFLAKE", "postgres", "redshift", "", "duck"}) {
    EXPECT_EQ(resolve(name), nullptr) << '"' << name << '"';
  }
}

TEST(WarehouseRelationExists, PassesThePresentPartsToTheMacro) {
  ScriptedExecutor full("true");
  ASSERT_TRUE(resolve("duckdb")->relation_exists(kFull, full).value());
  ASSERT_EQ(full.calls.size(), 1u);
  EXPECT_EQ(full.names[0], "tovu_relation_exists");
  EXPECT_EQ(full.calls[0], (std::map<std::string, std::string>{{"relation_database", "analytics"},
                                                               {"relation_schema", "main"},
                                                               {"relation_identifier", "orders"}}));

  // Absent database and schema leave their keys out of the map entirely rather than passing empty
  // values.
  ScriptedExecutor bare("false");
  EXPECT_FALSE(
      resolve("bigquery")->relation_exists({std::nullopt, std::nullopt, "x"}, bare).value());
  EXPECT_EQ(bare.calls.at(0), (std::map<std::string, std::string>{{"relation_identifier", "x"}}));

  ScriptedExecutor schema_only("false");
  (void)resolve("snowflake")->relation_exists({std::nullopt, "s", "x"}, schema_only);
  EXPECT_EQ(schema_only.calls.at(0), (std::map<std::string, std::string>{
                                         {"relation_schema", "s"}, {"relation_identifier", "x"}}));
}

TEST(WarehouseRelationExists, ReadsTheAnswer) {
  struct Case {
    std::string answer;
    std::optional<bool> exists;  // none: UnexpectedOutput
  };
  // Only surrounding white space is forgiven; any change of case, extra word or empty reply is
  // UnexpectedOutput rather than an executor failure.
  const std::vector<Case> cases = {
      {"true", true},
      {"false", false},
      {"  true \n", true},
      {"\u00a0false\u2003", false},  // Unicode white space is trimmed too
      {"TRUE", std::nullopt},
      {"True", std::nullopt},
      {"", std::nullopt},
      {"yes", std::nullopt},
      {"true false", std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptedExecutor executor(c.answer);
    auto result = resolve("databricks")->relation_exists(kFull, executor);
    if (c.exists) {
      ASSERT_TRUE(result.has_value()) << c.answer;
      EXPECT_EQ(*result, *c.exists) << c.answer;
    } else {
      ASSERT_FALSE(result.has_value()) << c.answer;
      // Only the UnexpectedOutput alternative is accepted here, so an empty reply must not be
      // reported as QueryFailed.
      ASSERT_TRUE(std::holds_alternative<WarehouseAdapterError::UnexpectedOutput>(
          result.error().variant()));
    }
  }
}

TEST(WarehouseRelationExists, ErrorMessages) {
  ScriptedExecutor capitals(" TRUE\n");
  auto unexpected = resolve("duckdb")->relation_exists(kFull, capitals);
  ASSERT_FALSE(unexpected.has_value());
  // The untrimmed result, quoted and escaped.
  EXPECT_EQ(unexpected.error().message(),
            "could not interpret the existence check's result for orders: \" TRUE\\n\"");

  // An executor error becomes QueryFailed, its text appended unchanged after the fixed prefix that
  // names the identifier.
  ScriptedExecutor failing(
      tl::unexpected(std::string("dbt run-operation tovu_relation_exists failed:\nboom")));
  auto failed = resolve("duckdb")->relation_exists(kFull, failing);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "could not determine whether orders exists: dbt run-operation tovu_relation_exists "
            "failed:\nboom");
}

}  // namespace
}  // namespace tovu::adapters::warehouse
