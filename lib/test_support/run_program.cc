/*
 * Runs a command with both outputs captured, turning a failed start into a test failure. Also
 * strips tovu's progress lines from standard error.
 */
#include "lib/test_support/run_program.h"

#include <gtest/gtest.h>

#include <utility>

namespace tovu::test_support {

Outcome run_program(const process::Command& command) {
  auto result = process::run_captured(command);
  EXPECT_TRUE(result.has_value()) << "could not start " << command.program;
  if (!result) return {};
  // An absent exit code, as after a signal, becomes -1.
  return {result->status.code.value_or(-1), std::move(result->out), std::move(result->err)};
}

std::string without_progress(std::string_view err) {
  std::string kept;
  while (!err.empty()) {
    const std::size_t end = err.find('\n');
    const std::string_view line =
        err.substr(0, end == std::string_view::npos ? err.size() : end + 1);
    // Lines keep their line feeds, so kept lines join unchanged: "tovu: x\nboom\n" gives "boom\n".
    if (line.substr(0, 6) != "tovu: ") kept += line;
    err.remove_prefix(line.size());
  }
  return kept;
}

}  // namespace tovu::test_support
