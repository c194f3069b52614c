#include "lib/test_support/numbered.h"

namespace tovu::test_support {

std::string numbered(std::string_view prefix, int n) {
  // Appending, rather than "text" + std::string, keeps GCC 12's -Wrestrict false alarm away.
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

}  // namespace tovu::test_support
