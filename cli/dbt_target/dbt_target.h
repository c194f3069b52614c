// Which program a command runs as dbt, which extra arguments every dbt run of the command
// gets, and where those arguments put the compiled manifest. The functions take plain values
// so that each command handler passes its own option fields.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "core/config/config.h"

namespace tovu::cli {

struct DbtInvocation {
  // The dbt program, possibly a wrapper with its own arguments; the runner splits it.
  std::string command;
  // Appended, in order, to every dbt run of the command.
  std::vector<std::string> args;
};

// The `--dbt-arg` values when there are any, else the `--dbt-args` text split into shell
// words, else nothing. The error is a finished message.
tl::expected<std::vector<std::string>, std::string> resolve_dbt_args(
    const std::vector<std::string>& dbt_arg, const std::optional<std::string>& dbt_args);

// Command: `--dbt-command` as given, else the configured one, else "dbt". Arguments: the
// command line's when not empty, else the configured `dbt-args` split into shell words; the two
// are never combined.
tl::expected<DbtInvocation, std::string> resolve_dbt_invocation(
    const std::optional<std::string>& dbt_command, std::vector<std::string> args,
    const config::Config& config);

// The arguments without any `--target-path` option: "--target-path=..." alone, and
// "--target-path" with the argument after it.
std::vector<std::string> strip_target_path_args(const std::vector<std::string>& args);

namespace dbt_target {

// The project directory joined with the value of the last `--target-path` among `args`, else
// with "target". Touches no file.
std::filesystem::path resolve_target_dir(const std::filesystem::path& project_dir,
                                         const std::vector<std::string>& args);

}  // namespace dbt_target
}  // namespace tovu::cli
