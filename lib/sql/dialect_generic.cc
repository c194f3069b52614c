// Generic SQL: ANSI syntax plus the common extensions that do not clash with it.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

DialectTraits generic_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::Generic;
  t.dollar_quoted_strings = true;
  t.semi_structured_colon = false;
  t.struct_literal = true;
  t.lateral_view = true;
  t.convert_function = true;
  t.time_travel_at = false;
  return t;
}

}  // namespace tovu::sql
