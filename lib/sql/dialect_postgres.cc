// PostgreSQL: $$ strings, E'' escapes, nested comments, ^ as power, JSON and array operators.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

DialectTraits postgres_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::PostgreSql;
  t.dollar_quoted_strings = true;
  t.operator_runs = true;
  t.nested_block_comments = true;
  t.caret_is_exponent = true;
  t.brace_literals = false;
  return t;
}

}  // namespace tovu::sql
