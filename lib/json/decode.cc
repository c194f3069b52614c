/*
 * Out-of-line pieces of typed decoding: the signed 64-bit reader and the two field errors
 * read_record raises, each recorded without a position at first.
 */
#include "lib/json/decode.h"

#include <limits>

namespace tovu::json {

bool read_i64(Reader& r, std::int64_t& out) {
  int c = r.peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n;
    if (!r.number(n)) return false;
    switch (n.kind) {
      case Number::Kind::I64: out = n.i; return true;
      // Non-negative integers parse as U64, so one up to 9223372036854775807 is accepted and a
      // larger one is an invalid value.
      case Number::Kind::U64:
        if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          out = static_cast<std::int64_t>(n.u);
          return true;
        }
        r.fail_unpositioned("invalid value: " + Reader::describe(n) + ", expected i64");
        break;
      case Number::Kind::F64:
        r.fail_unpositioned("invalid type: " + Reader::describe(n) + ", expected i64");
        break;
    }
    // Gives the unpositioned message the cursor, which now stands after the number.
    r.fix_position();
    return false;
  }
  // A negative peek means the text ended.
  if (c < 0) return r.fail_peek(kEofValue);
  return r.fail_invalid_type("i64");
}

namespace detail {

bool fail_missing_field(Reader& r, std::string_view name) {
  return r.fail_unpositioned("missing field `" + std::string(name) + "`");
}

bool fail_duplicate_field(Reader& r, std::string_view name) {
  return r.fail_unpositioned("duplicate field `" + std::string(name) + "`");
}

}  // namespace detail

}  // namespace tovu::json
