// PostgreSQL: $$ strings, E'' escapes, nested comments, ^ as power, JSON and array operators.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

// Reserved and type-or-function keywords: neither may be a table name or alias. CURRENT_DATE and
// the like are left out, as FROM current_date calls the function. Any word may follow AS as a
// column label.
constexpr std::string_view kReserved[] = {
    "ALL",          "ANALYSE",    "ANALYZE",    "AND",           "ANY",       "ARRAY",
    "AS",           "ASC",        "ASYMMETRIC", "AUTHORIZATION", "BINARY",    "BOTH",
    "CASE",         "CAST",       "CHECK",      "COLLATE",       "COLLATION", "COLUMN",
    "CONCURRENTLY", "CONSTRAINT", "CREATE",     "CROSS",         "DEFAULT",   "DEFERRABLE",
    "DESC",         "DISTINCT",   "DO",         "ELSE",          "END",       "EXCEPT",
    "FALSE",        "FETCH",      "FOR",        "FOREIGN",       "FREEZE",    "FROM",
    "FULL",         "GRANT",      "GROUP",      "HAVING",        "ILIKE",     "IN",
    "INITIALLY",    "INNER",      "INTERSECT",  "INTO",          "IS",        "ISNULL",
    "JOIN",         "LATERAL",    "LEADING",    "LEFT",          "LIKE",      "LIMIT",
    "NATURAL",      "NOT",        "NOTNULL",    "NULL",          "OFFSET",    "ON",
    "ONLY",         "OR",         "ORDER",      "OUTER",         "OVERLAPS",  "PLACING",
    "PRIMARY",      "REFERENCES", "RETURNING",  "RIGHT",         "SELECT",    "SIMILAR",
    "SOME",         "SYMMETRIC",  "TABLE",      "TABLESAMPLE",   "THEN",      "TO",
    "TRAILING",     "TRUE",       "UNION",      "UNIQUE",        "USING",     "VARIADIC",
    "VERBOSE",      "WHEN",       "WHERE",      "WINDOW",        "WITH",
};

}  // namespace

DialectTraits postgres_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::PostgreSql;
  t.dollar_quoted_strings = true;
  t.operator_runs = true;
  t.nested_block_comments = true;
  t.caret_is_exponent = true;
  t.brace_literals = false;
  t.reserved_words = WordSet(kReserved);
  return t;
}

}  // namespace tovu::sql
