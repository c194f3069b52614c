// Reads one leaf column of one row group: walks its pages, decompresses them, decodes levels and
// values in small batches (so memory stays bounded whatever a page claims), and gives one row's
// value at a time, a run of buffered values at once, or checks rows without keeping their values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "lib/parquet/buffer.h"
#include "lib/parquet/delta.h"
#include "lib/parquet/metadata.h"
#include "lib/parquet/rle.h"
#include "lib/parquet/schema.h"

namespace tovu::parquet {

// What all columns of one reader may hold in decompressed pages at once. Pages are decoded column
// by column in parallel, so a file of many columns that each claim a large page must fail as a
// whole, not only page by page.
struct MemoryBudget {
  static constexpr std::size_t kLimit = std::size_t{1} << 30;
  std::size_t used = 0;

  // Grows `held` (one buffer's share) to `wanted` bytes if the budget allows.
  bool reserve(std::size_t& held, std::size_t wanted) {
    if (wanted <= held) return true;
    if (wanted - held > kLimit - used) return false;
    used += wanted - held;
    held = wanted;
    return true;
  }
};

class ColumnReader {
 public:
  ColumnReader(const LeafColumn& leaf, MemoryBudget& budget) : leaf_(&leaf), budget_(&budget) {}

  // Starts a column chunk whose bytes (from its first page on) are in `chunk`; takes the buffer.
  void start_chunk(const ColumnMetaData& meta, Buffer chunk);

  // Gives the next row's value for this column (a nested field: Nested or Null; its entries are
  // consumed). The value's bytes stay valid until the next call.
  tl::expected<void, Error> next_row(Value& out) {
    if (pos_ < count_ && !leaf_->nested) {  // the common case, kept inline
      out = values_batch_[pos_++];
      return {};
    }
    return next_row_slow(out);
  }

  // Column-wise reading of a column whose field is not nested: how many rows' values are buffered,
  // decoding the next batch when none are (at least one, or an error when the chunk has no more).
  tl::expected<std::size_t, Error> buffered() {
    if (pos_ < count_) return count_ - pos_;
    return buffer_more();
  }
  // The next n buffered values (n <= `buffered()`); valid until the next read.
  const Value* take(std::size_t n) {
    const Value* first = values_batch_ + pos_;
    pos_ += n;
    return first;
  }

  // Passes over n rows: their pages are decompressed and their levels and values decoded and
  // checked exactly as reading them would, but no values are kept.
  tl::expected<void, Error> skip_rows(std::size_t n);

  // Whether every value of the chunk has been given.
  tl::expected<bool, Error> exhausted();

 private:
  static constexpr std::size_t kBatch = 1024;

  enum class ValueEncoding : std::uint8_t {
    Plain,
    Dictionary,
    RleBoolean,
    DeltaBinary,
    DeltaLength,
    DeltaByteArray,
    ByteStreamSplit
  };

  tl::expected<void, Error> next_row_slow(Value& out);
  tl::expected<std::size_t, Error> buffer_more();
  tl::expected<void, Error> allocate_batch();
  tl::expected<std::size_t, Error> read_levels(
      std::size_t n);  // gives how many entries hold a value
  tl::expected<void, Error> check_values(std::size_t n);
  tl::expected<void, Error> check_plain(std::size_t n);
  Error error(const std::string& what) const;
  tl::expected<bool, Error> load_page();  // false at the end of the chunk
  tl::expected<void, Error> decode_dictionary();
  tl::expected<void, Error> load_dictionary(const PageHeader& h, const std::uint8_t* data,
                                            std::size_t size);
  tl::expected<void, Error> start_values(std::int32_t encoding, const std::uint8_t* data,
                                         std::size_t size);
  tl::expected<void, Error> start_levels(std::int32_t encoding, const std::uint8_t*& p,
                                         const std::uint8_t* end, int max_level,
                                         std::int32_t num_values, RleDecoder& rle,
                                         BitPackedLevelDecoder& bits, bool& bit_packed);
  tl::expected<void, Error> decode_split(std::size_t n, Value* out);
  tl::expected<bool, Error> refill();  // false at the end of the chunk
  tl::expected<void, Error> decode_values(std::size_t n, Value* out);
  tl::expected<void, Error> decode_plain(std::size_t n, Value* out);
  tl::expected<void, Error> decode_delta_strings(std::size_t n, Value* out);
  tl::expected<void, Error> decode_raw(std::size_t n, Value* out);
  // Sets the values' type and checks strings (unless already known to be valid UTF-8).
  tl::expected<void, Error> finish_values(Value* values, std::size_t n,
                                          bool known_utf8 = false) const;

  const LeafColumn* leaf_;
  MemoryBudget* budget_;
  std::size_t page_held_ = 0, dictionary_held_ = 0, arena_held_ = 0;  // shares of the budget
  ColumnMetaData meta_;
  Buffer chunk_;
  std::size_t chunk_pos_ = 0;
  std::int64_t values_seen_ = 0;  // level entries of the data pages loaded so far

  // Dictionary of the chunk.
  bool have_dictionary_ = false;
  bool seen_data_page_ = false;
  Buffer dictionary_buffer_;
  std::size_t dictionary_size_ = 0;
  std::vector<Value>
      dictionary_;  // decoded on first use; a column whose values are skipped never needs it

  // Current data page.
  Buffer page_buffer_;
  std::int64_t page_left_ = 0;  // level entries not yet decoded
  bool rep_bit_packed_ = false, def_bit_packed_ = false;
  RleDecoder rep_rle_, def_rle_;
  BitPackedLevelDecoder rep_bits_, def_bits_;
  ValueEncoding encoding_ = ValueEncoding::Plain;
  const std::uint8_t* values_ = nullptr;
  const std::uint8_t* values_end_ = nullptr;
  std::size_t bool_bit_ = 0;
  RleDecoder indices_;
  DeltaBinaryPackedDecoder delta_, delta_suffix_;
  const std::uint8_t* delta_data_ = nullptr;       // byte-array data after the lengths
  std::string previous_;                           // DELTA_BYTE_ARRAY: the value before
  std::string arena_;                              // DELTA_BYTE_ARRAY: the batch's values
  std::size_t split_count_ = 0, split_index_ = 0;  // BYTE_STREAM_SPLIT

  // Current batch of level entries, allocated when the column is first read (a file may declare
  // many more columns than it holds data for).
  struct Batch {
    std::uint32_t rep[kBatch];
    std::uint32_t def[kBatch];
    Value values[kBatch];
    Value decoded[kBatch];
    std::int64_t scratch[kBatch];
    std::int64_t scratch2[kBatch];
    std::uint32_t index_scratch[kBatch];
  };
  std::unique_ptr<Batch> batch_;
  std::size_t batch_held_ = 0;
  std::uint32_t* rep_ = nullptr;
  std::uint32_t* def_ = nullptr;
  Value* values_batch_ = nullptr;
  Value* decoded_ = nullptr;
  std::int64_t* scratch_ = nullptr;
  std::int64_t* scratch2_ = nullptr;
  std::uint32_t* index_scratch_ = nullptr;
  std::size_t pos_ = 0, count_ = 0;
};

}  // namespace tovu::parquet
