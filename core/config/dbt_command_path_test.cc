#include "core/config/dbt_command_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tovu::config {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tovu-dbtcmd-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets or clears an environment variable for the length of a scope.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvOverride() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DbtCommandPath, ResolvesTheFirstWordAgainstTheFilesDirectory) {
  TempDir tmp;
  const fs::path proj = tmp.path() / "proj";
  fs::create_directories(proj / "bin");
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
  EXPECT_EQ(resolve_dbt_command_path("bin/dbt --debug", proj / "tovu.yml"),
            "'" + proj.string() + "/bin/dbt' --debug");
}

}  // namespace
}  // namespace tovu::config
