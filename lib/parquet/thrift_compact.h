// A reader of the Thrift compact protocol, the encoding of Parquet's file metadata and page headers.
// It never reads past its buffer and bounds nesting, so hostile metadata ends in an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovu::parquet::thrift {

enum class FieldType : std::uint8_t {
  Stop = 0,
  BoolTrue = 1,
  BoolFalse = 2,
  Byte = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

class CompactReader {
 public:
  CompactReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t consumed_from(const std::uint8_t* start) const {
    return static_cast<std::size_t>(p_ - start);
  }
  const std::uint8_t* position() const { return p_; }

  // Reads a struct: calls on_field(id, type) for each field; the callback reads the value with the
  // read_* functions below or calls skip(type). Returns false on any error.
  template <typename OnField>
  bool read_struct(OnField&& on_field) {
    if (!enter()) return false;
    std::int16_t last_id = 0;
    while (ok()) {
      std::uint8_t header = read_byte();
      if (!ok()) break;
      auto type = static_cast<FieldType>(header & 0x0f);
      if (type == FieldType::Stop) {
        leave();
        return ok();
      }
      std::int16_t id;
      if ((header >> 4) != 0) {
        id = static_cast<std::int16_t>(last_id + (header >> 4));
      } else {
        id = static_cast<std::int16_t>(read_zigzag32());
      }
      last_id = id;
      if (static_cast<std::uint8_t>(type) > 12) {
        fail("invalid field type in metadata");
        break;
      }
      on_field(id, type);
    }
    return false;
  }

  // Reads a list header; gives element type and count. Every element takes at least one byte, so a
  // count beyond the remaining bytes is an error, not an allocation.
  bool read_list_header(FieldType& element_type, std::size_t& count);

  std::int32_t read_i32() { return read_zigzag32(); }
  std::int64_t read_i64() { return read_zigzag64(); }
  std::int8_t read_i8() { return static_cast<std::int8_t>(read_byte()); }
  bool read_bool(FieldType type) { return type == FieldType::BoolTrue; }  // struct field form
  bool read_list_bool() { return read_byte() == 1; }                      // list element form
  std::string_view read_binary();
  std::string read_string() { return std::string(read_binary()); }

  void skip(FieldType type);
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    p_ = end_;
  }

 private:
  static constexpr int kMaxDepth = 64;

  bool enter() {
    if (++depth_ > kMaxDepth) {
      fail("metadata nested too deeply");
      return false;
    }
    return true;
  }
  void leave() { --depth_; }

  std::uint8_t read_byte() {
    if (p_ >= end_) {
      fail("metadata ends unexpectedly");
      return 0;
    }
    return *p_++;
  }
  std::uint64_t read_varint();
  std::int32_t read_zigzag32() {
    std::uint64_t v = read_varint();
    if (v > 0xffffffffu) fail("metadata integer out of range");
    auto u = static_cast<std::uint32_t>(v);
    return static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1));
  }
  std::int64_t read_zigzag64() {
    std::uint64_t u = read_varint();
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  int depth_ = 0;
  std::string error_;
};

}  // namespace tovu::parquet::thrift
