// Snowflake: v:a.b paths, $$ strings, // comments, @stages, AT/BEFORE time travel, {} objects.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

constexpr DatePartArg kDatePartArgs[] = {
    {"DATEADD", 0, 3, 3},  {"TIMEADD", 0, 3, 3},  {"TIMESTAMPADD", 0, 3, 3},
    {"DATEDIFF", 0, 3, 3}, {"TIMEDIFF", 0, 3, 3}, {"TIMESTAMPDIFF", 0, 3, 3},
    {"DATE_TRUNC", 0, 2, 2}, {"DATE_PART", 0, 2, 2}, {"LAST_DAY", 1, 2, 2},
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
  return t;
}

}  // namespace tovu::sql
