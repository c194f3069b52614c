/*
 * Holds the setup steps shared by commands that run dbt. set_up_dbt_command cleans up abandoned
 * macro files, loads the configuration, checks the tool and resolves the dbt arguments and
 * invocation, and returns the first failing step's message. remove_abandoned_macros reports each
 * removed file on standard error. require_dbt_tool ends the program through text::unreachable for
 * any tool but dbt. fail_command prints an error line and gives exit status 2.
 */
#include "cli/adapter/command_setup.h"

#include <iostream>
#include <utility>

#include "core/adapters/adapter.h"
#include "core/adapters/dbt/runner/query_executor.h"
#include "lib/text/fatal.h"
#include "lib/text/text.h"

namespace tovu::cli {

tl::expected<DbtCommandSetup, std::string> set_up_dbt_command(
    const std::filesystem::path& project_dir, const std::vector<std::string>& dbt_arg,
    const std::optional<std::string>& dbt_args, const std::optional<std::string>& dbt_command) {
  // Cleanup comes first, so it happens even when the configuration then fails to load.
  remove_abandoned_macros(project_dir);
  auto config = config::Config::load_for_project(project_dir);
  if (!config) return tl::unexpected(config.error().message());

  auto tool = adapters::resolve_tool_name(project_dir, config->tool);
  if (!tool) return tl::unexpected(tool.error().message());
  require_dbt_tool(*tool);

  // Here the tool is checked before the dbt arguments, so a tool failure is reported even when the
  // arguments are also bad.
  auto extra_args = resolve_dbt_args(dbt_arg, dbt_args);
  if (!extra_args) return tl::unexpected(std::move(extra_args.error()));
  auto invocation = resolve_dbt_invocation(dbt_command, std::move(*extra_args), *config);
  if (!invocation) return tl::unexpected(std::move(invocation.error()));
  return DbtCommandSetup{std::move(*config), std::move(*invocation)};
}

void remove_abandoned_macros(const std::filesystem::path& project_dir) {
  for (const std::filesystem::path& file :
       adapters::dbt::remove_abandoned_macro_files(project_dir)) {
    std::cerr << "warning: removed " << text::display_path(file)
              << ", a temporary macro file left by a tovu run that has ended\n";
  }
}

void require_dbt_tool(std::string_view tool) {
  if (tool != "dbt") {
    text::unreachable("resolve_tool_name only ever returns a registered adapter's own name; " +
                      text::quoted(tool) + " isn't one this module knows how to construct");
  }
}

std::uint8_t fail_command(const std::string& message) {
  // The flush makes the message appear before the caller exits with the returned status.
  std::cerr << "error: " << message << '\n' << std::flush;
  return 2;
}

}  // namespace tovu::cli
