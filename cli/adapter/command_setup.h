// The first steps that `lineage` and `show` share before they run dbt: the configuration, the
// transformation tool and the dbt invocation, in that order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "cli/dbt_target/dbt_target.h"
#include "core/config/config.h"

namespace tovu::cli {

struct DbtCommandSetup {
  config::Config config;
  DbtInvocation invocation;
};

// Loads the configuration of `project_dir`, resolves its transformation tool, then resolves the
// extra dbt arguments and the dbt invocation from the command-line options. The error is the
// finished message of the first step that fails. A tool other than dbt ends the program: no
// registered adapter resolves to another name.
tl::expected<DbtCommandSetup, std::string> set_up_dbt_command(
    const std::filesystem::path& project_dir, const std::vector<std::string>& dbt_arg,
    const std::optional<std::string>& dbt_args, const std::optional<std::string>& dbt_command);

// Removes the relation-check macro files that tovu runs no longer running left in the project's
// macros folder, with one warning for each.
void remove_abandoned_macros(const std::filesystem::path& project_dir);

// Ends the program unless `tool` (a name `adapters::resolve_tool_name` returned) is "dbt", the
// only adapter there is: no input reaches that.
void require_dbt_tool(std::string_view tool);

// Prints "error: {message}" and a line feed on standard error; returns the exit status 2.
std::uint8_t fail_command(const std::string& message);

}  // namespace tovu::cli
