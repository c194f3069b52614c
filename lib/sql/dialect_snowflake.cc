// Snowflake: v:a.b paths, $$ strings, // comments, @stages, AT/BEFORE time travel, {} objects.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {

DialectTraits snowflake_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::Snowflake;
  t.backslash_escapes = true;
  t.dollar_quoted_strings = true;
  t.slash_comments = true;
  t.at_names = true;
  t.semi_structured_colon = true;
  t.time_travel_at = true;
  return t;
}

}  // namespace tovu::sql
