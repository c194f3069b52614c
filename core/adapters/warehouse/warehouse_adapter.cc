/*
 * Answers whether a relation exists by running one project macro through a QueryExecutor and
 * reading its text reply as a bool, and maps a manifest adapter type to a shared adapter object.
 * relation_exists builds the macro arguments from the relation's present parts and calls the
 * executor once. It turns an executor error or an unreadable reply into a WarehouseAdapterError
 * whose message names only the identifier, never the database or schema.
 */
#include "core/adapters/warehouse/warehouse_adapter.h"

#include <array>
#include <map>

#include "lib/text/text.h"

namespace tovu::adapters::warehouse {

std::string WarehouseAdapterError::message() const {
  struct Visitor {
    std::string operator()(const QueryFailed& e) const {
      return "could not determine whether " + e.identifier + " exists: " + e.error;
    }
    std::string operator()(const UnexpectedOutput& e) const {
      return "could not interpret the existence check's result for " + e.identifier + ": " +
             text::quoted(e.output);
    }
  };
  return std::visit(Visitor{}, v_);
}

tl::expected<bool, WarehouseAdapterError> WarehouseAdapter::relation_exists(
    const RelationIdentity& identity, QueryExecutor& executor) const {
  // An absent part is left out so that the macro sees none for it.
  std::map<std::string, std::string> args;
  if (identity.database) args.emplace(kDatabaseArg, *identity.database);
  if (identity.schema) args.emplace(kSchemaArg, *identity.schema);
  args.emplace(kIdentifierArg, identity.identifier);

  auto result = executor.run_macro(std::string(kRelationExistsMacroName), args);
  if (!result) {
    return tl::unexpected(WarehouseAdapterError(
        WarehouseAdapterError::QueryFailed{identity.identifier, std::move(result.error())}));
  }
  // Surrounding white space, Unicode spaces included, is dropped but case is kept, so " TRUE\n" is
  // refused; the error keeps the untrimmed reply, not the trimmed view.
  const std::string_view answer = text::trim_unicode_whitespace(*result);
  if (answer == "true") return true;
  if (answer == "false") return false;
  return tl::unexpected(WarehouseAdapterError(
      WarehouseAdapterError::UnexpectedOutput{identity.identifier, std::move(*result)}));
}

const WarehouseAdapter* resolve(std::string_view adapter_type) {
  // Function-local statics give each warehouse one adapter, built on first use and shared by every
  // caller; the scan below compares names exactly.
  static const DuckDbAdapter duckdb;
  static const BigQueryAdapter bigquery;
  static const SnowflakeAdapter snowflake;
  static const DatabricksAdapter databricks;
  static const std::array<const WarehouseAdapter*, 4> all = {&duckdb, &bigquery, &snowflake,
                                                             &databricks};
  for (const WarehouseAdapter* adapter : all) {
    if (adapter->name() == adapter_type) return adapter;
  }
  return nullptr;
}

}  // namespace tovu::adapters::warehouse
