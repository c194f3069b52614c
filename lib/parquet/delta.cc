/*
 * Decodes DELTA_BINARY_PACKED integers. init parses the header (block size, miniblocks per block,
 * value count, first value) and checks its shape. get then gives values in chunks of any size,
 * reading one block's min delta and width bytes at a time and unpacking one miniblock at a time.
 * end_of_data walks the same layout without unpacking, starting from p_ and changing no state.
 */
#include "lib/parquet/delta.h"

#include <algorithm>

#include "lib/parquet/bit_unpack.h"

namespace tovu::parquet {

namespace {

// Unsigned LEB128 takes seven bits per byte, low group first, and the high bit is set while more
// bytes follow. It gives up at the end of data or after ten bytes (shifts 0 to 63). For example,
// bytes 0x96 0x01 give 22 + 1*128 = 150.
bool read_uleb(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p >= end) return false;
    std::uint8_t b = *p++;
    out |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool read_zigzag(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& out) {
  std::uint64_t u = 0;
  if (!read_uleb(p, end, u)) return false;
  // Zigzag keeps the sign in the low bit, and ~(u&1)+1 is 0 or all ones. So u = 3 gives 1 ^ ~0 =
  // -2 and u = 4 gives 2, held as two's complement in a uint64.
  out = (u >> 1) ^ (~(u & 1) + 1);
  return true;
}

// Writers use blocks of 128 to a few thousand values; far larger ones are malformed input.
constexpr std::uint64_t kMaxBlockSize = 1 << 20;

}  // namespace

bool DeltaBinaryPackedDecoder::init(const std::uint8_t* data, std::size_t size) {
  p_ = data;
  end_ = data + size;
  std::uint64_t first = 0;
  if (!read_uleb(p_, end_, block_size_) || !read_uleb(p_, end_, miniblocks_) ||
      !read_uleb(p_, end_, total_) || !read_zigzag(p_, end_, first)) {
    return false;
  }
  // Blocks must be a multiple of 128 values, split evenly into miniblocks of a multiple of 32
  // values. For example, 128 with 4 miniblocks gives 32 each, so per_miniblock_ * width / 8 is
  // always a whole number of bytes.
  if (block_size_ == 0 || block_size_ > kMaxBlockSize || block_size_ % 128 != 0 ||
      miniblocks_ == 0 || block_size_ % miniblocks_ != 0) {
    return false;
  }
  per_miniblock_ = block_size_ / miniblocks_;
  if (per_miniblock_ % 32 != 0) return false;
  left_ = total_;
  last_ = first;
  first_given_ = false;
  // An index of miniblocks_ makes the first next_miniblock read a block header. left_ also counts
  // the header's first value.
  miniblock_index_ = miniblocks_;
  mb_left_ = 0;
  return true;
}

bool DeltaBinaryPackedDecoder::next_miniblock() {
  if (miniblock_index_ >= miniblocks_) {
    if (!read_zigzag(p_, end_, min_delta_)) return false;
    // A block header is a zigzag min delta, then one bit-width byte for every miniblock, even
    // those past the last value.
    if (static_cast<std::uint64_t>(end_ - p_) < miniblocks_) return false;
    widths_ = p_;
    p_ += miniblocks_;
    miniblock_index_ = 0;
  }
  int width = widths_[miniblock_index_++];
  if (width > 64) return false;
  std::uint64_t bytes = per_miniblock_ * static_cast<std::uint64_t>(width) / 8;
  std::size_t available = static_cast<std::size_t>(end_ - p_);
  std::uint64_t values = per_miniblock_;
  // For example, with 5 values left at width 3, 15 bits are needed, so 2 remaining bytes are
  // accepted and this miniblock yields just those 5.
  if (bytes > available) {
    // A last miniblock written without its padding still holds the values that remain.
    if (width > 0 && left_ > available * 8ull / static_cast<std::uint64_t>(width)) return false;
    bytes = available;
    values = left_;
  }
  mb_data_ = p_;
  mb_size_ = static_cast<std::size_t>(bytes);
  mb_width_ = width;
  mb_left_ = values;
  mb_bit_ = 0;
  p_ += bytes;
  return true;
}

bool DeltaBinaryPackedDecoder::get(std::int64_t* out, std::size_t n) {
  // Asking for more than remain fails before anything is written, so padding values in a last
  // miniblock are never given.
  if (n > left_) return false;
  std::size_t i = 0;
  // The header's first value is given before any miniblock is read.
  if (n > 0 && !first_given_) {
    out[i++] = static_cast<std::int64_t>(last_);
    first_given_ = true;
    --left_;
  }
  while (i < n) {
    if (mb_left_ == 0 && !next_miniblock()) return false;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(mb_left_, n - i));
    for (std::size_t k = 0; k < take; ++k) {
      std::uint64_t delta = read_bits(mb_data_, mb_size_, mb_bit_, mb_width_);
      mb_bit_ += static_cast<std::size_t>(mb_width_);
      // Unsigned addition wraps, so a negative min delta works. For example, last 7, min delta -2
      // and packed deltas 0 and 3 give 5, then 6.
      last_ += min_delta_ + delta;
      out[i + k] = static_cast<std::int64_t>(last_);
    }
    i += take;
    mb_left_ -= take;
    left_ -= take;
  }
  return true;
}

const std::uint8_t* DeltaBinaryPackedDecoder::end_of_data() const {
  // Only meaningful before values are read: walk from the first block.
  const std::uint8_t* p = p_;
  // total_ - 1 deltas follow the first value, and miniblocks past the last needed one are not
  // walked. For example, 33 values in blocks of 4 x 32 end after the first miniblock's data,
  // though all four width bytes are passed.
  std::uint64_t left = total_ == 0 ? 0 : total_ - 1;
  while (left > 0) {
    std::uint64_t min_delta = 0;
    if (!read_zigzag(p, end_, min_delta)) return nullptr;
    if (static_cast<std::uint64_t>(end_ - p) < miniblocks_) return nullptr;
    const std::uint8_t* widths = p;
    p += miniblocks_;
    for (std::uint64_t m = 0; m < miniblocks_ && left > 0; ++m) {
      if (widths[m] > 64) return nullptr;
      std::uint64_t bytes = per_miniblock_ * widths[m] / 8;
      std::size_t available = static_cast<std::size_t>(end_ - p);
      if (bytes > available) {
        if (widths[m] > 0 && left > available * 8ull / widths[m]) return nullptr;
        bytes = available;
      }
      p += bytes;
      left -= std::min(left, per_miniblock_);
    }
  }
  return p;
}

}  // namespace tovu::parquet
