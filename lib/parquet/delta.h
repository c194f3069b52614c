// DELTA_BINARY_PACKED, the integer encoding that the DELTA_* byte-array encodings build on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovu::parquet {

class DeltaBinaryPackedDecoder {
 public:
  // Parses the header; false when it is malformed.
  bool init(const std::uint8_t* data, std::size_t size);

  std::uint64_t total() const { return total_; }
  // Writes the next n values (wrapping 64-bit arithmetic; 32-bit columns truncate); false when the
  // data ends first or is malformed.
  bool get(std::int64_t* out, std::size_t n);
  // Where the encoded values end (the next section of a DELTA_* byte-array page starts there);
  // null when the data is malformed. Walks block headers only.
  const std::uint8_t* end_of_data() const;

 private:
  bool next_miniblock();

  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t block_size_ = 0;
  std::uint64_t miniblocks_ = 0;
  std::uint64_t per_miniblock_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t left_ = 0;  // values not yet given
  std::uint64_t last_ = 0;
  bool first_given_ = false;
  // Current block and miniblock.
  std::uint64_t min_delta_ = 0;
  const std::uint8_t* widths_ = nullptr;
  std::uint64_t miniblock_index_ = 0;  // == miniblocks_ when a new block must be read
  const std::uint8_t* mb_data_ = nullptr;
  std::size_t mb_size_ = 0;
  int mb_width_ = 0;
  std::uint64_t mb_left_ = 0;
  std::size_t mb_bit_ = 0;
};

}  // namespace tovu::parquet
