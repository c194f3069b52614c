// Feeds arbitrary bytes to the Parquet reader: it must fail cleanly, never crash, hang on memory
// or read out of bounds. Reading column-wise (with a choice of fields taken from the input) must
// agree with reading row by row: the same values for the chosen fields, and an error exactly when
// row-by-row reading meets one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/parquet/parquet.h"

namespace {

using tovu::parquet::Reader;
using tovu::parquet::Type;
using tovu::parquet::Value;

// Run-length encoding lets a tiny input declare billions of rows; a bounded walk is enough here.
constexpr std::size_t kMaxRows = 100000;

bool same(const Value& a, const Value& b) {
  if (a.type != b.type || a.bytes != b.bytes) return false;
  if (a.type == Type::Float || a.type == Type::Double) {
    return std::memcmp(&a.real, &b.real, sizeof a.real) ==
           0;  // the bits, so that NaN equals itself
  }
  return a.integer == b.integer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto rows = Reader::from_bytes(bytes);
  if (!rows) return 0;
  auto batches = Reader::from_bytes(bytes);
  if (!batches) std::abort();  // the same bytes opened once already

  // Fields chosen by the input's size (its first and last bytes are fixed by the format), as a bit
  // set over the first eight fields.
  const std::size_t field_count = rows->fields().size();
  const auto choice = static_cast<std::uint32_t>((size * 2654435761u) >> 16);
  std::vector<std::size_t> chosen;
  for (std::size_t f = 0; f < field_count && f < 8; ++f) {
    if ((choice >> f) & 1) chosen.push_back(f);
  }
  batches->select(chosen);

  // Both read ahead of the row they give (by different amounts), so a row-by-row error may come a
  // little before or after the failing batch; what must agree is the values while both read, and
  // whether the file as a whole reads.
  std::size_t read = 0;
  bool rows_failed = false, batches_failed = false;
  while (read < kMaxRows) {
    auto batch = batches->next_batch();
    if (!batch) {
      batches_failed = true;
      break;
    }
    if (*batch == 0) break;
    for (std::size_t r = 0; r < *batch && !rows_failed; ++r) {
      auto more = rows->next();
      if (!more) {
        rows_failed = true;
        break;
      }
      if (!*more) std::abort();  // fewer rows than column-wise reading gave
      for (std::size_t f : chosen) {
        if (!same(rows->row()[f], batches->batch(f)[r])) std::abort();
      }
    }
    read += *batch;
  }
  if (read >= kMaxRows) return 0;
  if (!batches_failed) {
    // Every row read column-wise: row by row too, ending at the same row.
    if (rows_failed) std::abort();
    auto more = rows->next();
    if (!more || *more) std::abort();
    return 0;
  }
  // Column-wise reading failed: row by row must fail too before the end.
  for (std::size_t k = 0; k < kMaxRows && !rows_failed; ++k) {
    auto more = rows->next();
    if (!more) return 0;
    if (!*more) std::abort();
  }
  return 0;
}
