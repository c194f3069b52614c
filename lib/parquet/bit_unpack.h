// Reading little-endian bit fields out of a byte buffer without running past its end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovu::parquet {

static_assert(std::endian::native == std::endian::little, "Parquet data is little-endian");

inline std::uint64_t load_u64(const std::uint8_t* p, std::size_t available) {
  std::uint64_t v = 0;
  if (available >= 8) {  // one unaligned load, the usual case
    std::memcpy(&v, p, 8);
    return v;
  }
  for (std::size_t i = 0; i < available; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// The `width`-bit field (0..64) at `bit_pos`; bits beyond `size` bytes read as zero.
inline std::uint64_t read_bits(const std::uint8_t* data, std::size_t size, std::size_t bit_pos,
                               int width) {
  if (width == 0) return 0;
  std::size_t byte = bit_pos >> 3;
  unsigned shift = static_cast<unsigned>(bit_pos & 7);
  if (byte >= size) return 0;
  std::uint64_t v = load_u64(data + byte, size - byte) >> shift;
  if (static_cast<unsigned>(width) + shift > 64 && byte + 8 < size) {
    v |= static_cast<std::uint64_t>(data[byte + 8]) << (64 - shift);
  }
  if (width < 64) v &= (std::uint64_t{1} << width) - 1;
  return v;
}

}  // namespace tovu::parquet
