// Typed reading on top of Reader: strings, optional values, 64-bit integers, lists, maps and
// records whose fields are matched by key. The messages are the reader's: "invalid type: {},
// expected {}", "missing field `{}`", "duplicate field `{}`".
//
// A record is always a JSON object (an array in its place is "invalid type: sequence"); a map
// that repeats a key is not an error (the caller decides, usually the later entry wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/json/reader.h"

namespace tovu::json {

inline constexpr std::string_view kEofValue = "EOF while parsing a value";

inline bool read_string(Reader& r, std::string& out) {
  int c = r.peek();
  if (c == '"') return r.string_into(out);
  if (c < 0) return r.fail_peek(kEofValue);
  return r.fail_invalid_type("a string");
}

// Null (or nothing else) gives none; anything else must be a string.
inline bool read_optional_string(Reader& r, std::optional<std::string>& out) {
  if (r.peek() == 'n') {
    bool unused;
    out.reset();
    return r.literal(unused);
  }
  if (!out) out.emplace();
  return read_string(r, *out);
}

// A signed 64-bit integer: a larger integer is an invalid value, a fraction or exponent an
// invalid type.
bool read_i64(Reader& r, std::int64_t& out);

inline bool read_optional_i64(Reader& r, std::optional<std::int64_t>& out) {
  if (r.peek() == 'n') {
    bool unused;
    out.reset();
    return r.literal(unused);
  }
  std::int64_t v = 0;
  if (!read_i64(r, v)) return false;
  out = v;
  return true;
}

// An array; `element()` reads one element at the cursor.
template <typename Element>
bool read_array(Reader& r, Element&& element, std::string_view expected = "a sequence") {
  int c = r.peek();
  if (c != '[') {
    if (c < 0) return r.fail_peek(kEofValue);
    return r.fail_invalid_type(expected);
  }
  if (!r.enter()) return false;
  bool first = true;
  bool ok = true;
  for (;;) {
    Reader::Next n = r.next_element(first);
    if (n == Reader::Next::End) break;
    if (n == Reader::Next::Fail || !element()) {
      ok = false;
      break;
    }
  }
  r.leave();
  if (ok && r.end_array()) return true;
  if (!ok) r.unwind_array();
  r.fix_position();
  return false;
}

// An object used as a map; `entry(key)` reads the value of one entry at the cursor. The key
// view is only valid until the value's first string is read: copy it first.
template <typename Entry>
bool read_object(Reader& r, Entry&& entry, std::string_view expected = "a map") {
  int c = r.peek();
  if (c != '{') {
    if (c < 0) return r.fail_peek(kEofValue);
    return r.fail_invalid_type(expected);
  }
  if (!r.enter()) return false;
  bool first = true;
  bool ok = true;
  for (;;) {
    std::string_view key;
    Reader::Next n = r.next_key(first, key);
    if (n == Reader::Next::End) break;
    if (n == Reader::Next::Fail || !r.colon() || !entry(key)) {
      ok = false;
      break;
    }
  }
  r.leave();
  if (ok && r.end_object()) return true;
  if (!ok) r.unwind_object();
  r.fix_position();
  return false;
}

// One field of a record. Required: missing is "missing field `name`". Optional: missing means
// no value. Defaulted: missing means the default.
enum class FieldKind : std::uint8_t { Required, Optional, Defaulted };
struct Field {
  std::string_view name;
  FieldKind kind;
};

namespace detail {
bool fail_missing_field(Reader& r, std::string_view name);
bool fail_duplicate_field(Reader& r, std::string_view name);
}  // namespace detail

// A record: an object whose keys are matched against `fields` (unknown keys are skipped, a
// repeated known key is an error). `read_field(i)` reads field i at the cursor. `expected`
// names the record, e.g. "struct RawNode". At most 32 fields.
template <typename ReadField>
bool read_record(Reader& r, std::string_view expected, std::span<const Field> fields,
                 ReadField&& read_field) {
  int c = r.peek();
  if (c == '{') {
    if (!r.enter()) return false;
    std::uint32_t seen = 0;
    bool first = true;
    bool ok = true;
    for (;;) {
      std::string_view key;
      Reader::Next n = r.next_key(first, key);
      if (n == Reader::Next::End) break;
      if (n == Reader::Next::Fail) {
        ok = false;
        break;
      }
      std::size_t i = 0;
      while (i < fields.size() && fields[i].name != key) ++i;
      if (i < fields.size()) {
        if (seen & (1u << i)) {
          ok = detail::fail_duplicate_field(r, fields[i].name);
          break;
        }
        seen |= 1u << i;
        if (!r.colon() || !read_field(i)) {
          ok = false;
          break;
        }
      } else if (!r.colon() || !r.skip()) {
        ok = false;
        break;
      }
    }
    if (ok) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].kind == FieldKind::Required && !(seen & (1u << i))) {
          ok = detail::fail_missing_field(r, fields[i].name);
          break;
        }
      }
    }
    r.leave();
    if (ok && r.end_object()) return true;
    if (!ok) r.unwind_object();
    r.fix_position();
    return false;
  }
  if (c == '[') {
    // serde_json enters the array before the record refuses it: the position is the bracket's
    // own column, not the column before it as for a map or list of the wrong type.
    r.eat();
    return r.fail_here("invalid type: sequence, expected " + std::string(expected));
  }
  if (c < 0) return r.fail_peek(kEofValue);
  return r.fail_invalid_type(expected);
}

}  // namespace tovu::json
