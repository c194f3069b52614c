// A parsed JSON number as it is kept and written back: an integer that fits a signed or an
// unsigned 64-bit integer stays exact, every other number is a double.
#pragma once

#include <cstdint>
#include <string>

namespace tovu::json {

struct Number {
  enum class Kind : std::uint8_t { I64, U64, F64 };
  Kind kind = Kind::U64;
  std::int64_t i = 0;   // Kind::I64 (always negative when parsed)
  std::uint64_t u = 0;  // Kind::U64
  double f = 0.0;       // Kind::F64

  static Number from_i64(std::int64_t v) {
    Number n;
    if (v < 0) {
      n.kind = Kind::I64;
      n.i = v;
    } else {
      n.kind = Kind::U64;
      n.u = static_cast<std::uint64_t>(v);
    }
    return n;
  }
  static Number from_u64(std::uint64_t v) {
    Number n;
    n.kind = Kind::U64;
    n.u = v;
    return n;
  }
  static Number from_f64(double v) {
    Number n;
    n.kind = Kind::F64;
    n.f = v;
    return n;
  }

  friend bool operator==(const Number& a, const Number& b);
};

// Shortest text that reads back as the same double, laid out as decimal notation for moderate
// exponents ("1.0", "0.001", "12340000000.0") and as "1e20" / "1.5e-7" otherwise. Non-finite
// values give "NaN", "inf", "-inf".
std::string format_double(double value);

// Decimal integer text, or format_double for doubles. Non-finite doubles are not JSON; callers
// that write JSON write null for them.
std::string format_number(const Number& n);

}  // namespace tovu::json
