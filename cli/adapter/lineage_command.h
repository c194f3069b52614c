// The `lineage` command.
#pragma once

#include <cstdint>

#include "cli/cli/args.h"

namespace tovu::cli {

// Exit status 0 or 2 (error).
std::uint8_t run_lineage(const LineageArgs& args);

}  // namespace tovu::cli
