#include "cli/adapter/show_command.h"

#include <iostream>
#include <string>

#include "cli/dbt_target/dbt_target.h"
#include "cli/show/show_result.h"
#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/adapter.h"
#include "core/config/config.h"
#include "lib/text/fatal.h"
#include "lib/text/text.h"

namespace tovu::cli {
namespace {

// Without a limit from the option or tovu.yml a preview would scan the whole relation.
constexpr std::uint32_t kDefaultShowLimit = 50;

std::uint8_t fail(const std::string& message) {
  std::cerr << "error: " << message << '\n' << std::flush;
  return 2;
}

}  // namespace

std::uint8_t run_show(const ShowArgs& args) {
  auto config = config::Config::load_for_project(args.project_dir);
  if (!config) return fail(config.error().message());

  auto tool = adapters::resolve_tool_name(args.project_dir, config->tool);
  if (!tool) return fail(tool.error().message());
  if (*tool != "dbt") {
    text::unreachable(
        "resolve_tool_name only ever returns a registered adapter's own name; " +
        text::quoted(*tool) + " isn't one this module knows how to construct");
  }

  auto dbt_args = resolve_dbt_args(args.dbt_arg, args.dbt_args);
  if (!dbt_args) return fail(dbt_args.error());
  auto invocation = resolve_dbt_invocation(args.dbt_command, std::move(*dbt_args), *config);
  if (!invocation) return fail(invocation.error());

  std::uint32_t limit = args.limit.value_or(config->show_default_limit.value_or(kDefaultShowLimit));
  if (limit == 0) limit = 1;  // the smallest preview is one row

  const std::string selector =
      args.package ? "package:" + *args.package + "," + args.target : args.target;
  const bool json = args.output == ShowOutputFormat::Json;

  const adapters::dbt::DbtAdapter adapter;
  auto output = adapter.show(args.project_dir, invocation->command, selector, limit, json,
                             invocation->args);
  if (!output) return fail(output.error().message());

  if (!json) {
    std::cout << output->stdout_text << std::flush;
    return 0;
  }
  auto result = show::normalize_show_output(output->stdout_text);
  if (!result) {
    return fail("dbt show ran successfully but its output couldn't be parsed as the expected "
                "JSON shape: " +
                result.error() + "\n\nraw dbt output:\n" + output->stdout_text);
  }
  std::cout << result->to_json() << '\n' << std::flush;
  return 0;
}

}  // namespace tovu::cli
