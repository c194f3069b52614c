// Splitting arbitrary text never crashes, and quoting the words it gives splits back to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/shell/shell_words.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto words = tovu::shell::split(input);
  if (!words) return 0;
  auto again = tovu::shell::split(tovu::shell::join(*words));
  if (!again || *again != *words) std::abort();
  return 0;
}
