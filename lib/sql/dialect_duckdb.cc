// DuckDB: PostgreSQL lexing plus {'k': v} structs, MAP {...}, lambdas, // division, FROM-first.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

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
  return t;
}

}  // namespace tovu::sql
