/*
 * Runs the show command: it sets up the dbt invocation and configuration, resolves the row limit
 * and the selector, and runs dbt show inside a progress step. For text output it relays dbt's
 * standard output unchanged. For JSON output it first normalizes that output into the
 * columns-and-rows shape and then writes it. Every failure ends through fail_command, and success
 * returns 0.
 */
#include "cli/adapter/show_command.h"

#include <string>

#include "cli/adapter/command_setup.h"
#include "cli/dbt_target/dbt_target.h"
#include "cli/show/show_result.h"
#include "core/adapters/dbt/dbt_adapter.h"
#include "core/config/config.h"
#include "lib/output/output.h"
#include "lib/progress/progress.h"

namespace tovu::cli {
namespace {

// Without a limit from the option or tovu.yml a preview would scan the whole relation.
constexpr std::uint32_t kDefaultShowLimit = 50;

}  // namespace

std::uint8_t run_show(const ShowArgs& args) {
  auto setup = set_up_dbt_command(args.project_dir, args.dbt_arg, args.dbt_args, args.dbt_command);
  if (!setup) return fail_command(setup.error());
  const config::Config& config = setup->config;
  const DbtInvocation& invocation = setup->invocation;

  // The command-line limit beats tovu.yml's show default, which beats 50. With no option and
  // default_limit 7 the limit is 7, and with --limit 5 it is 5 whatever the config says.
  std::uint32_t limit = args.limit.value_or(config.show_default_limit.value_or(kDefaultShowLimit));
  if (limit == 0) limit = 1;  // the smallest preview is one row

  // With a package the selector becomes "package:<package>,<target>", so package shop and target
  // orders give "package:shop,orders". Without one the bare target is passed.
  const std::string selector =
      args.package ? "package:" + *args.package + "," + args.target : args.target;
  const bool json = args.output == ShowOutputFormat::Json;

  const adapters::dbt::DbtAdapter adapter;
  progress::Progress progress = progress::Progress::for_standard_error();
  auto preview = progress::run_step(progress, "dbt show of " + selector, [&] {
    return adapter.show(args.project_dir, invocation.command, selector, limit, json,
                        invocation.args);
  });
  if (!preview) return fail_command(preview.error().message());

  if (!json) {
    if (auto written = output::write_stdout(preview->stdout_text); !written) {
      return fail_command(written.error());
    }
    return 0;
  }
  // In JSON mode dbt's output still holds log lines around the JSON. If no value of the expected
  // shape is found, the raw output is appended to the error so the user sees what dbt printed.
  auto result = show::normalize_show_output(preview->stdout_text);
  if (!result) {
    return fail_command(
        "dbt show ran successfully but its output couldn't be parsed as the expected JSON "
        "shape: " +
        result.error() + "\n\nraw dbt output:\n" + preview->stdout_text);
  }
  if (auto written = output::write_stdout(result->to_json() + "\n"); !written) {
    return fail_command(written.error());
  }
  return 0;
}

}  // namespace tovu::cli
