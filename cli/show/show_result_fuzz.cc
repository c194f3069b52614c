// Arbitrary dbt output through the normaliser: it must end with a result or an error message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/show/show_result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = tovu::show::normalize_show_output(text);
  if (result) (void)result->to_json();
  return 0;
}
