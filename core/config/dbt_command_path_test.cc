/*
 * Checks resolve_dbt_command_path against a project under a temporary directory. It covers which
 * settings stay unchanged, how relative first words are joined onto the tovu.yml's directory, how
 * "~/" uses HOME and then USERPROFILE, and how a resolved path with a blank comes back
 * shell-quoted.
 */
#include "core/config/dbt_command_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "lib/test_support/env_override.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::config {
namespace {

namespace fs = std::filesystem;

using test_support::EnvOverride;
using test_support::TempDir;

TEST(DbtCommandPath, ResolvesTheFirstWordAgainstTheFilesDirectory) {
  TempDir tmp;
  const fs::path proj = tmp.path() / "proj";
  fs::create_directories(proj / "bin");
  // The file with a blank in its name is what lets "bin/my dbt" match the whole-text check;
  // without it the text would split into two words.
  std::ofstream(proj / "bin" / "my dbt") << "#!/bin/sh\n";
  const fs::path file = proj / "tovu.yml";
  const std::string p = proj.string();

  EnvOverride home("HOME", "/home/u");
  const std::pair<std::string, std::string> cases[] = {
      {"dbt", "dbt"},
      {"uv run dbt", "uv run dbt"},
      {"/opt/dbt/bin/dbt --x", "/opt/dbt/bin/dbt --x"},
      {"'unclosed", "'unclosed"},
      {"", ""},
      {"   ", "   "},
      {"./venv/bin/dbt --no-partial-parse", p + "/venv/bin/dbt --no-partial-parse"},
      {"../tools/dbt", p + "/../tools/dbt"},
      {"venv/./bin//dbt", p + "/venv/bin/dbt"},
      {"~/bin/dbt-wrapper", "/home/u/bin/dbt-wrapper"},
      {"~alice/dbt", "~alice/dbt"},
      {"~", "~"},
      // An existing file is taken whole, blanks and all, without quoting.
      {"bin/my dbt", p + "/bin/my dbt"},
  };
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(resolve_dbt_command_path(command, file), expected) << command;
  }

  // HOME is now unset, so the later cases exercise the USERPROFILE fallback and, with neither set,
  // the unchanged result.
  EnvOverride no_home("HOME", std::nullopt);
  {
    EnvOverride no_profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(resolve_dbt_command_path("~/bin/dbt-wrapper", file), "~/bin/dbt-wrapper");
  }
  EnvOverride profile("USERPROFILE", "/users/w");
  EXPECT_EQ(resolve_dbt_command_path("~/bin/dbt x", file), "/users/w/bin/dbt x");
}

TEST(DbtCommandPath, ADirectoryWithABlankIsQuotedAsOneWord) {
  TempDir tmp;
  const fs::path proj = tmp.path() / "my proj";
  fs::create_directories(proj);
  // No file exists here, so the text is split, and the first word gets quotes because the
  // directory name holds a blank.
  EXPECT_EQ(resolve_dbt_command_path("bin/dbt --debug", proj / "tovu.yml"),
            "'" + proj.string() + "/bin/dbt' --debug");
}

}  // namespace
}  // namespace tovu::config
