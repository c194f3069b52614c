// Spark SQL: backtick names, "..." strings, backslash escapes, raw strings, typed number
// suffixes, LATERAL VIEW, <=>, DIV.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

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
  return t;
}

}  // namespace tovu::sql
