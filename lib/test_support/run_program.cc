#include "lib/test_support/run_program.h"

#include <gtest/gtest.h>

#include <utility>

namespace tovu::test_support {

Outcome run_program(const process::Command& command) {
  auto result = process::run_captured(command);
  EXPECT_TRUE(result.has_value()) << "could not start " << command.program;
  if (!result) return {};
  return {result->status.code.value_or(-1), std::move(result->out), std::move(result->err)};
}

}  // namespace tovu::test_support
