// Feeds arbitrary text to the tovu.yml reader: it must return a value or a message, never
// crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config/raw_config.h"
#include "lib/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tovu::text::is_valid_utf8(text)) return 0;  // the loader refuses such files before parsing
  (void)tovu::config::parse_raw_config(text);
  return 0;
}
