// The parsed command line: one record per subcommand. The program entry owns the `Cli`;
// handlers borrow their record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config/log_level.h"

namespace tovu::cli {

// `--format` of check/diff.
enum class OutputFormat : std::uint8_t { Text = 0, Json = 1 };

// `--output` of show.
enum class ShowOutputFormat : std::uint8_t { Text = 0, Json = 1 };

constexpr std::string_view output_format_text(OutputFormat format) {
  return format == OutputFormat::Json ? "json" : "text";
}
constexpr std::string_view show_output_format_text(ShowOutputFormat format) {
  return format == ShowOutputFormat::Json ? "json" : "text";
}

// The record of both `check` and `diff`.
struct CheckArgs {
  std::optional<std::filesystem::path> state;
  std::filesystem::path project_dir = ".";
  // Absent when not given on the command line, so tovu.yml's `against` can win over "master".
  std::optional<std::string> against;
  OutputFormat format = OutputFormat::Text;
  bool no_color = false;
  std::vector<std::string> dbt_arg;
  std::optional<std::string> dbt_args;
  std::optional<std::string> dbt_command;
  bool check_relations = false;
  std::optional<std::string> defer_target;
  std::optional<std::filesystem::path> defer_state;
  std::optional<config::LogLevel> log_level;
  std::optional<std::uint32_t> purge_logs;
  bool allow_stale_manifest = false;
};

struct LineageArgs {
  std::optional<std::string> target;
  std::filesystem::path project_dir = ".";
  std::optional<std::filesystem::path> html;
  bool text = false;
  bool compile = false;
  std::optional<std::string> package;
  std::optional<config::LogLevel> log_level;
  std::optional<std::uint32_t> purge_logs;
  std::vector<std::string> dbt_arg;
  std::optional<std::string> dbt_args;
  std::optional<std::string> dbt_command;
};

struct ShowArgs {
  std::string target;
  std::filesystem::path project_dir = ".";
  std::optional<std::uint32_t> limit;
  ShowOutputFormat output = ShowOutputFormat::Text;
  std::optional<std::string> package;
  std::vector<std::string> dbt_arg;
  std::optional<std::string> dbt_args;
  std::optional<std::string> dbt_command;
};

struct UpdateArgs {
  std::optional<std::string> version;
  bool nightly = false;
};

// The variants of `CliCommand`, in the order check, diff, lineage, show, update. `check` and
// `diff` share one record, so each variant wraps its record to keep them apart.
struct CheckCommand {
  CheckArgs args;
};
struct DiffCommand {
  CheckArgs args;
};
struct LineageCommand {
  LineageArgs args;
};
struct ShowCommand {
  ShowArgs args;
};
struct UpdateCommand {
  UpdateArgs args;
};

using CliCommand =
    std::variant<CheckCommand, DiffCommand, LineageCommand, ShowCommand, UpdateCommand>;

struct Cli {
  CliCommand command;
};

}  // namespace tovu::cli
