/*
 * Decides which dbt command and arguments to run and where its target directory is. Repeated
 * pass-through values take precedence over the single --dbt-args string, which is split by shell
 * word rules. The command comes from the flag, then the config, then "dbt", and config arguments
 * apply only when none were given. Target-path options can be removed from an argument list or
 * read to locate the directory.
 */
#include "cli/dbt_target/dbt_target.h"

#include <string_view>

#include "lib/shell/shell_words.h"
#include "lib/text/text.h"

namespace tovu::cli {
namespace {

constexpr std::string_view kTargetPath = "--target-path";
constexpr std::string_view kTargetPathEq = "--target-path=";

}  // namespace

tl::expected<std::vector<std::string>, std::string> resolve_dbt_args(
    const std::vector<std::string>& dbt_arg, const std::optional<std::string>& dbt_args) {
  // A non-empty repeated list wins, and the string form is then ignored.
  if (!dbt_arg.empty()) return dbt_arg;
  if (!dbt_args) return std::vector<std::string>();
  auto words = shell::split(*dbt_args);
  if (!words) {
    return tl::unexpected("could not parse --dbt-args " + text::quoted(*dbt_args) + ": " +
                          words.error().message);
  }
  return std::move(*words);
}

tl::expected<DbtInvocation, std::string> resolve_dbt_invocation(
    const std::optional<std::string>& dbt_command, std::vector<std::string> args,
    const config::Config& config) {
  DbtInvocation invocation;
  invocation.command = dbt_command.value_or(config.dbt_command.value_or("dbt"));
  if (!args.empty()) {
    invocation.args = std::move(args);
  } else if (config.dbt_args) {
    auto words = shell::split(*config.dbt_args);
    if (!words) {
      return tl::unexpected("tovu.yml dbt-args " + text::quoted(*config.dbt_args) + ": " +
                            words.error().message);
    }
    invocation.args = std::move(*words);
  }
  return invocation;
}

std::vector<std::string> strip_target_path_args(const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  kept.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].starts_with(kTargetPathEq)) continue;
    if (args[i] == kTargetPath) {
      // A trailing "--target-path" with nothing after it simply ends the loop.
      ++i;  // its value goes with it, whatever it is
      continue;
    }
    kept.push_back(args[i]);
  }
  return kept;
}

namespace dbt_target {

std::filesystem::path resolve_target_dir(const std::filesystem::path& project_dir,
                                         const std::vector<std::string>& args) {
  std::optional<std::string> value;
  // Both forms are scanned to the end, so the last occurrence wins.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].starts_with(kTargetPathEq)) {
      value = args[i].substr(kTargetPathEq.size());
    } else if (args[i] == kTargetPath && i + 1 < args.size()) {
      value = args[++i];
    }
  }
  // Without the option the directory is "target" under the project; an absolute value replaces the
  // project directory, as std::filesystem's operator/ does.
  return project_dir / value.value_or("target");
}

}  // namespace dbt_target
}  // namespace tovu::cli
