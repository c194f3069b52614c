// What an unquoted YAML scalar means when a record reader meets it: null, a boolean, an integer
// (decimal, 0x, 0o, 0b; YAML 1.2 reads a leading zero followed by digits as text), a float, or
// text. Quoted scalars are always text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovu::config::yaml {

struct PlainScalar {
  enum class Kind {
    Null,      // empty, ~, null, Null, NULL
    Bool,      // true/True/TRUE, false/False/FALSE
    Unsigned,  // fits 64 unsigned bits
    Signed,    // negative (or -0), fits 64 signed bits
    Unsigned128,
    Signed128,
    Float,
    Text,
  };
  Kind kind = Kind::Text;
  bool boolean = false;
  unsigned __int128 magnitude = 0;  // integer kinds: the absolute value
  bool negative = false;            // integer kinds
  double number = 0;                // Float
};

PlainScalar classify_plain(std::string_view text);

// How a message names a found value: "unit value", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"" (the text in quoted form).
std::string unexpected_plain(const PlainScalar& value, std::string_view text);

// The value as a decimal text, with a minus sign for a negative integer.
std::string integer_text(const PlainScalar& value);

}  // namespace tovu::config::yaml
