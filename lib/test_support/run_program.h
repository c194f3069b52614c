// Running programs, the built tovu binary among them, from end-to-end tests.
#pragma once

#include <string>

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

}  // namespace tovu::test_support
