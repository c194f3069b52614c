/*
 * Runs the lineage command from dbt setup to exit status. It resolves the dbt invocation,
 * optionally compiles, and parses the manifest from the target directory that the invocation
 * resolves to. It then writes the graph as JSON under the project's literal target/tovu, and only
 * after that prints text lineage or writes the HTML page. Because the export comes before that
 * choice, both text and HTML runs leave full_lineage.json behind. A failure at any step returns
 * through fail_command before later steps run. Run-log purging uses the retention from
 * lineage_log_retention and happens only on the success path.
 */
#include "cli/adapter/lineage_command.h"

#include <string>

#include "cli/adapter/command_setup.h"
#include "cli/dbt_target/dbt_target.h"
#include "cli/lineage_html/file_output.h"
#include "cli/lineage_html/graph_data.h"
#include "cli/lineage_html/lineage_text.h"
#include "cli/lineage_html/page.h"
#include "cli/run_log/run_log.h"
#include "core/adapters/adapter.h"
#include "core/adapters/dbt/dbt_adapter.h"
#include "core/config/config.h"
#include "core/model/model.h"
#include "lib/progress/progress.h"
#include "lib/text/text.h"

namespace tovu::cli {

std::optional<std::uint32_t> lineage_log_retention(std::optional<std::uint32_t> purge_logs,
                                                   const std::filesystem::path& project_dir) {
  // The flag wins without reading the configuration: --purge-logs 7 returns 7 even when
  // log.retention_days is set.
  if (purge_logs) return purge_logs;
  auto config = config::Config::load_for_project(project_dir);
  // A configuration that fails to load yields nullopt, which purge_run_logs receives as no
  // retention rather than as an error.
  if (!config) return std::nullopt;
  return config->log_retention_days;
}

std::uint8_t run_lineage(const LineageArgs& args) {
  auto setup = set_up_dbt_command(args.project_dir, args.dbt_arg, args.dbt_args, args.dbt_command);
  // Nothing has run yet, so a setup error leaves no files behind.
  if (!setup) return fail_command(setup.error());
  const DbtInvocation& invocation = setup->invocation;

  const adapters::dbt::DbtAdapter adapter;
  if (args.compile) {
    // The whole invocation, --target-path included: the manifest is read from where it lands.
    progress::Progress progress = progress::Progress::for_standard_error();
    // The compile runs as a progress step on standard error, and its outcome goes through
    // log_dbt_invocation under the name "compile" before it is checked.
    auto compiled = log_dbt_invocation("compile", args.project_dir, args.project_dir,
                                       progress::run_step(progress, "dbt compile", [&] {
                                         return adapter.compile(
                                             args.project_dir, invocation.command, invocation.args);
                                       }));
    if (!compiled) return fail_command(compiled.error().message());
  }

  // The manifest path follows the invocation's arguments, so a target path given to dbt moves
  // where the manifest is read, unlike export_dir below.
  const std::filesystem::path manifest =
      dbt_target::resolve_target_dir(args.project_dir, invocation.args) / "manifest.json";
  auto project = adapter.parse(manifest);
  if (!project)
    return fail_command(text::display_path(manifest) + ": " + project.error().message());

  // The system's own files stay under the literal target/tovu whatever --target-path says.
  const std::filesystem::path export_dir = args.project_dir / "target" / "tovu";
  // make_directories returns an error value that is truthy on failure, and os_error_text formats
  // it for the message.
  if (auto error = lineage_html::make_directories(export_dir)) {
    return fail_command("could not create " + text::display_path(export_dir) + ": " +
                        text::os_error_text(error));
  }
  const std::filesystem::path export_file = export_dir / "full_lineage.json";
  const adapters::DbtVocabulary vocabulary;
  // Built once: the file and the page carry the same graph.
  const lineage_html::GraphData data = lineage_html::build_graph_data(*project, vocabulary);
  if (auto error =
          lineage_html::write_text_file(export_file, lineage_html::graph_data_json(data))) {
    return fail_command("could not write " + text::display_path(export_file) + ": " +
                        text::os_error_text(error));
  }

  // The text branch uses only the parsed project, while the HTML branch also takes the shared
  // graph data.
  const std::uint8_t result = args.text ? lineage_html::print_lineage_text(args, *project)
                                        : lineage_html::write_lineage_html(args, *project, data);
  // Purging runs whatever status the output step returned, but never when an earlier step failed.
  purge_run_logs(args.project_dir, lineage_log_retention(args.purge_logs, args.project_dir));
  // The project is moved away here, so *project must not be used after this line.
  model::keep_until_exit(std::move(*project));
  return result;
}

}  // namespace tovu::cli
