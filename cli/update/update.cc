#include "cli/update/update.h"

#include <cstdio>

namespace tovu::cli {

std::uint8_t run_update(const UpdateArgs& args) {
  std::fputs("error: not implemented yet\n", stderr);
  return 2;
}

}  // namespace tovu::cli
