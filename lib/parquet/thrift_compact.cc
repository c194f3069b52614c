/*
 * Implements the parts of CompactReader that read varints, length-prefixed binaries and list
 * headers, and skip, which passes over a value of any type, going into lists, sets, maps and
 * structs. Container skipping calls enter and leave to bound the nesting depth. Every error goes
 * through fail, which also moves the position to the end, so later reads fail at once and ok()
 * stays false.
 */
#include "lib/parquet/thrift_compact.h"

namespace tovu::parquet::thrift {

// Seven bits per byte, least significant group first, with at most ten bytes read. The bytes 0x96
// 0x01 give 0x16 | (1 << 7) = 150.
std::uint64_t CompactReader::read_varint() {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    std::uint8_t byte = read_byte();
    if (!ok()) return 0;
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  fail("metadata varint too long");
  return 0;
}

// Returns a view into the reader's buffer, which stays valid only as long as that buffer does.
std::string_view CompactReader::read_binary() {
  std::uint64_t length = read_varint();
  if (!ok()) return {};
  if (length > static_cast<std::uint64_t>(end_ - p_)) {
    fail("metadata string runs past its buffer");
    return {};
  }
  std::string_view out(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(length));
  p_ += length;
  return out;
}

// The low nibble is the element type and the high nibble the size; a size of 15 means the real
// size follows as a varint. The header 0x35 gives 3 elements of type I32.
bool CompactReader::read_list_header(FieldType& element_type, std::size_t& count) {
  std::uint8_t header = read_byte();
  if (!ok()) return false;
  element_type = static_cast<FieldType>(header & 0x0f);
  std::uint64_t size = header >> 4;
  if (size == 15) size = read_varint();
  if (!ok()) return false;
  if (static_cast<std::uint8_t>(element_type) > 12 || element_type == FieldType::Stop) {
    fail("invalid list element type in metadata");
    return false;
  }
  if (size > static_cast<std::uint64_t>(end_ - p_)) {
    fail("metadata list longer than its buffer");
    return false;
  }
  count = static_cast<std::size_t>(size);
  return true;
}

void CompactReader::skip(FieldType type) {
  if (!ok()) return;
  switch (type) {
    case FieldType::BoolTrue:
    case FieldType::BoolFalse: return;  // the value lives in the field header
    case FieldType::Byte: read_byte(); return;
    case FieldType::I16:
    case FieldType::I32:
    case FieldType::I64: read_varint(); return;
    case FieldType::Double:
      // A Double is always a fixed 8 bytes.
      if (end_ - p_ < 8) {
        fail("metadata ends unexpectedly");
        return;
      }
      p_ += 8;
      return;
    case FieldType::Binary: read_binary(); return;
    case FieldType::List:
    case FieldType::Set: {
      FieldType element;
      std::size_t count = 0;
      if (!read_list_header(element, count)) return;
      if (!enter()) return;
      for (std::size_t i = 0; i < count && ok(); ++i) {
        // Booleans inside lists take one byte each.
        if (element == FieldType::BoolTrue || element == FieldType::BoolFalse) {
          read_byte();
        } else {
          skip(element);
        }
      }
      leave();
      return;
    }
    case FieldType::Map: {
      // The byte with the key and value types appears only when the count is nonzero; the byte
      // 0x58 gives I32 keys and Binary values.
      std::uint64_t count = read_varint();
      if (!ok() || count == 0) return;
      std::uint8_t types = read_byte();
      if (!ok()) return;
      auto key = static_cast<FieldType>(types >> 4);
      auto value = static_cast<FieldType>(types & 0x0f);
      if (static_cast<std::uint8_t>(key) > 12 || static_cast<std::uint8_t>(value) > 12 ||
          key == FieldType::Stop || value == FieldType::Stop) {
        fail("invalid map type in metadata");
        return;
      }
      if (count > static_cast<std::uint64_t>(end_ - p_)) {
        fail("metadata map longer than its buffer");
        return;
      }
      if (!enter()) return;
      for (std::uint64_t i = 0; i < count && ok(); ++i) {
        for (FieldType t : {key, value}) {
          if (t == FieldType::BoolTrue || t == FieldType::BoolFalse) {
            read_byte();
          } else {
            skip(t);
          }
        }
      }
      leave();
      return;
    }
    // Each field of a nested struct is skipped through the same callback; read_struct handles the
    // depth bound itself.
    case FieldType::Struct: read_struct([this](std::int16_t, FieldType t) { skip(t); }); return;
    // Stop marks the end of a struct and is never a value type.
    case FieldType::Stop: fail("invalid field type in metadata"); return;
  }
}

}  // namespace tovu::parquet::thrift
