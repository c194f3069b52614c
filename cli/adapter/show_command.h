// The `show` command.
#pragma once

#include <cstdint>

#include "cli/cli/args.h"

namespace tovu::cli {

// Exit status 0 or 2 (error).
std::uint8_t run_show(const ShowArgs& args);

}  // namespace tovu::cli
