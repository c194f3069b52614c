// Spark SQL: backtick names, "..." strings, backslash escapes, raw strings, typed number
// suffixes, LATERAL VIEW, <=>, DIV.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

// The three-argument forms only; DATEDIFF(end, start) and DATE_ADD(d, n) take no unit.
constexpr DatePartArg kDatePartArgs[] = {
    {"DATEADD", 0, 3, 3},  {"DATE_ADD", 0, 3, 3},  {"TIMESTAMPADD", 0, 3, 3},
    {"DATEDIFF", 0, 3, 3}, {"DATE_DIFF", 0, 3, 3}, {"TIMESTAMPDIFF", 0, 3, 3},
};

// Spark enforces only its strictly reserved words by default: the join and set-operation words.
// SELECT, FROM, WHERE and the rest of the ANSI list remain usable as names.
constexpr std::string_view kReserved[] = {
    "ANTI", "CROSS", "EXCEPT",  "FULL", "INNER", "INTERSECT", "JOIN",  "LATERAL",
    "LEFT", "MINUS", "NATURAL", "ON",   "RIGHT", "SEMI",      "UNION", "USING",
};

}  // namespace

DialectTraits spark_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::SparkSql;
  t.double_quote_is_string = true;
  t.backtick_names = true;
  t.backslash_escapes = true;
  t.raw_strings = true;
  t.digit_leading_names = true;
  t.typed_number_suffixes = true;
  t.lateral_view = true;
  t.integer_divide_keyword = true;
  t.brace_literals = false;
  t.from_first = true;
  t.date_part_args = kDatePartArgs;
  t.reserved_words = WordSet(kReserved);
  t.reserved_labels = WordSet(kReserved);
  return t;
}

}  // namespace tovu::sql
