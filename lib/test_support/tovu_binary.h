// The built tovu binary that end-to-end tests run: finding it, and running it as a user would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/process/process.h"
#include "lib/test_support/run_program.h"

namespace tovu::test_support {

// $TOVU_BIN when set (ctest sets it), else cli/main/tovu in the build tree these tests were built
// in, so that a test binary started by hand finds it too. When that path is not an executable
// file, throws std::runtime_error saying which path was tried and how to provide one: Google Test
// reports it as the failure of the test that needed the binary, and the other tests still run.
std::string tovu_binary();

// How a test runs tovu, beyond its arguments. Every field has a default (designated
// initializers name only the ones a run changes).
struct TovuRun {
  std::filesystem::path cwd = {};  // empty: the test's own
  // Variables the run goes without. NO_COLOR and GITHUB_ACTIONS always go: each changes the
  // output on its own, and a test must not depend on the shell or CI service that runs it.
  std::vector<std::string> unset = {};
  std::vector<std::string> set = {};  // "NAME=value", after `unset`
  // A program that starts tovu, given its path and arguments after its own ("timeout", "20";
  // "sh", "-c", "\"$@\" 2>&-", "sh"); it runs in the environment above.
  std::vector<std::string> launcher = {};
};

// The command that runs tovu with `args` as `run` says, through env(1).
process::Command tovu_command(const std::vector<std::string>& args, const TovuRun& run = {});

// run_program(tovu_command(args, run)).
Outcome run_tovu(const std::vector<std::string>& args, const TovuRun& run = {});

}  // namespace tovu::test_support
