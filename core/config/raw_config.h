// The records that mirror tovu.yml as written, before any value is checked or resolved.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tovu::config {

struct RawDeferConfig {
  std::optional<std::string> target;
  std::optional<std::string> state;
};

struct RawLogConfig {
  std::optional<std::string> level;
  std::optional<std::uint32_t> retention_days;
};

struct RawRecommendedCommandConfig {
  std::optional<std::string> subcommand;
};

struct RawShowConfig {
  std::optional<std::uint32_t> default_limit;
};

struct RawConfig {
  std::optional<std::string> preset;
  std::map<std::string, std::string> rules;  // a Rule named twice keeps the later value
  std::optional<RawDeferConfig> defer;
  std::optional<std::string> against;
  std::optional<RawLogConfig> log;
  std::optional<std::string> dbt_command;
  std::optional<std::string> dbt_args;
  std::optional<std::string> tool;
  std::optional<RawRecommendedCommandConfig> recommended_command;
  std::optional<RawShowConfig> show;
};

// Reads one YAML document (valid UTF-8 text) into the records. The error is the YAML reader's
// message: the problem, where it has one the dotted path of the value and its line and column.
tl::expected<RawConfig, std::string> parse_raw_config(std::string_view text);

}  // namespace tovu::config
