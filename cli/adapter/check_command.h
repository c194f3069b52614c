// The `check` and `diff` commands: one engine, two exit rules.
#pragma once

#include <cstdint>

#include "cli/cli/args.h"

namespace tovu::cli {

// Exit status 0, 1 (a Finding at Severity `error`) or 2 (error).
std::uint8_t run_check(const CheckArgs& args);

// Exit status 0 whatever the findings, or 2 (error).
std::uint8_t run_diff(const CheckArgs& args);

}  // namespace tovu::cli
