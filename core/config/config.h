// The project's settings from the layered tovu.yml files: every file from the enclosing git
// checkout's root down to the project directory, inner files overriding outer ones key by key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "core/config/config_error.h"
#include "core/config/log_level.h"
#include "core/rules/rule_id.h"

namespace tovu::config {

enum class Preset : std::uint8_t { Default = 0, Strict = 1, Lenient = 2 };

constexpr std::string_view preset_text(Preset preset) {
  switch (preset) {
    case Preset::Default: return "default";
    case Preset::Strict: return "strict";
    case Preset::Lenient: return "lenient";
  }
  return "default";
}

constexpr std::optional<Preset> preset_from_text(std::string_view text) {
  if (text == "default") return Preset::Default;
  if (text == "strict") return Preset::Strict;
  if (text == "lenient") return Preset::Lenient;
  return std::nullopt;
}

// The Severity a preset gives a Rule that no file names.
rules::Severity preset_severity(Preset preset, rules::RuleId rule);

// What one file sets; nothing is set for a missing file.
struct ConfigLayer {
  std::optional<std::string> defer_target;
  std::optional<std::string> defer_state;
  std::optional<std::string> against;
  std::optional<std::string> dbt_command;  // already resolved against the file's directory
  std::optional<std::string> dbt_args;
  std::optional<std::string> tool;
  std::optional<std::string> recommended_subcommand;
  std::optional<std::uint32_t> log_retention_days;
  std::optional<std::uint32_t> show_default_limit;
  std::map<rules::RuleId, rules::Severity> rules;
  std::optional<LogLevel> log_level;
  std::optional<Preset> preset;
};

struct Config {
  std::optional<std::string> defer_target;
  std::optional<std::string> defer_state;
  std::optional<std::string> against;
  std::optional<std::string> dbt_command;
  std::optional<std::string> dbt_args;
  std::optional<std::string> tool;
  std::optional<std::string> recommended_subcommand;
  std::optional<std::uint32_t> log_retention_days;
  std::optional<std::uint32_t> show_default_limit;
  std::map<rules::RuleId, rules::Severity> rules;  // explicit Severities
  LogLevel log_level = LogLevel::Mirror;
  Preset preset = Preset::Default;

  // Reads every tovu.yml from the nearest enclosing directory holding a `.git` entry down to
  // `project_dir` (only the project's own file when there is none), walking the directory's
  // resolved path (symbolic links followed); the first error ends the load. Reads the environment variables HOME and USERPROFILE for `dbt-command`.
  static tl::expected<Config, ConfigError> load_for_project(
      const std::filesystem::path& project_dir);

  // The explicit Severity of the Rule if a file names it, else the preset's.
  rules::Severity severity_for(rules::RuleId rule) const;

  // Lays `layer` over the values so far: what it sets replaces, what it leaves out stays.
  void merge(const ConfigLayer& layer);
};

// One tovu.yml; a file whose metadata cannot be read counts as missing (an empty layer).
tl::expected<ConfigLayer, ConfigError> load_config_file(const std::filesystem::path& path);

// The path made absolute against the current directory without touching the file system:
// "." components dropped, ".." kept, symbolic links not resolved. An empty path, or one that
// cannot be made absolute, is returned as given.
std::filesystem::path lexically_absolute(const std::filesystem::path& path);

}  // namespace tovu::config
