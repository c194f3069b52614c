// Finding the built tovu binary that end-to-end tests run.
#pragma once

#include <string>

namespace tovu::test_support {

// $TOVU_BIN when set (ctest sets it), else cli/main/tovu in the build tree these tests were built
// in, so that a test binary started by hand finds it too. When that path is not an executable
// file, throws std::runtime_error saying which path was tried and how to provide one: Google Test
// reports it as the failure of the test that needed the binary, and the other tests still run.
std::string tovu_binary();

}  // namespace tovu::test_support
