/*
 * Builds a generic Value tree by reading one JSON value recursively through a Reader, dispatching
 * on the byte it peeks; nesting is bounded because each `enter` counts toward kMaxDepth.
 * `Value::parse` also requires that only white space follow the value. Objects keep their keys in
 * first-seen order, and a repeated key replaces the earlier value in place. `find` and `set` scan
 * members linearly, and the text output is delegated to Writer.
 */
#include "lib/json/value.h"

#include <unordered_map>

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace tovu::json {

namespace {

// Objects with more members than this get a temporary key index while they are read, so that
// a wide object does not cost quadratic time to check for repeated keys.
constexpr std::size_t kLinearKeys = 16;

bool parse_any(Reader& r, Value& out) {
  int c = r.peek();
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      bool b = false;
      if (!r.literal(b)) return false;
      // `literal` returns false for both null and false, so the peeked byte `c` tells them apart.
      out = c == 'n' ? Value(nullptr) : Value(b);
      return true;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      Number n;
      if (!r.number(n)) return false;
      out = Value(n);
      return true;
    }
    case '"': {
      std::string_view s;
      if (!r.string(s)) return false;
      // The view is only valid until the next string is read, so it is copied into an owned
      // std::string here.
      out = Value(s);
      return true;
    }
    case '[': {
      if (!r.enter()) return false;
      Value::Array items;
      bool first = true;
      bool ok = true;
      for (;;) {
        Reader::Next n = r.next_element(first);
        if (n == Reader::Next::End) break;
        Value item;
        if (n == Reader::Next::Fail || !parse_any(r, item)) {
          ok = false;
          break;
        }
        items.push_back(std::move(item));
      }
      // `leave` runs on every path after a successful `enter`, failure included, so the depth
      // count stays balanced.
      r.leave();
      if (!ok || !r.end_array()) return false;
      out = Value(std::move(items));
      return true;
    }
    case '{': {
      if (!r.enter()) return false;
      Value::Object members;
      std::unordered_map<std::string, std::size_t> index;
      bool first = true;
      bool ok = true;
      for (;;) {
        std::string_view key_view;
        Reader::Next n = r.next_key(first, key_view);
        if (n == Reader::Next::End) break;
        if (n == Reader::Next::Fail) {
          ok = false;
          break;
        }
        // The key is copied before `colon` and `parse_any` because reading a string value would
        // invalidate `key_view`.
        std::string key(key_view);
        Value item;
        if (!r.colon() || !parse_any(r, item)) {
          ok = false;
          break;
        }
        // `found == members.size()` means the key is not present.
        std::size_t found = members.size();
        // The index stays empty until the object holds more than kLinearKeys members. For example,
        // the 17th distinct key builds the index over all 17 members, and every new key after that
        // is added to it.
        if (index.empty()) {
          for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].key == key) {
              found = i;
              break;
            }
          }
        } else if (auto it = index.find(key); it != index.end()) {
          found = it->second;
        }
        if (found < members.size()) {
          // A repeated key keeps its first position: {"a":1,"b":2,"a":3} reads as a:3, b:2.
          members[found].value = std::move(item);
          continue;
        }
        members.push_back(Member{std::move(key), std::move(item)});
        if (!index.empty()) {
          index.emplace(members.back().key, members.size() - 1);
        } else if (members.size() > kLinearKeys) {
          for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].key, i);
        }
      }
      r.leave();
      if (!ok || !r.end_object()) return false;
      out = Value(std::move(members));
      return true;
    }
    // `peek` returns -1 at the end of the text.
    case -1: return r.fail_peek("EOF while parsing a value");
    default: return r.fail_peek("expected value");
  }
}

}  // namespace

tl::expected<Value, Error> Value::parse(std::string_view text) {
  Reader r(text);
  Value v;
  // Any failure, whether inside the value or text trailing after it, is reported through the
  // reader's first recorded error.
  if (!parse_any(r, v) || !r.finish()) return tl::unexpected(r.error());
  return v;
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const Member& m : as_object()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// `as_object` uses std::get, so calling `set` on a non-object throws std::bad_variant_access.
void Value::set(std::string key, Value value) {
  Object& obj = as_object();
  for (Member& m : obj) {
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  }
  obj.push_back(Member{std::move(key), std::move(value)});
}

std::string Value::to_compact() const {
  std::string out;
  Writer w(out, Writer::Style::Compact);
  w.value(*this);
  return out;
}

std::string Value::to_pretty() const {
  std::string out;
  Writer w(out, Writer::Style::Pretty);
  w.value(*this);
  return out;
}

// Compares the variants directly, so two objects with the same members in a different order are
// unequal.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace tovu::json
