// The shipped entry: the installed binary knows its own path, so it refuses and leaves the
// network and the file alone.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "cli/update/self_update.h"
#include "lib/test_support/tovu_binary.h"

namespace tovu::update {
namespace {

std::string run_tovu(const std::string& arguments, int* status) {
  std::string output;
  const std::string command = test_support::tovu_binary() + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  *status = pclose(pipe);
  return output;
}

TEST(UpdateCommand, ManagedInstallationRefuses) {
  test_support::tovu_binary();  // fails the test with a clear message when tovu is not built
  if (managing_package_manager().empty()) {
    GTEST_SKIP() << "this build is distributed by the release page and updates itself";
  }
  const std::string expected =
      "error: tovu was installed by pip/uv (PyPI), which manages its updates -- instead of "
      "`tovu update`, run `uv tool upgrade tovu-cli` or `pip install --upgrade tovu-cli`, or "
      "bump the version pinned in your project's dependencies\n";
  for (const char* args : {"update", "update --nightly", "update v0.1.1"}) {
    int status = 0;
    EXPECT_EQ(run_tovu(args, &status), expected) << args;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
  }
  EXPECT_EQ(managed_installation_message() + "\n", expected.substr(7));
}

}  // namespace
}  // namespace tovu::update
