// Lossy decoding always yields valid UTF-8 and leaves valid input alone; quoting and trimming
// accept any bytes; base64 reads back what it wrote, and text it reads writes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string decoded = tovu::text::lossy_utf8(input);
  if (!tovu::text::is_valid_utf8(decoded)) std::abort();
  if (tovu::text::is_valid_utf8(input) && decoded != input) std::abort();
  std::string quoted = tovu::text::quoted(input);
  if (!tovu::text::is_valid_utf8(quoted) || quoted.size() < 2) std::abort();
  std::string escaped = tovu::text::quoted_escaping_marks(input);
  if (!tovu::text::is_valid_utf8(escaped) || escaped.size() < quoted.size()) std::abort();
  std::string_view trimmed = tovu::text::trim_unicode_whitespace(decoded);
  if (trimmed.size() > decoded.size()) std::abort();
  if (tovu::text::from_base64(tovu::text::base64(input)) != input) std::abort();
  if (auto bytes = tovu::text::from_base64(input); bytes && tovu::text::base64(*bytes) != input) {
    std::abort();
  }
  return 0;
}
