/*
 * Decodes the RLE/bit-packed hybrid run by run: get pulls values from the current run and calls
 * next_run when it is used up, and parse_run reads the next run header and sets up either a
 * repeated value or a window of packed bits. A failed run is remembered, so later reads also fail.
 * BitPackedLevelDecoder reads fixed-width values with no run headers.
 */
#include "lib/parquet/rle.h"

#include <algorithm>
#include <cstring>

#include "lib/parquet/bit_unpack.h"

namespace tovu::parquet {

bool RleDecoder::next_run() {
  // On failure, run_left_ is zeroed and failed_ kept, so get and take_repeated stop at once on
  // every later call.
  if (failed_ || !parse_run()) {
    failed_ = true;
    run_left_ = 0;
    return false;
  }
  return true;
}

bool RleDecoder::parse_run() {
  // ULEB128 run header.
  std::uint64_t header = 0;
  int shift = 0;
  for (;;) {
    // The header is read in 7-bit groups, least significant first, and at most six bytes are read.
    // Running out of data inside a header is an error.
    if (p_ >= end_ || shift > 35) return false;
    std::uint8_t b = *p_++;
    header |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    shift += 7;
    if ((b & 0x80) == 0) break;
  }
  // An even header is a repeated run of header >> 1 copies of one value, stored little-endian in
  // ceil(width / 8) bytes; a width of 3 gives one byte.
  if ((header & 1) == 0) {
    repeat_ = true;
    run_left_ = header >> 1;
    std::size_t bytes = static_cast<std::size_t>((width_ + 7) / 8);
    if (static_cast<std::size_t>(end_ - p_) < bytes) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p_[i]) << (8 * i);
    p_ += bytes;
    repeat_value_ = v;
  } else {
    repeat_ = false;
    // An odd header gives groups of 8 values, and each group takes exactly width bytes. Header
    // 0x03 with width 3 is one group: 8 values in 3 bytes.
    std::uint64_t groups = header >> 1;
    std::uint64_t bytes = groups * static_cast<std::uint64_t>(width_);
    std::size_t available = static_cast<std::size_t>(end_ - p_);
    run_left_ = groups * 8;
    // Some writers end the last run early; keep the values that are really there.
    if (bytes > available) {
      bytes = available;
      // With width 3 and only 2 bytes left, 16 / 3 = 5 values are kept.
      if (width_ > 0)
        run_left_ =
            std::min<std::uint64_t>(run_left_, available * 8 / static_cast<std::uint64_t>(width_));
    }
    packed_ = p_;
    packed_size_ = static_cast<std::size_t>(bytes);
    packed_bit_ = 0;
    p_ += bytes;
  }
  return true;
}

bool RleDecoder::get(std::uint32_t* out, std::size_t n) {
  while (n > 0) {
    if (run_left_ == 0) {
      if (!next_run()) return false;
      continue;
    }
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(run_left_, n));
    if (repeat_) {
      std::fill_n(out, take, repeat_value_);
    } else if (width_ == 0) {
      std::fill_n(out, take, 0u);
    } else {
      // One unaligned load per value while eight bytes remain in the run; widths are at most 32
      // bits, so a value never spans more than five of them.
      const std::uint64_t mask = (std::uint64_t{1} << width_) - 1;
      const std::size_t step = static_cast<std::size_t>(width_);
      std::size_t i = 0;
      if (packed_size_ >= 8) {
        // A load at byte packed_bit_ >> 3 stays inside the run while packed_bit_ <= (packed_size_
        // - 8) * 8. The values after that point use read_bits.
        const std::size_t last_fast_bit = (packed_size_ - 8) * 8;
        for (; i < take && packed_bit_ <= last_fast_bit; ++i, packed_bit_ += step) {
          std::uint64_t word;
          std::memcpy(&word, packed_ + (packed_bit_ >> 3), 8);
          out[i] = static_cast<std::uint32_t>((word >> (packed_bit_ & 7)) & mask);
        }
      }
      for (; i < take; ++i, packed_bit_ += step) {
        out[i] = static_cast<std::uint32_t>(read_bits(packed_, packed_size_, packed_bit_, width_));
      }
    }
    out += take;
    n -= take;
    run_left_ -= take;
  }
  return true;
}

// Checks up front that all n values fit in the remaining bits, then builds each value bit by bit.
// With width 2, the byte 0b10110000 gives 2, 3, 0, 0.
bool BitPackedLevelDecoder::get(std::uint32_t* out, std::size_t n) {
  if (static_cast<std::uint64_t>(bit_ + n * static_cast<std::size_t>(width_)) >
      static_cast<std::uint64_t>(size_) * 8)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v = 0;
    for (int b = 0; b < width_; ++b, ++bit_) {
      v = (v << 1) | ((data_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1u);
    }
    out[i] = v;
  }
  return true;
}

}  // namespace tovu::parquet
