#include "cli/adapter/show_command.h"

#include <cstdio>

namespace tovu::cli {

std::uint8_t run_show(const ShowArgs& args) {
  std::fputs("error: not implemented yet\n", stderr);
  return 2;
}

}  // namespace tovu::cli
