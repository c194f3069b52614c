// Snowflake: v:a.b paths, $$ strings, // comments, @stages, AT/BEFORE time travel, {} objects.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

constexpr DatePartArg kDatePartArgs[] = {
    {"DATEADD", 0, 3, 3},    {"TIMEADD", 0, 3, 3},   {"TIMESTAMPADD", 0, 3, 3},
    {"DATEDIFF", 0, 3, 3},   {"TIMEDIFF", 0, 3, 3},  {"TIMESTAMPDIFF", 0, 3, 3},
    {"DATE_TRUNC", 0, 2, 2}, {"DATE_PART", 0, 2, 2}, {"LAST_DAY", 1, 2, 2},
};

// The ANSI reserved words Snowflake keeps, and the words it bars from FROM lists (LEFT, QUALIFY,
// SAMPLE, ...). CASE, CAST, TRUE and the like are barred only as column references.
constexpr std::string_view kReserved[] = {
    "ALL",    "ALTER",   "AND",         "ANY",       "AS",      "BETWEEN", "BY",        "CHECK",
    "COLUMN", "CONNECT", "CREATE",      "CROSS",     "CURRENT", "DELETE",  "DISTINCT",  "DROP",
    "ELSE",   "EXISTS",  "FOLLOWING",   "FOR",       "FROM",    "FULL",    "GRANT",     "GROUP",
    "HAVING", "ILIKE",   "IN",          "INCREMENT", "INNER",   "INSERT",  "INTERSECT", "INTO",
    "IS",     "JOIN",    "LATERAL",     "LEFT",      "LIKE",    "MINUS",   "NATURAL",   "NOT",
    "NULL",   "OF",      "ON",          "OR",        "ORDER",   "QUALIFY", "REGEXP",    "REVOKE",
    "RIGHT",  "RLIKE",   "ROW",         "ROWS",      "SAMPLE",  "SELECT",  "SET",       "SOME",
    "START",  "TABLE",   "TABLESAMPLE", "THEN",      "TO",      "TRIGGER", "UNION",     "UNIQUE",
    "UPDATE", "USING",   "VALUES",      "WHENEVER",  "WHERE",   "WITH",
};

// Column aliases may use the words barred from FROM lists only.
constexpr std::string_view kReservedLabels[] = {
    "ALL",       "ALTER",     "AND",       "ANY",     "AS",     "BETWEEN",  "BY",     "CHECK",
    "COLUMN",    "CONNECT",   "CREATE",    "CURRENT", "DELETE", "DISTINCT", "DROP",   "ELSE",
    "EXISTS",    "FOLLOWING", "FOR",       "FROM",    "GRANT",  "GROUP",    "HAVING", "IN",
    "INCREMENT", "INSERT",    "INTERSECT", "INTO",    "IS",     "OF",       "ON",     "OR",
    "ORDER",     "REVOKE",    "ROW",       "ROWS",    "SELECT", "SET",      "SOME",   "START",
    "TABLE",     "THEN",      "TO",        "TRIGGER", "UNION",  "UNIQUE",   "UPDATE", "VALUES",
    "WHENEVER",  "WHERE",     "WITH",
};

}  // namespace

DialectTraits snowflake_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::Snowflake;
  t.backslash_escapes = true;
  t.dollar_quoted_strings = true;
  t.slash_comments = true;
  t.at_names = true;
  t.semi_structured_colon = true;
  t.time_travel_at = true;
  t.date_part_args = kDatePartArgs;
  t.reserved_words = WordSet(kReserved);
  t.reserved_labels = WordSet(kReservedLabels);
  return t;
}

}  // namespace tovu::sql
