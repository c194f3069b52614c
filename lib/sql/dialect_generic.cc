// Generic SQL: ANSI syntax plus the common extensions that do not clash with it.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

// SQL Server and the other engines without a dialect of their own read the first argument of
// these as a unit, as every engine with a three-argument DATEADD does.
constexpr DatePartArg kDatePartArgs[] = {
    {"DATEADD", 0, 3, 3},      {"DATEDIFF", 0, 3, 3},      {"DATEDIFF_BIG", 0, 3, 3},
    {"TIMESTAMPADD", 0, 3, 3}, {"TIMESTAMPDIFF", 0, 3, 3}, {"DATEPART", 0, 2, 2},
    {"DATENAME", 0, 2, 2},     {"DATETRUNC", 0, 2, 2},
};

// The core ANSI reserved words, which every engine here but Spark refuses as a table name or
// alias. Column labels after AS are free, as in PostgreSQL.
constexpr std::string_view kReserved[] = {
    "ALL",      "AND",     "ANY",    "AS",     "CASE",    "CAST",      "CREATE", "CROSS",
    "DISTINCT", "ELSE",    "END",    "EXCEPT", "FALSE",   "FETCH",     "FOR",    "FROM",
    "FULL",     "GROUP",   "HAVING", "IN",     "INNER",   "INTERSECT", "INTO",   "IS",
    "JOIN",     "LATERAL", "LEFT",   "LIKE",   "NATURAL", "NOT",       "NULL",   "ON",
    "OR",       "ORDER",   "OUTER",  "RIGHT",  "SELECT",  "SOME",      "THEN",   "TO",
    "TRUE",     "UNION",   "USING",  "WHEN",   "WHERE",   "WITH",
};

}  // namespace

DialectTraits generic_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::Generic;
  t.dollar_quoted_strings = true;
  t.semi_structured_colon = false;
  t.struct_literal = true;
  t.lateral_view = true;
  t.convert_function = true;
  t.time_travel_at = false;
  t.date_part_args = kDatePartArgs;
  t.reserved_words = WordSet(kReserved);
  return t;
}

}  // namespace tovu::sql
