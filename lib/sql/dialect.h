// The SQL dialects the parser understands.
#pragma once

#include <string_view>

namespace tovu::sql {

enum class Dialect : unsigned char {
  Generic,
  MySql,
  DuckDb,
  BigQuery,
  PostgreSql,
  Redshift,
  Snowflake,
  Databricks,
  SparkSql,
};

// A short lower-case name: "generic", "mysql", "duckdb", "bigquery", "postgres", "redshift",
// "snowflake", "databricks", "spark".
std::string_view dialect_name(Dialect dialect);

}  // namespace tovu::sql
