// The RLE/bit-packed hybrid encoding of definition and repetition levels, dictionary indices and
// RLE booleans.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovu::parquet {

class RleDecoder {
 public:
  RleDecoder() = default;
  // `bit_width` must be 0..32.
  RleDecoder(const std::uint8_t* data, std::size_t size, int bit_width)
      : p_(data), end_(data + size), width_(bit_width) {}

  // Writes the next n values; false when the data ends first or is malformed.
  bool get(std::uint32_t* out, std::size_t n);

  // When the next n values are all one run-length repeat of one value: consumes them, gives the
  // value and true. Otherwise false, and the values are still to be read by `get`.
  bool take_repeated(std::size_t n, std::uint32_t& value) {
    if (run_left_ == 0 && (failed_ || p_ >= end_ || !next_run())) return false;
    if (!repeat_ || run_left_ < n) return false;
    run_left_ -= n;
    value = repeat_value_;
    return true;
  }

 private:
  bool next_run();  // a failure is kept: the data is not read further
  bool parse_run();

  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  int width_ = 0;
  bool failed_ = false;
  bool repeat_ = false;
  std::uint64_t run_left_ = 0;
  std::uint32_t repeat_value_ = 0;
  const std::uint8_t* packed_ = nullptr;  // bit-packed run data
  std::size_t packed_size_ = 0;
  std::size_t packed_bit_ = 0;
};

// Old writers' levels: plain bit-packing, most significant bit first, no run headers.
class BitPackedLevelDecoder {
 public:
  BitPackedLevelDecoder() = default;
  BitPackedLevelDecoder(const std::uint8_t* data, std::size_t size, int bit_width)
      : data_(data), size_(size), width_(bit_width) {}
  bool get(std::uint32_t* out, std::size_t n);

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int width_ = 0;
  std::size_t bit_ = 0;
};

}  // namespace tovu::parquet
