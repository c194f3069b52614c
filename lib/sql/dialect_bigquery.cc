// BigQuery: backtick names (dots allowed inside), "..." strings, triple-quoted and raw strings,
// # comments, @parameters, dashed project names, STRUCT literals, FROM-first pipe-less queries.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

// Handed to the traits as date_part_args; each entry pairs a function name with three numbers that
// DatePartArg gives meaning to.
constexpr DatePartArg kDatePartArgs[] = {
    {"DATE_DIFF", 2, 3, 3},  {"DATETIME_DIFF", 2, 3, 3},   {"TIMESTAMP_DIFF", 2, 3, 3},
    {"TIME_DIFF", 2, 3, 3},  {"DATE_TRUNC", 1, 2, 2},      {"DATETIME_TRUNC", 1, 2, 2},
    {"TIME_TRUNC", 1, 2, 2}, {"TIMESTAMP_TRUNC", 1, 2, 3}, {"LAST_DAY", 1, 2, 2},
};

// GoogleSQL's reserved keywords (a dotted path may still use them after its first part).
constexpr std::string_view kReserved[] = {
    "ALL",
    "AND",
    "ANY",
    "ARRAY",
    "AS",
    "ASC",
    "ASSERT_ROWS_MODIFIED",
    "AT",
    "BETWEEN",
    "BY",
    "CASE",
    "CAST",
    "COLLATE",
    "CONTAINS",
    "CREATE",
    "CROSS",
    "CUBE",
    "CURRENT",
    "DEFAULT",
    "DEFINE",
    "DESC",
    "DISTINCT",
    "ELSE",
    "END",
    "ENUM",
    "ESCAPE",
    "EXCEPT",
    "EXCLUDE",
    "EXISTS",
    "EXTRACT",
    "FALSE",
    "FETCH",
    "FOLLOWING",
    "FOR",
    "FROM",
    "FULL",
    "GROUP",
    "GROUPING",
    "GROUPS",
    "HASH",
    "HAVING",
    "IF",
    "IGNORE",
    "IN",
    "INNER",
    "INTERSECT",
    "INTERVAL",
    "INTO",
    "IS",
    "JOIN",
    "LATERAL",
    "LEFT",
    "LIKE",
    "LIMIT",
    "LOOKUP",
    "MERGE",
    "NATURAL",
    "NEW",
    "NO",
    "NOT",
    "NULL",
    "NULLS",
    "OF",
    "ON",
    "OR",
    "ORDER",
    "OUTER",
    "OVER",
    "PARTITION",
    "PRECEDING",
    "PROTO",
    "QUALIFY",
    "RANGE",
    "RECURSIVE",
    "RESPECT",
    "RIGHT",
    "ROLLUP",
    "ROWS",
    "SELECT",
    "SET",
    "SOME",
    "STRUCT",
    "TABLESAMPLE",
    "THEN",
    "TO",
    "TREAT",
    "TRUE",
    "UNBOUNDED",
    "UNION",
    "UNNEST",
    "USING",
    "WHEN",
    "WHERE",
    "WINDOW",
    "WITH",
    "WITHIN",
};

}  // namespace

// Starts from base_traits and sets each BigQuery lexing and syntax switch explicitly, including
// the ones turned off here.
DialectTraits bigquery_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::BigQuery;
  t.double_quote_is_string = true;
  t.backtick_names = true;
  t.backslash_escapes = true;
  t.triple_quoted_strings = true;
  t.raw_strings = true;
  t.hash_comments = true;
  t.at_names = true;
  t.dollar_parameters = false;
  t.dashed_table_names = true;
  t.digit_leading_names = true;
  t.struct_literal = true;
  t.brace_literals = false;
  t.from_first = true;
  t.date_part_args = kDatePartArgs;
  // The same list fills reserved_words and reserved_labels, so these words are blocked as labels
  // as well, whereas duckdb_traits sets only reserved_words.
  t.reserved_words = WordSet(kReserved);
  t.reserved_labels = WordSet(kReserved);
  return t;
}

}  // namespace tovu::sql
