// The shipped entry: the installed binary knows its own path, so it refuses and leaves the
// network and the file alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/update/self_update.h"
#include "lib/test_support/tovu_binary.h"

namespace tovu::update {
namespace {

TEST(UpdateCommand, ManagedInstallationRefuses) {
  test_support::tovu_binary();  // fails the test with a clear message when tovu is not built
  if (managing_package_manager().empty()) {
    GTEST_SKIP() << "this build is distributed by the release page and updates itself";
  }
  const std::string expected =
      "error: tovu was installed by pip/uv (PyPI), which manages its updates -- instead of "
      "`tovu update`, run `uv tool upgrade tovu-cli` or `pip install --upgrade tovu-cli`, or "
      "bump the version pinned in your project's dependencies\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"update"}, {"update", "--nightly"}, {"update", "v0.1.1"}}) {
    const test_support::Outcome r = test_support::run_tovu(args);
    EXPECT_EQ(r.out + r.err, expected) << args.back();
    EXPECT_EQ(r.status, 2) << args.back();
  }
  EXPECT_EQ(managed_installation_message() + "\n", expected.substr(7));
}

}  // namespace
}  // namespace tovu::update
