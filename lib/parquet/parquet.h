// A Parquet reader: opens a file read-only and iterates its rows, row group by row group in file
// order, giving each row's top-level fields as typed values: one row at a time, or column-wise in
// batches of rows for the fields a caller chooses.
//
// Supported: data pages v1 and v2, dictionary pages; PLAIN, PLAIN_DICTIONARY/RLE_DICTIONARY, RLE
// (booleans), DELTA_BINARY_PACKED, DELTA_LENGTH_BYTE_ARRAY, DELTA_BYTE_ARRAY and BYTE_STREAM_SPLIT
// encodings; the codecs UNCOMPRESSED, SNAPPY, GZIP, BROTLI, LZ4 (Hadoop framing, LZ4 frame or raw),
// LZ4_RAW and ZSTD. Nested fields (lists, maps, structs) are read and checked but given as one opaque
// `Type::Nested` value (or null). Encrypted files are refused.
//
// Malformed input is an error value, never a crash: every length and offset is checked against the
// file, decompression is capped by the size a page declares and by a global limit, and nesting of
// the metadata is bounded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tovu::parquet {

struct Error {
  std::string text;
  std::string message() const { return text; }
};

// The value type of a top-level field, from its physical type and its logical (or legacy converted)
// annotation.
enum class Type : std::uint8_t {
  Null,       // only in values: the field has no value in this row
  Boolean,    // integer: 0 or 1
  Int32,      // INT32, unannotated or a signed integer annotation of 8, 16 or 32 bits
  Int64,      // INT64, unannotated or annotated as a signed 64-bit integer
  UInt32,     // INT32 annotated as unsigned; integer holds the zero-extended value
  UInt64,     // INT64 annotated as unsigned; integer holds the bits
  Date,       // INT32 days since the epoch
  Time,       // INT32 milliseconds or INT64 micro/nanoseconds since midnight (see Field::time_unit)
  Timestamp,  // INT64 since the epoch (see Field::time_unit)
  Decimal,    // integer for INT32/INT64 storage, bytes (big-endian two's complement) otherwise
  Int96,      // bytes: the 12 raw bytes (legacy timestamps)
  Float,      // real
  Double,     // real
  String,     // bytes: valid UTF-8 (STRING, ENUM or JSON annotation)
  Bytes,      // bytes: a byte array or fixed-length byte array without a string annotation
  Other,      // an annotation this reader does not interpret; integer or bytes hold the raw value
  Nested,     // a group or repeated field; its content is not given
};

enum class TimeUnit : std::uint8_t { None, Millis, Micros, Nanos };

struct Value {
  Type type = Type::Null;
  union {  // integer for the integer-like types and Boolean, real for Float and Double
    std::int64_t integer = 0;
    double real;
  };
  std::string_view bytes;  // valid until the next call of `Reader::next`

  bool is_null() const { return type == Type::Null; }
};

struct Field {
  std::string name;
  Type type = Type::Null;  // never Null here
  TimeUnit time_unit = TimeUnit::None;
  bool optional = false;
};

class Reader {
 public:
  // Opens the file read-only and reads its metadata. The rows are read by `next`.
  static tl::expected<Reader, Error> open(const std::filesystem::path& path);
  // The same over a file's bytes held in memory.
  static tl::expected<Reader, Error> from_bytes(std::string bytes);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  const std::vector<Field>& fields() const;
  std::int64_t num_rows() const;  // as the metadata declares it

  // Advances to the next row: true when there is one, false after the last row, or an error when a
  // page cannot be read. After an error the reader stays failed.
  tl::expected<bool, Error> next();

  // The current row's values, one per field in `fields()` order.
  std::span<const Value> row() const;

  // Column-wise reading, the fast way through many rows; a reader is read either by `next` or by
  // `next_batch`. `select` chooses the fields (indices into `fields()`; others are ignored) whose
  // values `next_batch` gives; call it before reading. Without a choice every field is given. The
  // columns of the other fields are still decompressed and their levels and values decoded and
  // checked, only not kept, so reading fails exactly when reading row by row would.
  void select(std::span<const std::size_t> fields);
  // Reads the next rows (at most a few thousand, all of one row group): their count, 0 after the
  // last row, or an error as `next`. After an error the reader stays failed.
  tl::expected<std::size_t, Error> next_batch();
  // A chosen field's values for the rows of the current batch, one per row in file order; empty for
  // a field not chosen. The values and their bytes stay valid until the next read.
  std::span<const Value> batch(std::size_t field) const;

  struct State;  // opaque

 private:
  explicit Reader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tovu::parquet
