// BigQuery: backtick names (dots allowed inside), "..." strings, triple-quoted and raw strings,
// # comments, @parameters, dashed project names, STRUCT literals, FROM-first pipe-less queries.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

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
  return t;
}

}  // namespace tovu::sql
