// DuckDB: PostgreSQL lexing plus {'k': v} structs, MAP {...}, lambdas, // division, FROM-first.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

// Reserved and type-or-function keywords; any word may serve as a column label. DESCRIBE, SHOW
// and SUMMARIZE are left out: FROM (DESCRIBE t) is read as a parenthesised table; so are MAP,
// STRUCT, TRY_CAST and GENERATED, which DuckDB accepts as table names and aliases.
constexpr std::string_view kReserved[] = {
    "ALL",         "ANALYSE",    "ANALYZE",      "AND",          "ANTI",        "ANY",
    "ARRAY",       "AS",         "ASC",          "ASOF",         "ASYMMETRIC",  "AUTHORIZATION",
    "BINARY",      "BOTH",       "CASE",         "CAST",         "CHECK",       "COLLATE",
    "COLLATION",   "COLUMN",     "CONCURRENTLY", "CONSTRAINT",   "CREATE",      "CROSS",
    "DEFAULT",     "DEFERRABLE", "DESC",         "DISTINCT",     "DO",          "ELSE",
    "END",         "EXCEPT",     "FALSE",        "FETCH",        "FOR",         "FOREIGN",
    "FREEZE",      "FROM",       "FULL",         "GLOB",         "GRANT",       "GROUP",
    "HAVING",      "ILIKE",      "IN",           "INITIALLY",    "INNER",       "INTERSECT",
    "INTO",        "IS",         "ISNULL",       "JOIN",         "LATERAL",     "LEADING",
    "LEFT",        "LIKE",       "LIMIT",        "NATURAL",      "NOT",         "NOTNULL",
    "NULL",        "OFFSET",     "ON",           "ONLY",         "OR",          "ORDER",
    "OUTER",       "OVERLAPS",   "PIVOT",        "PIVOT_LONGER", "PIVOT_WIDER", "PLACING",
    "POSITIONAL",  "PRIMARY",    "QUALIFY",      "REFERENCES",   "RETURNING",   "RIGHT",
    "SELECT",      "SEMI",       "SIMILAR",      "SOME",         "SYMMETRIC",   "TABLE",
    "TABLESAMPLE", "THEN",       "TO",           "TRAILING",     "TRUE",        "UNION",
    "UNIQUE",      "UNPIVOT",    "USING",        "VARIADIC",     "VERBOSE",     "WHEN",
    "WHERE",       "WINDOW",     "WITH",
};

}  // namespace

DialectTraits duckdb_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::DuckDb;
  t.dollar_quoted_strings = true;
  t.operator_runs = true;
  t.nested_block_comments = true;
  t.double_slash_divide = true;
  t.caret_is_exponent = true;
  t.from_first = true;
  t.lambda_keyword = true;
  t.map_brace_literal = true;
  t.integer_divide_keyword = false;
  t.reserved_words = WordSet(kReserved);
  return t;
}

}  // namespace tovu::sql
