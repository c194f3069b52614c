/*
 * Writes JSON text into a caller's string as calls arrive, without building a tree first. first_
 * holds one flag per open container, true while that container has no entry yet. before_value and
 * key use these flags to place commas and, in pretty style, line breaks. The end calls use them to
 * keep empty containers as {} or []. after_key_ tells the next value that key already wrote its
 * separator, and value() walks a parsed Value through these same calls.
 */
#include "lib/json/writer.h"

#include <cmath>

#include "lib/json/value.h"

namespace tovu::json {

void Writer::append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Runs of bytes that need no escape are copied in one append: start marks where the current
    // run began, and each escaped byte flushes the run before it. For "a\tb", "a" is appended,
    // then \t, then "b" after the loop.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

// Indents by two spaces per open container; inside an object nested in an array, first_ has two
// entries, so the line starts with four spaces.
void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(first_.size() * 2, ' ');
}

// Inside an array, every element but the first is preceded by a comma.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;  // top level
  // An array element.
  if (!first_.back()) out_.push_back(',');
  first_.back() = false;
  if (style_ == Style::Pretty) newline_indent();
}

void Writer::key(std::string_view k) {
  // Requires an open object, since it reads the innermost container's flag.
  if (!first_.back()) out_.push_back(',');
  first_.back() = false;
  if (style_ == Style::Pretty) newline_indent();
  append_escaped(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
}

void Writer::end_object() {
  // The flag is read before the pop, and a true flag means nothing was written, so no line break
  // comes before the brace. The pop comes first, which indents the closing brace to the parent's
  // depth.
  bool empty = first_.back();
  first_.pop_back();
  if (style_ == Style::Pretty && !empty) newline_indent();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
}

void Writer::end_array() {
  bool empty = first_.back();
  first_.pop_back();
  if (style_ == Style::Pretty && !empty) newline_indent();
  out_.push_back(']');
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s);
}

void Writer::number(std::int64_t i) {
  before_value();
  out_ += std::to_string(i);
}

void Writer::number(std::uint64_t u) {
  before_value();
  out_ += std::to_string(u);
}

void Writer::number(double d) {
  before_value();
  // NaN and infinities have no JSON form and are written as null.
  out_ += std::isfinite(d) ? format_double(d) : "null";
}

void Writer::number(const Number& n) {
  // F64 goes through number(double) so that non-finite values also become null; the other kinds
  // are formatted by format_number.
  if (n.kind == Number::Kind::F64) {
    number(n.f);
    return;
  }
  before_value();
  out_ += format_number(n);
}

// Recurses once per level of nesting in v.
void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: null(); break;
    case Value::Type::Bool: boolean(v.as_bool()); break;
    case Value::Type::Number: number(v.as_number()); break;
    case Value::Type::String: string(v.as_string()); break;
    case Value::Type::Array:
      begin_array();
      for (const Value& e : v.as_array()) value(e);
      end_array();
      break;
    case Value::Type::Object:
      begin_object();
      for (const Member& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      break;
  }
}

}  // namespace tovu::json
