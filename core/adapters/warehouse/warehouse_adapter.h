// Does a model's relation already exist in the warehouse? Asked through the transformation
// tool's query executor, so the system itself holds no connection and no credentials.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "core/adapters/warehouse/query_executor.h"

namespace tovu::adapters::warehouse {

// The macro the executor runs, and its argument names.
inline constexpr std::string_view kRelationExistsMacroName = "tovu_relation_exists";
inline constexpr std::string_view kDatabaseArg = "relation_database";
inline constexpr std::string_view kSchemaArg = "relation_schema";
inline constexpr std::string_view kIdentifierArg = "relation_identifier";

class WarehouseAdapterError {
 public:
  // The executor reported an error (dbt failed, or printed no answer).
  struct QueryFailed {
    std::string identifier;
    std::string error;
  };
  // The executor answered something other than "true" or "false".
  struct UnexpectedOutput {
    std::string identifier;
    std::string output;
  };
  using Variant = std::variant<QueryFailed, UnexpectedOutput>;

  explicit WarehouseAdapterError(Variant v) : v_(std::move(v)) {}
  const Variant& variant() const { return v_; }
  std::string message() const;

 private:
  Variant v_;
};

class WarehouseAdapter {
 public:
  virtual ~WarehouseAdapter() = default;
  // The adapter type it serves, as dbt records it in the manifest.
  virtual std::string_view name() const = 0;
  virtual tl::expected<bool, WarehouseAdapterError> relation_exists(
      const RelationIdentity& identity, QueryExecutor& executor) const;
};

// The warehouses differ only in name: dbt's adapter does the warehouse-specific work.
class DuckDbAdapter final : public WarehouseAdapter {
 public:
  std::string_view name() const override { return "duckdb"; }
};
class BigQueryAdapter final : public WarehouseAdapter {
 public:
  std::string_view name() const override { return "bigquery"; }
};
class SnowflakeAdapter final : public WarehouseAdapter {
 public:
  std::string_view name() const override { return "snowflake"; }
};
class DatabricksAdapter final : public WarehouseAdapter {
 public:
  std::string_view name() const override { return "databricks"; }
};

// The adapter for the manifest's adapter type, matched exactly (case and blanks count); null
// when that warehouse has no live existence check.
const WarehouseAdapter* resolve(std::string_view adapter_type);

}  // namespace tovu::adapters::warehouse
