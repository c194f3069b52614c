/*
 * Compares parsed numbers and writes them back as text; a double is printed from std::to_chars'
 * shortest scientific digits, then laid out in decimal or exponent form according to its
 * magnitude.
 */
#include "lib/json/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tovu::json {

bool operator==(const Number& a, const Number& b) {
  // Kinds must match, so integer 1 and double 1.0 differ; doubles compare with ==, so NaN never
  // equals itself.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Number::Kind::I64: return a.i == b.i;
    case Number::Kind::U64: return a.u == b.u;
    case Number::Kind::F64: return a.f == b.f;
  }
  return false;
}

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  // The sign is already written, so -0.0 gives "-0.0".
  if (value == 0.0) return out + "0.0";

  // Shortest round-trip digits, then laid out the way the common shortest-float printers do.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // d.ddde[+-]xx
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  // E.g. 1234.5 prints as "1.2345e+03": digits "12345", exp10 3, so k is -1 and kk 4, and the
  // second branch lays it out as "1234.5".
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // 10^(kk-1) <= value < 10^kk

  // Up to 16 integer digits stay decimal: 1e15 has kk 16 and gives "1000000000000000.0", while
  // 1e16 has kk 17 and gives "1e16".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    // kk - 1 equals exp10, the power of ten of the first digit.
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string format_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::I64: return std::to_string(n.i);
    case Number::Kind::U64: return std::to_string(n.u);
    case Number::Kind::F64: return format_double(n.f);
  }
  return {};
}

}  // namespace tovu::json
