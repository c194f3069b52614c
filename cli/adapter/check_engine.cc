/*
 * Runs the check/diff engine. run_engine clears abandoned macro files, loads the configuration and
 * resolves the dbt invocation. It then refuses a manifest older than any dbt source file unless
 * told otherwise, loads the baseline and the current project, diffs them, evaluates the rules and
 * passes the report through a fixed chain of builders. The staleness gate compares modification
 * times under the project's source folders and reads each real directory once, tracked by (device,
 * inode) pairs. emit_report renders the report as text or JSON, writes it to standard output and
 * appends the same text to the run log. save_run_metadata writes the report with the current
 * project's lineage edges and turns a failure into a warning.
 */
#include "cli/adapter/check_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

#include "cli/adapter/baseline.h"
#include "cli/adapter/command_setup.h"
#include "cli/adapter/relation_checks.h"
#include "cli/dbt_target/dbt_target.h"
#include "cli/report/json_report.h"
#include "cli/report/text_report.h"
#include "cli/run_log/run_log.h"
#include "cli/run_metadata/run_metadata.h"
#include "core/adapters/adapter.h"
#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/runner/query_executor.h"
#include "core/config/config.h"
#include "core/diff/diff.h"
#include "core/git/git.h"
#include "core/rules/rules.h"
#include "lib/output/output.h"
#include "lib/progress/progress.h"
#include "lib/text/text.h"

namespace tovu::cli {
namespace fs = std::filesystem;

namespace {

// Modification time of `path` following symbolic links, at full resolution.
std::optional<fs::file_time_type> mtime_of(const fs::path& path) {
  // The error-code overload never throws: a missing file or broken link gives no time, so an
  // absent folder or manifest simply contributes nothing.
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

// An empty `newest` takes the first time seen; after that only a strictly later time replaces it.
void take_newer(std::optional<fs::file_time_type>& newest, const fs::file_time_type& time) {
  if (!newest || time > *newest) newest = time;
}

// Walks one directory; `visited` holds the (device, inode) pairs of the directories walked so
// far, so that each real directory is read once however many symbolic links lead to it: a link
// back up the tree ends there, and folders linked to from several places cost no more than one.
// `skip_own_macros`: the relation check's macro files are tovu's, written for the length of a
// run; one of a run in flight (or of one killed) must not make the manifest look stale.
void walk_sources(const fs::path& dir, std::optional<fs::file_time_type>& newest,
                  std::set<std::pair<dev_t, ino_t>>& visited, bool skip_own_macros = false) {
  struct stat st {};
  // stat follows links, so a link to a directory yields its target's identity; a path that can't
  // be stat'ed, such as an absent folder, ends this branch silently.
  if (::stat(dir.c_str(), &st) != 0) return;
  // insert returns false for a pair already seen: a link models/loop pointing at models yields the
  // same (dev, ino) and the walk stops there.
  if (!visited.insert({st.st_dev, st.st_ino}).second) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  // increment(ec) instead of ++ makes a read error stop the loop rather than throw; times gathered
  // before the error still count.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    // A nonzero owner result marks the entry as one of the relation check's macro files, and it is
    // left out of the comparison.
    if (skip_own_macros &&
        adapters::dbt::relation_exists_macro_owner(entry.filename().native()) != 0) {
      continue;
    }
    std::error_code type_error;
    // is_directory follows links; if it fails, type_error is set and the entry falls through to
    // the plain modification-time branch.
    if (fs::is_directory(entry, type_error)) {
      // No skip flag is passed down, so only the top level of the macros folder is filtered.
      walk_sources(entry, newest, visited);
    } else if (auto time = mtime_of(entry)) {
      take_newer(newest, *time);
    }
  }
}

}  // namespace

// Each call uses a fresh visited set and skips no macro files; `newest` keeps accumulating across
// calls.
void newest_source_mtime(const fs::path& dir, std::optional<fs::file_time_type>& newest) {
  std::set<std::pair<dev_t, ino_t>> visited;
  walk_sources(dir, newest, visited);
}

std::optional<std::string> stale_manifest_message(const fs::path& project_dir,
                                                  const fs::path& manifest) {
  std::optional<fs::file_time_type> newest;
  // Root-level project files count as sources too, so editing dbt_project.yml alone also makes the
  // manifest stale.
  for (const char* file : {"dbt_project.yml", "packages.yml", "dependencies.yml"}) {
    if (auto time = mtime_of(project_dir / file)) take_newer(newest, *time);
  }
  for (const char* dir : {"models", "macros", "seeds", "snapshots", "analyses", "tests"}) {
    // Each folder gets its own visited set, so a directory linked into two of these folders is
    // walked once from each.
    std::set<std::pair<dev_t, ino_t>> visited;
    walk_sources(project_dir / dir, newest, visited, std::string_view(dir) == "macros");
  }
  // With no source time at all, there is nothing to compare, so no message is produced.
  if (!newest) return std::nullopt;
  const auto manifest_time = mtime_of(manifest);
  // A missing manifest passes the gate here. Only a strictly newer source counts as stale, so
  // equal times pass.
  if (!manifest_time || !(*newest > *manifest_time)) return std::nullopt;
  const std::string project = text::display_path(project_dir);
  return text::display_path(manifest) + " looks stale: a dbt source file under " + project +
         " was modified more recently than the compiled manifest. This usually means the "
         "manifest was compiled from a different branch or an older commit -- run `dbt compile` "
         "in " +
         project +
         " and try again. Pass --allow-stale-manifest to skip this check (not recommended).";
}

bool color_enabled(bool no_color_flag) {
  // Any NO_COLOR setting, whatever its value, and the flag both win over the terminal and CI
  // checks below.
  if (std::getenv("NO_COLOR") != nullptr || no_color_flag) return false;
  return std::getenv("GITHUB_ACTIONS") != nullptr || ::isatty(STDOUT_FILENO) == 1;
}

tl::expected<CheckOutcome, std::string> run_engine(const CheckArgs& args) {
  const fs::path& project_dir = args.project_dir;
  // Leftover macro files are removed before anything else reads the project.
  remove_abandoned_macros(project_dir);
  auto config = config::Config::load_for_project(project_dir);
  if (!config) return tl::unexpected(config.error().message());

  auto extra_args = resolve_dbt_args(args.dbt_arg, args.dbt_args);
  if (!extra_args) return tl::unexpected(extra_args.error());
  auto invocation = resolve_dbt_invocation(args.dbt_command, std::move(*extra_args), *config);
  if (!invocation) return tl::unexpected(invocation.error());

  // The manifest lives in the target directory resolved from the invocation's own arguments, so a
  // target-path override there moves it.
  const fs::path manifest =
      dbt_target::resolve_target_dir(project_dir, invocation->args) / "manifest.json";
  // The gate runs before any baseline work, so a stale manifest costs no dbt run.
  if (!args.allow_stale_manifest) {
    if (auto stale = stale_manifest_message(project_dir, manifest)) return tl::unexpected(*stale);
  }

  auto tool = adapters::resolve_tool_name(project_dir, config->tool);
  if (!tool) return tl::unexpected(tool.error().message());
  require_dbt_tool(*tool);
  const adapters::dbt::DbtAdapter adapter;
  const adapters::DbtVocabulary vocabulary;

  // The comparison ref comes from --against first, then the configured value, then "master".
  const std::string ref = args.against ? *args.against : config->against.value_or("master");
  const bool current_has_catalog = adapter.catalog_available(manifest);
  // A --state run starts no child and shows no progress, its own load included.
  progress::Progress progress = args.state
                                    ? progress::Progress(progress::Style::Silent, STDERR_FILENO)
                                    : progress::Progress::for_standard_error();
  // Whether the current manifest has a catalog is passed in before the baseline is resolved.
  auto baseline = resolve_baseline(adapter, args.state, project_dir, ref, invocation->command,
                                   invocation->args, current_has_catalog, progress);
  if (!baseline) return tl::unexpected(baseline.error().message());

  // The current manifest is parsed with the baseline's with_catalog choice, so both sides of the
  // diff are loaded alike.
  auto current = progress::run_step(
      progress, "loading the manifest " + text::display_path(manifest),
      progress::Ticking::OnAThread,
      [&] { return adapter.parse_for_comparison(manifest, baseline->with_catalog); });
  if (!current)
    return tl::unexpected(text::display_path(manifest) + ": " + current.error().message());

  // The rules see both projects and the computed changes, not the changes alone.
  const std::vector<diff::Change> changes = diff::diff(baseline->project, *current);
  const std::vector<rules::Finding> findings =
      rules::evaluate(baseline->project, *current, changes, *config);

  // Command-line defer settings override the configured ones; only the flag's state path is
  // converted to a display path.
  const std::optional<std::string> defer_target =
      args.defer_target ? args.defer_target : config->defer_target;
  const std::optional<std::string> defer_state =
      args.defer_state ? std::optional<std::string>(text::display_path(*args.defer_state))
                       : config->defer_state;

  Report report;
  report.changes.reserve(changes.size());
  for (const diff::Change& c : changes) report.changes.push_back(to_report_change(c));
  report.findings.reserve(findings.size());
  for (const rules::Finding& f : findings) report.findings.push_back(to_report_finding(f));

  bool stale = false;
  // Without a git repository or an answer from merge_base_is_stale, the staleness warning stays
  // off.
  if (auto root = git::repo_root(project_dir)) {
    if (auto answer = git::merge_base_is_stale(*root, ref)) stale = *answer;
  }
  // Each builder takes the report by move and returns it, so this order fixes what each later step
  // can see.
  report = set_staleness_warning(std::move(report), stale);
  report = set_impacted_models(std::move(report), vocabulary);
  report = build_defer_plan(std::move(report), *current, vocabulary, defer_target, defer_state);
  report = build_recommended_command(std::move(report), config->recommended_subcommand,
                                     invocation->command, defer_target);
  report = build_schema_evolution_warnings(std::move(report), *current);
  // The relation check runs only on request.
  if (args.check_relations) {
    report = apply_check_relations(std::move(report), project_dir, manifest, invocation->command,
                                   invocation->args);
  }

  // --purge-logs overrides the configured retention in days.
  const std::optional<std::uint32_t> retention =
      args.purge_logs ? args.purge_logs : config->log_retention_days;
  // The baseline project is handed to model::keep_until_exit instead of being destroyed here.
  model::keep_until_exit(std::move(baseline->project));
  return CheckOutcome{std::move(report), std::move(*current), retention};
}

tl::expected<void, std::string> emit_report(const Report& report, const CheckArgs& args) {
  std::string text;
  // JSON gets a trailing line feed; the text report is written exactly as rendered.
  if (args.format == OutputFormat::Json) {
    text = report_to_json(report);
    text += "\n";
  } else {
    text = render_text_report(report, adapters::DbtVocabulary(), color_enabled(args.no_color));
  }
  // The write result is returned only after the run log has been appended, so a failed write still
  // leaves the log copy.
  auto written = output::write_stdout(text);
  // The log keeps the report even when its reader went away: it is the copy left to look at.
  append_run_log(args.project_dir, text);
  return written;
}

void save_run_metadata(const CheckOutcome& outcome, const CheckArgs& args) {
  std::vector<LineageEdgeRecord> edges;
  edges.reserve(outcome.project.edges.size());
  for (const model::LineageEdge& e : outcome.project.edges) edges.push_back(to_edge_record(e));
  // A failed write only prints a warning; the command's outcome is unchanged.
  if (auto written = write_run_metadata(outcome.report, edges, args.project_dir); !written) {
    std::cerr << "warning: could not write run metadata: " << written.error() << "\n";
  }
}

}  // namespace tovu::cli
