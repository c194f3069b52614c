// Any bytes: the reader ends with entries or an error, never a crash, and an entry's data, when
// it can be read, is exactly as long as its header said.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/tar_gz/tar_gz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader =
      tovu::tar_gz::Reader::open(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reader) return 0;
  for (int i = 0; i < 10000; ++i) {
    auto entry = reader->next();
    if (!entry || !*entry) break;
    if (i % 2 == 0) {
      auto bytes = reader->read_data(1 << 24);
      if (bytes && bytes->size() != (*entry)->size) std::abort();
    }
  }
  return 0;
}
