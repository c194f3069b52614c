// How long `tovu check --state` takes on a generated project, and where the time goes.
//
//   bench/gen_project.py /tmp/gen10k_c5 --models 10000 --change-percent 5
//   build/bench/check_bench /tmp/gen10k_c5 build/cli/main/tovu
//
// Prints the in-process split (two loads, diff and Rules, report and files, then the report's own
// split and the run-metadata file written once to a temporary directory) and, when given the
// binary, the wall time and peak memory of one whole `tovu check` run.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "cli/report/json_report.h"
#include "cli/report/report.h"
#include "cli/report/text_report.h"
#include "cli/run_metadata/run_metadata.h"
#include "core/adapters/adapter.h"
#include "core/adapters/dbt/dbt_adapter.h"
#include "core/config/config.h"
#include "core/diff/diff.h"
#include "core/rules/rules.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double file_mb(const fs::path& p) { return static_cast<double>(fs::file_size(p)) / 1e6; }

// Runs before anything is loaded here: a spawned child's peak resident set counts the memory
// of this process at the time of the spawn (the child starts out sharing it), so running it
// after the in-process measurements would report this process's peak, not tovu's.
std::string whole_run(const std::string& tovu, const fs::path& project) {
  const tovu::bench::ChildRun run = tovu::bench::run_child(
      {tovu, "check", "--state", (project / "baseline/manifest.json").string(), "--project-dir",
       project.string(), "--allow-stale-manifest", "--format", "json"});
  if (run.exit < 0 && run.seconds == 0) return {};
  char line[160];
  std::snprintf(line, sizeof line,
                "whole run: tovu check --state: %.3f s wall, peak RSS %.1f MB, exit %d\n",
                run.seconds, run.peak_mb, run.exit);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <generated project> [tovu binary]\n", argv[0]);
    return 2;
  }
  const fs::path project = argv[1];
  const fs::path baseline_path = project / "baseline/manifest.json";
  const fs::path current_path = project / "target/manifest.json";
  std::printf("manifests: baseline %.1f MB, current %.1f MB\n", file_mb(baseline_path),
              file_mb(current_path));

  const std::string whole = argc > 2 ? whole_run(argv[2], project) : std::string();

  const tovu::adapters::dbt::DbtAdapter adapter;
  auto start = Clock::now();
  auto baseline = adapter.parse_for_comparison(baseline_path, false);
  const double load_baseline = seconds_since(start);
  start = Clock::now();
  auto current = adapter.parse_for_comparison(current_path, false);
  const double load_current = seconds_since(start);
  if (!baseline || !current) {
    std::fprintf(stderr, "could not load the manifests\n");
    return 1;
  }

  start = Clock::now();
  const auto changes = tovu::diff::diff(*baseline, *current);
  const auto findings = tovu::rules::evaluate(*baseline, *current, changes, tovu::config::Config{});
  const double analysis = seconds_since(start);

  using namespace tovu::cli;
  const tovu::adapters::DbtVocabulary vocabulary;
  start = Clock::now();
  Report report;
  for (const auto& c : changes) report.changes.push_back(to_report_change(c));
  for (const auto& f : findings) report.findings.push_back(to_report_finding(f));
  report = set_impacted_models(std::move(report), vocabulary);
  report = build_defer_plan(std::move(report), *current, vocabulary, std::nullopt, std::nullopt);
  report = build_schema_evolution_warnings(std::move(report), *current);
  const double assembly = seconds_since(start);
  start = Clock::now();
  const std::string text = render_text_report(report, vocabulary, false);
  const std::string json = report_to_json(report);
  const double rendering = seconds_since(start);
  start = Clock::now();
  std::vector<LineageEdgeRecord> edges;
  edges.reserve(current->edges.size());
  for (const auto& e : current->edges) edges.push_back(to_edge_record(e));
  const double edge_records = seconds_since(start);
  start = Clock::now();
  const std::string metadata = render_run_metadata(report, edges);
  const double metadata_render = seconds_since(start);
  const double reporting = assembly + rendering + edge_records + metadata_render;
  std::printf("nodes %zu, edges %zu, changes %zu, findings %zu\n", current->nodes.size(),
              current->edges.size(), changes.size(), findings.size());
  std::printf(
      "load baseline %.3f s, load current %.3f s, diff+rules %.3f s, report+files %.3f s "
      "(text %.1f KB, json %.1f KB, run metadata %.1f MB)\n",
      load_baseline, load_current, analysis, reporting, text.size() / 1e3, json.size() / 1e3,
      metadata.size() / 1e6);
  std::printf(
      "  report split: assembly %.3f s, text+json %.3f s, edge records %.3f s, run "
      "metadata render %.3f s\n",
      assembly, rendering, edge_records, metadata_render);
  {
    // The whole file step as the engine runs it: render, temporary file, rename.
    std::string tmpl = (fs::temp_directory_path() / "check-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    start = Clock::now();
    const auto written = write_run_metadata(report, edges, dir);
    const double write = seconds_since(start);
    std::printf("  run-metadata.json render+write %.3f s%s\n", write, written ? "" : " (failed)");
    fs::remove_all(dir);
  }
  std::printf("in-process total %.3f s\n", load_baseline + load_current + analysis + reporting);
  std::fputs(whole.c_str(), stdout);
  return 0;
}
