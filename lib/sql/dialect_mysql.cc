// MySQL: backtick names, "..." strings, backslash escapes, # comments, @variables, DIV, <=>.
#include "lib/sql/dialect_traits.h"

namespace tovu::sql {
namespace {

constexpr DatePartArg kDatePartArgs[] = {
    {"TIMESTAMPADD", 0, 3, 3}, {"TIMESTAMPDIFF", 0, 3, 3},
};

}  // namespace

DialectTraits mysql_traits() {
  DialectTraits t = base_traits();
  t.dialect = Dialect::MySql;
  t.double_quote_is_string = true;
  t.backtick_names = true;
  t.backslash_escapes = true;
  t.hash_comments = true;
  t.at_names = true;
  t.dollar_parameters = false;
  t.digit_leading_names = true;
  t.brace_literals = false;
  t.convert_function = true;
  t.match_against = true;
  t.integer_divide_keyword = true;
  t.date_part_args = kDatePartArgs;
  return t;
}

}  // namespace tovu::sql
