// Running programs, the built tovu binary among them, from end-to-end tests.
#pragma once

#include <string>
#include <string_view>

#include "lib/process/process.h"

namespace tovu::test_support {

struct Outcome {
  int status = -1;  // the exit code; -1 when the child was ended by a signal
  std::string out;
  std::string err;
};

// Runs the command to completion with an empty standard input and both outputs captured. A
// command that cannot be started fails the current test and gives the default Outcome.
Outcome run_program(const process::Command& command);

// Standard error without the "tovu: " lines that report progress when it is not a terminal: the
// diagnostics a test about something else looks at.
std::string without_progress(std::string_view err);

}  // namespace tovu::test_support
