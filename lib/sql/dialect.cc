#include "lib/sql/dialect.h"

#include <algorithm>

#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

std::string_view dialect_name(Dialect dialect) {
  switch (dialect) {
    case Dialect::Generic: return "generic";
    case Dialect::MySql: return "mysql";
    case Dialect::DuckDb: return "duckdb";
    case Dialect::BigQuery: return "bigquery";
    case Dialect::PostgreSql: return "postgres";
    case Dialect::Redshift: return "redshift";
    case Dialect::Snowflake: return "snowflake";
    case Dialect::Databricks: return "databricks";
    case Dialect::SparkSql: return "spark";
  }
  return "generic";
}

DialectTraits base_traits() { return DialectTraits{}; }

bool is_reserved(std::span<const std::string_view> words, std::string_view word) {
  char buf[32];
  if (word.size() > sizeof(buf)) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    buf[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return std::binary_search(words.begin(), words.end(), std::string_view(buf, word.size()));
}

const DialectTraits& traits_for(Dialect dialect) {
  static const DialectTraits all[] = {
      generic_traits(),  mysql_traits(),     duckdb_traits(),
      bigquery_traits(), postgres_traits(),  redshift_traits(),
      snowflake_traits(), databricks_traits(), spark_traits(),
  };
  return all[static_cast<int>(dialect)];
}

}  // namespace tovu::sql
