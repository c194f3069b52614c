// The `update` command: replaces the running binary with a release.
#pragma once

#include <cstdint>

#include "cli/cli/args.h"

namespace tovu::cli {

// Exit status 0 or 2 (error).
std::uint8_t run_update(const UpdateArgs& args);

}  // namespace tovu::cli
