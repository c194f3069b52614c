// The program entry: addon dispatch, then parsing and the subcommand handlers.
#pragma once

#include <cstdint>

namespace tovu::cli {

// Returns the process exit status.
std::uint8_t run_main(int argc, char** argv);

}  // namespace tovu::cli
