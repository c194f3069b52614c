// Redshift: PostgreSQL's lexing with backslash escapes in strings; no nested comments.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

constexpr DatePartArg kDatePartArgs[] = {
    {"DATEADD", 0, 3, 3}, {"DATEDIFF", 0, 3, 3}, {"DATE_PART", 0, 2, 2},
};

}  // namespace

DialectTraits redshift_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::Redshift;
  t.dollar_quoted_strings = true;
  t.operator_runs = true;
  t.hash_temp_names = true;
  t.backslash_escapes = true;
  t.caret_is_exponent = true;
  t.brace_literals = false;
  t.date_part_args = kDatePartArgs;
  return t;
}

}  // namespace tovu::sql
