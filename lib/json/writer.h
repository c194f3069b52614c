// Streaming JSON writer: compact, or pretty with two spaces of indentation per level (one key or
// element per line, ": " after keys, empty containers as "{}" and "[]"). Strings escape `"` and
// `\`, backspace, tab, line feed, form feed and carriage return as \b \t \n \f \r, every other
// byte below 0x20 as \u00xx (lower-case hex); everything else, non-ASCII included, is written
// as it is. Calls must form one well-nested value; inside an object every value follows a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/number.h"

namespace tovu::json {

class Value;

class Writer {
 public:
  enum class Style : std::uint8_t { Compact, Pretty };

  // Appends to `out`, which must outlive the writer.
  explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void string(std::string_view s);
  void number(std::int64_t i);
  void number(std::uint64_t u);
  void number(int i) { number(static_cast<std::int64_t>(i)); }
  void number(double d);  // not finite: null
  void number(const Number& n);
  void value(const Value& v);

  // Writes the quoted, escaped form of `s` to `out`.
  static void append_escaped(std::string& out, std::string_view s);

 private:
  void before_value();
  void newline_indent();

  std::string& out_;
  Style style_;
  std::vector<bool> first_;  // per open container: no entry written yet
  bool after_key_ = false;
};

}  // namespace tovu::json
