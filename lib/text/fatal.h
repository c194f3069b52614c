// Ends the program for an internal impossibility: a state no input can reach. There is no
// recovery and no cleanup beyond flushing standard output.
#pragma once

#include <string_view>

namespace tovu::text {

// Prints `message` and a line feed on standard error and exits with status 101.
[[noreturn]] void fatal(std::string_view message);

// fatal("internal error: entered unreachable code: " + reason).
[[noreturn]] void unreachable(std::string_view reason);

}  // namespace tovu::text
