/*
 * Tests the step order of set_up_dbt_command and the death path of require_dbt_tool. The first
 * test rewrites one temporary project so each step fails in turn, while an unclosed dbt-args
 * string stays in play. The later steps would fail as well, which shows that the earliest failure
 * wins. It then checks the configured command and arguments, and that command-line values replace
 * them.
 */
#include "cli/adapter/command_setup.h"

#include <gtest/gtest.h>

#include "core/adapters/adapter.h"
#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::cli {
namespace {

using test_support::write_file;

// Each step's own message, and the first failing step wins: configuration, then tool, then the
// dbt arguments.
TEST(CommandSetup, FirstFailingStepGivesTheMessage) {
  const test_support::TempDir tmp("tovu-setup-");
  const std::filesystem::path dir = tmp.path();
  // The unclosed quote makes resolve_dbt_args fail, so any step reached after configuration and
  // tool would fail on it.
  const std::optional<std::string> unclosed = "'--target";

  // An unknown preset makes configuration loading the first failure.
  write_file(dir / "tovu.yml", "preset: nope\n");
  auto config_error = set_up_dbt_command(dir, {}, unclosed, std::nullopt);
  ASSERT_FALSE(config_error.has_value());
  EXPECT_EQ(config_error.error(), config::Config::load_for_project(dir).error().message());

  // The configuration is valid now, but with no dbt_project.yml the tool can't be resolved.
  write_file(dir / "tovu.yml", "against: main\n");
  auto tool_error = set_up_dbt_command(dir, {}, unclosed, std::nullopt);
  ASSERT_FALSE(tool_error.has_value());
  EXPECT_EQ(tool_error.error(), adapters::resolve_tool_name(dir, std::nullopt).error().message());

  // With a dbt project present, the arguments step is the first one left to fail.
  write_file(dir / "dbt_project.yml", "name: p\n");
  auto args_error = set_up_dbt_command(dir, {}, unclosed, std::nullopt);
  ASSERT_FALSE(args_error.has_value());
  EXPECT_EQ(args_error.error(), resolve_dbt_args({}, unclosed).error());

  write_file(dir / "tovu.yml", "dbt-command: uv run dbt\ndbt-args: --target ci\n");
  auto setup = set_up_dbt_command(dir, {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(setup.has_value()) << setup.error();
  EXPECT_EQ(setup->invocation.command, "uv run dbt");
  EXPECT_EQ(setup->invocation.args, (std::vector<std::string>{"--target", "ci"}));
  // The command-line --x replaces the configured dbt-args entirely rather than adding to them.
  auto overridden = set_up_dbt_command(dir, {"--x"}, std::nullopt, std::string("dbt"));
  ASSERT_TRUE(overridden.has_value()) << overridden.error();
  EXPECT_EQ(overridden->invocation.command, "dbt");
  EXPECT_EQ(overridden->invocation.args, (std::vector<std::string>{"--x"}));
}

TEST(CommandSetupDeathTest, AToolOtherThanDbtIsUnreachable) {
  require_dbt_tool("dbt");
  // The message must exit with status 101 and show the embedded quote backslash-escaped by
  // text::quoted.
  EXPECT_EXIT(require_dbt_tool("sql\"mesh"), testing::ExitedWithCode(101),
              "^internal error: entered unreachable code: resolve_tool_name only ever returns a "
              "registered adapter's own name; \"sql\\\\\"mesh\" isn't one this module knows how "
              "to construct\n$");
}

}  // namespace
}  // namespace tovu::cli
