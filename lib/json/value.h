// A generic JSON value that keeps each object's keys in document order. Numbers keep the form
// they were read in (see Number), so writing a value back gives integers unchanged and other
// numbers as the shortest text of their double.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "lib/json/error.h"
#include "lib/json/number.h"

namespace tovu::json {

struct Member;

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;  // document order; keys unique
  enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

  // Defined below, once Member is complete.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(Number n);
  Value(std::int64_t i);
  Value(int i);
  Value(std::uint64_t u);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);

  // Exactly one JSON value, with only white space after it (object keys repeated in one object:
  // the later value replaces the earlier one, which keeps its place).
  static tl::expected<Value, Error> parse(std::string_view text);

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::Number; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Only valid for the matching type.
  bool as_bool() const { return std::get<bool>(v_); }
  const Number& as_number() const { return std::get<Number>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The value of `key` in an object; null for a missing key or a non-object.
  const Value* find(std::string_view key) const;
  // Sets `key` in an object (appended when new, replaced in place otherwise).
  void set(std::string key, Value value);

  // Compact text ("{"a":1,"b":[true,null]}") and two-space pretty text without a final line
  // feed. Doubles that are not finite are written as null.
  std::string to_compact() const;
  std::string to_pretty() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() : v_(nullptr) {}
inline Value::Value(std::nullptr_t) : v_(nullptr) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(Number n) : v_(n) {}
inline Value::Value(std::int64_t i) : v_(Number::from_i64(i)) {}
inline Value::Value(int i) : v_(Number::from_i64(i)) {}
inline Value::Value(std::uint64_t u) : v_(Number::from_u64(u)) {}
inline Value::Value(double d) : v_(Number::from_f64(d)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}

}  // namespace tovu::json
