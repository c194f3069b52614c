/*
 * Classifies an unquoted YAML scalar by trying readings in a fixed order: null words, boolean
 * words, a 64-bit unsigned integer, a 64-bit negative integer, the same two at 128 bits, a finite
 * float, and finally text. Integers are read as a sign plus a magnitude in unsigned 128-bit
 * arithmetic, each attempt bounded by its range limit, so the first kind that fits wins.
 * integer_text and unexpected_plain turn a classified value back into the wording used in
 * messages.
 */
#include "core/config/plain_scalar.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "lib/text/text.h"

namespace tovu::config::yaml {
namespace {

using u128 = unsigned __int128;

// Range limits passed as `max` or `neg_max`. A negative value may reach the magnitude of the
// type's minimum, while a positive one stops one below it.
constexpr u128 kU64Max = UINT64_MAX;
constexpr u128 kU128Max = ~static_cast<u128>(0);
constexpr u128 kI64NegMax = static_cast<u128>(1) << 63;    // |INT64_MIN|
constexpr u128 kI128NegMax = static_cast<u128>(1) << 127;  // |INT128_MIN|

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every radix used here, so a sign, blank or any other character makes parse_digits
  // reject the text.
  return 99;
}

// Unsigned digits in `radix`, nothing else (no sign, no blanks, no separators), at most `max`.
std::optional<u128> parse_digits(std::string_view s, int radix, u128 max) {
  if (s.empty()) return std::nullopt;
  u128 value = 0;
  for (char c : s) {
    const int d = digit_value(c);
    if (d >= radix) return std::nullopt;
    // Overflow is checked before multiplying. With radix 10 and max 255, value 25 accepts digit 5
    // since (255-5)/10 = 25, and rejects digit 6 since (255-6)/10 = 24.
    if (value > (max - static_cast<u128>(d)) / static_cast<u128>(radix)) return std::nullopt;
    value = value * static_cast<u128>(radix) + static_cast<u128>(d);
  }
  return value;
}

struct SignedValue {
  bool negative;
  u128 magnitude;
};

// A signed integer with an optional leading sign; the range is -neg_max..neg_max-1.
std::optional<SignedValue> parse_signed(std::string_view s, int radix, u128 neg_max) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // For 64 bits, -9223372036854775808 fits but +9223372036854775808 does not.
  const auto magnitude = parse_digits(s, radix, negative ? neg_max : neg_max - 1);
  if (!magnitude) return std::nullopt;
  return SignedValue{negative, *magnitude};
}

bool starts_with_sign(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-'); }

// A leading zero followed by more digits is text in YAML 1.2, not an octal number.
bool digits_but_not_number(std::string_view s) {
  if (starts_with_sign(s)) s.remove_prefix(1);
  if (s.size() <= 1 || s[0] != '0') return false;
  for (char c : s.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<u128> parse_unsigned(std::string_view scalar, u128 max) {
  std::string_view unpositive = scalar;
  if (!unpositive.empty() && unpositive[0] == '+') unpositive.remove_prefix(1);
  static constexpr std::pair<std::string_view, int> kPrefixes[] = {
      {"0x", 16}, {"0o", 8}, {"0b", 2}};
  for (const auto& [prefix, radix] : kPrefixes) {
    if (unpositive.starts_with(prefix)) {
      const std::string_view rest = unpositive.substr(2);
      if (starts_with_sign(rest)) return std::nullopt;
      // When a prefix's digits fail, control falls through to the decimal read, which then fails
      // on the letter after the zero.
      if (auto value = parse_digits(rest, radix, max)) return value;
    }
  }
  if (starts_with_sign(unpositive)) return std::nullopt;
  // Checked on the original scalar, so "+007" is refused too. A negative text has already failed
  // on its sign and is left to parse_negative.
  if (digits_but_not_number(scalar)) return std::nullopt;
  return parse_digits(unpositive, 10, max);
}

std::optional<SignedValue> parse_negative(std::string_view scalar, u128 neg_max) {
  static constexpr std::pair<std::string_view, int> kPrefixes[] = {
      {"-0x", 16}, {"-0o", 8}, {"-0b", 2}};
  for (const auto& [prefix, radix] : kPrefixes) {
    if (scalar.starts_with(prefix)) {
      // Moves the minus past the prefix so parse_signed sees an ordinary signed number: "-0x10"
      // becomes "-10" in radix 16, magnitude 16.
      const std::string negative = "-" + std::string(scalar.substr(3));
      if (auto value = parse_signed(negative, radix, neg_max)) return value;
    }
  }
  if (digits_but_not_number(scalar)) return std::nullopt;
  return parse_signed(scalar, 10, neg_max);
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The decimal float grammar: digits with an optional point and exponent, at least one digit
// before the exponent; or inf, infinity, nan in any case. A sign may lead.
bool float_syntax(std::string_view s) {
  if (starts_with_sign(s)) s.remove_prefix(1);
  if (ascii_equal_ignore_case(s, "inf") || ascii_equal_ignore_case(s, "infinity") ||
      ascii_equal_ignore_case(s, "nan")) {
    return true;
  }
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Requires a digit on at least one side of the point, so "." and ".e5" are refused while "1."
  // and ".5" pass.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> parse_float(std::string_view scalar) {
  std::string_view unpositive = scalar;
  if (!scalar.empty() && scalar[0] == '+') {
    unpositive.remove_prefix(1);
    if (starts_with_sign(unpositive)) return std::nullopt;
  }
  // Infinity comes only from the dot spellings. Bare inf or nan pass float_syntax, but strtod then
  // yields a non-finite value and the result is empty, as it is for an overflow like 1e999.
  if (unpositive == ".inf" || unpositive == ".Inf" || unpositive == ".INF") return HUGE_VAL;
  if (scalar == "-.inf" || scalar == "-.Inf" || scalar == "-.INF") return -HUGE_VAL;
  // Compared against the whole scalar, so a sign before .nan leaves it to float_syntax, which
  // refuses it.
  if (scalar == ".nan" || scalar == ".NaN" || scalar == ".NAN") return std::nan("");
  if (!float_syntax(unpositive)) return std::nullopt;
  // strtod needs a terminated string, so the view is copied first.
  const std::string owned(unpositive);
  const double value = std::strtod(owned.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string u128_text(u128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return digits;
}

// Shortest round-trip digits, never in exponent form, with ".0" added when there is no point.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation of the largest double has over 300 integer digits, which fit in 512 bytes.
  char buffer[512];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

PlainScalar classify_plain(std::string_view v) {
  PlainScalar out;
  if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") {
    out.kind = PlainScalar::Kind::Null;
    return out;
  }
  if (v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE") {
    out.kind = PlainScalar::Kind::Bool;
    out.boolean = v[0] == 't' || v[0] == 'T';
    return out;
  }
  if (auto u = parse_unsigned(v, kU64Max)) {
    out.kind = PlainScalar::Kind::Unsigned;
    out.magnitude = *u;
    return out;
  }
  if (auto s = parse_negative(v, kI64NegMax)) {
    out.kind = PlainScalar::Kind::Signed;
    // "-0" arrives here with magnitude 0; clearing `negative` makes integer_text print "0".
    out.negative = s->negative && s->magnitude != 0;
    out.magnitude = s->magnitude;
    return out;
  }
  // Reached only when the 64-bit reading failed, so a match here means a value above 2^64-1.
  if (auto u = parse_unsigned(v, kU128Max)) {
    out.kind = PlainScalar::Kind::Unsigned128;
    out.magnitude = *u;
    return out;
  }
  if (auto s = parse_negative(v, kI128NegMax)) {
    out.kind = PlainScalar::Kind::Signed128;
    out.negative = s->negative && s->magnitude != 0;
    out.magnitude = s->magnitude;
    return out;
  }
  // Keeps "007" or "-01" as text rather than letting the float reading turn them into 7.0 or -1.0.
  if (!digits_but_not_number(v)) {
    if (auto f = parse_float(v)) {
      out.kind = PlainScalar::Kind::Float;
      out.number = *f;
      return out;
    }
  }
  out.kind = PlainScalar::Kind::Text;
  return out;
}

std::string integer_text(const PlainScalar& value) {
  return (value.negative ? "-" : "") + u128_text(value.magnitude);
}

std::string unexpected_plain(const PlainScalar& value, std::string_view text) {
  switch (value.kind) {
    case PlainScalar::Kind::Null: return "unit value";
    case PlainScalar::Kind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case PlainScalar::Kind::Unsigned:
    case PlainScalar::Kind::Signed: return "integer `" + integer_text(value) + "`";
    case PlainScalar::Kind::Unsigned128: return "integer `" + integer_text(value) + "` as u128";
    case PlainScalar::Kind::Signed128: return "integer `" + integer_text(value) + "` as i128";
    case PlainScalar::Kind::Float: return "floating point `" + float_text(value.number) + "`";
    // Text leaves the switch so that the original text, not a rebuilt one, is quoted below.
    case PlainScalar::Kind::Text: break;
  }
  return "string " + text::quoted_escaping_marks(text);
}

}  // namespace tovu::config::yaml
