/*
 * Gives each Dialect its short name and its traits, read from a table built once on first use, and
 * implements WordSet, a fixed-size open-addressing hash set over a span of words that it does not
 * copy. Lookups fold lower-case ASCII to upper case, so the stored words must be upper case.
 */
#include "lib/sql/dialect.h"

#include <cassert>

#include "lib/sql/dialect_traits.h"
#include "lib/sql/keywords.h"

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

namespace {

uint32_t upper_hash(std::string_view word) {
  uint32_t h = kKeywordHashSeed;
  for (unsigned char c : word) h = keyword_hash_step(h, c);
  return h;
}

}  // namespace

// A slot holds the word's index plus one, so 0 marks it empty; collisions probe linearly and wrap
// with the mask, and the assert keeps the table under half full.
WordSet::WordSet(std::span<const std::string_view> words) : words_(words) {
  assert(words.size() * 2 < kSlots);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::size_t s = upper_hash(words[i]) & (kSlots - 1);
    while (slots_[s] != 0) s = (s + 1) & (kSlots - 1);
    slots_[s] = static_cast<uint16_t>(i + 1);
  }
}

bool WordSet::contains(std::string_view word) const {
  if (words_.empty()) return false;
  for (std::size_t s = upper_hash(word) & (kSlots - 1); slots_[s] != 0;
       s = (s + 1) & (kSlots - 1)) {
    std::string_view w = words_[slots_[s] - 1];
    if (w.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < w.size() && same; ++i) {
      char c = word[i];
      // Only a-z is folded, so "select" matches "SELECT" but accented letters must match exactly.
      same = ((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c) == w[i];
    }
    if (same) return true;
  }
  return false;
}

const DialectTraits& traits_for(Dialect dialect) {
  static const DialectTraits all[] = {
      generic_traits(),   mysql_traits(),      duckdb_traits(),
      bigquery_traits(),  postgres_traits(),   redshift_traits(),
      snowflake_traits(), databricks_traits(), spark_traits(),
  };
  // Indexed by the enum value, so the table must follow the order in which Dialect is declared.
  return all[static_cast<int>(dialect)];
}

}  // namespace tovu::sql
