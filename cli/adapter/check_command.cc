#include "cli/adapter/check_command.h"

#include <cstdio>

namespace tovu::cli {

std::uint8_t run_check(const CheckArgs& args) {
  std::fputs("error: not implemented yet\n", stderr);
  return 2;
}

std::uint8_t run_diff(const CheckArgs& args) {
  std::fputs("error: not implemented yet\n", stderr);
  return 2;
}

}  // namespace tovu::cli
