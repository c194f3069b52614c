#include "cli/adapter/lineage_command.h"

#include <cstdio>

namespace tovu::cli {

std::uint8_t run_lineage(const LineageArgs& args) {
  std::fputs("error: not implemented yet\n", stderr);
  return 2;
}

}  // namespace tovu::cli
