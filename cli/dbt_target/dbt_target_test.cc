/*
 * Tests for the dbt argument helpers: resolve_dbt_args prefers --dbt-arg values over the split
 * --dbt-args text, resolve_dbt_invocation lays the command line over the configuration, and one
 * table drives resolve_target_dir and strip_target_path_args together, checking that stripping
 * always leaves the default target directory.
 */
#include "cli/dbt_target/dbt_target.h"

#include <gtest/gtest.h>

namespace tovu::cli {
namespace {

using Args = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(DbtArgs, CommandLineForms) {
  // --dbt-arg values pass through as given; with neither input the result is an empty list, not an
  // error.
  EXPECT_EQ(resolve_dbt_args({"--target", "ci"}, std::nullopt).value(), (Args{"--target", "ci"}));
  EXPECT_EQ(resolve_dbt_args({}, std::nullopt).value(), Args{});
  // Single and double quotes group words and are removed, so "{a: 1}" and "c i" each stay one
  // word; whitespace-only text gives no words.
  EXPECT_EQ(resolve_dbt_args({}, std::string("--vars '{a: 1}' --target \"c i\"")).value(),
            (Args{"--vars", "{a: 1}", "--target", "c i"}));
  EXPECT_EQ(resolve_dbt_args({}, std::string("  ")).value(), Args{});

  auto bad = resolve_dbt_args({}, std::string("--vars \"{a: 1}"));
  ASSERT_FALSE(bad.has_value());
  // The message repeats the text with its inner quote escaped, then gives the parse reason.
  EXPECT_EQ(bad.error(), "could not parse --dbt-args \"--vars \\\"{a: 1}\": missing closing quote");
}

TEST(DbtInvocation, CommandLineWinsOverTheConfiguration) {
  // An empty configuration gives the fallback command "dbt" and no arguments.
  config::Config none;
  auto plain = resolve_dbt_invocation(std::nullopt, {}, none);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->command, "dbt");
  EXPECT_TRUE(plain->args.empty());

  config::Config configured;
  configured.dbt_command = "/repo/venv/bin/dbt";
  configured.dbt_args = "--target prod --profiles-dir 'my profiles'";

  auto from_config = resolve_dbt_invocation(std::nullopt, {}, configured);
  ASSERT_TRUE(from_config.has_value());
  EXPECT_EQ(from_config->command, "/repo/venv/bin/dbt");
  EXPECT_EQ(from_config->args, (Args{"--target", "prod", "--profiles-dir", "my profiles"}));

  // Command-line arguments replace the configured ones; an empty --dbt-command is kept as is.
  auto overridden = resolve_dbt_invocation(std::string(""), {"--target", "ci"}, configured);
  ASSERT_TRUE(overridden.has_value());
  EXPECT_EQ(overridden->command, "");
  EXPECT_EQ(overridden->args, (Args{"--target", "ci"}));

  // A blank --dbt-args gives no words, so the configured arguments are used.
  auto blank = resolve_dbt_invocation(std::nullopt, resolve_dbt_args({}, std::string(" ")).value(),
                                      configured);
  EXPECT_EQ(blank->args, (Args{"--target", "prod", "--profiles-dir", "my profiles"}));

  // An unterminated single quote in the configured text fails, with a message naming tovu.yml
  // instead of --dbt-args.
  configured.dbt_args = "--vars '{a: 1}";
  auto bad = resolve_dbt_invocation(std::nullopt, {}, configured);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "tovu.yml dbt-args \"--vars '{a: 1}\": missing closing quote");
  // Only possible when the command line gave no arguments.
  EXPECT_TRUE(resolve_dbt_invocation(std::nullopt, {"--x"}, configured).has_value());
}

TEST(DbtTarget, TargetDirectoryAndStripping) {
  // Each case holds the dbt arguments, the directory resolved under "proj", and what remains after
  // stripping.
  const struct {
    Args args;
    fs::path target;
    Args stripped;
  } cases[] = {
      {{}, "proj/target", {}},
      {{"--target-path", "build/a", "--target-path=build/b"}, "proj/build/b", {}},
      {{"--target-path=build/b", "--target-path", "build/a"}, "proj/build/a", {}},
      {{"--target-path", "--full-refresh"}, "proj/--full-refresh", {}},
      {{"--select", "m", "--target-path"}, "proj/target", {"--select", "m"}},
      {{"--target-path=x", "--target-path"}, "proj/x", {}},
      {{"--target-path="}, "proj/", {}},
      {{"--target-path=/abs/out"}, "/abs/out", {}},
      {{"--target-paths", "x"}, "proj/target", {"--target-paths", "x"}},
      {{"--TARGET-PATH=x"}, "proj/target", {"--TARGET-PATH=x"}},
      {{"--select", "m", "--target-path", "x", "--target-path=y", "--vars", "z"},
       "proj/y",
       {"--select", "m", "--vars", "z"}},
  };
  // A bare "--target-path" takes the next word as its value even when that word looks like an
  // option, and a trailing one with no value is dropped without changing the directory; matching
  // is exact and case-sensitive, so "--target-paths" and "--TARGET-PATH=x" stay; an absolute value
  // replaces the project directory in the join.
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(dbt_target::resolve_target_dir("proj", c.args), c.target) << shown;
    const Args stripped = strip_target_path_args(c.args);
    EXPECT_EQ(stripped, c.stripped) << shown;
    EXPECT_EQ(dbt_target::resolve_target_dir("proj", stripped), fs::path("proj/target")) << shown;
  }
}

}  // namespace
}  // namespace tovu::cli
