// Feeds arbitrary bytes to the Parquet reader: it must fail cleanly, never crash, hang on memory
// or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/parquet/parquet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = tovu::parquet::Reader::from_bytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!reader) return 0;
  std::size_t checksum = 0;
  // Run-length encoding lets a tiny input declare billions of rows; a bounded walk is enough here.
  for (int rows = 0; rows < 100000; ++rows) {
    auto more = reader->next();
    if (!more || !*more) break;
    for (const auto& value : reader->row()) checksum += value.bytes.size() + static_cast<std::size_t>(value.type);
  }
  return checksum == 1 ? 1 : 0;
}
