// Redshift: PostgreSQL's lexing with backslash escapes in strings; no nested comments.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

DialectTraits redshift_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::Redshift;
  t.dollar_quoted_strings = true;
  t.operator_runs = true;
  t.hash_temp_names = true;
  t.backslash_escapes = true;
  t.caret_is_exponent = true;
  t.brace_literals = false;
  return t;
}

}  // namespace tovu::sql
