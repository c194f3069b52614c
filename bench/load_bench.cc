// Project loading speed and memory: parse_for_comparison on a generated project, then where the
// time goes (reading the manifest, parsing SQL, analysing columns). Usage:
//   load_bench <manifest.json>
// Generate one with: bench/gen_project.py /tmp/gen10k --models 10000 (then /tmp/gen10k/target/manifest.json)
// Peak memory is the process's peak resident set, measured right after the end-to-end load, which
// runs first so that nothing else has inflated it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/manifest/manifest.h"
#include "core/adapters/dbt/project_loader.h"
#include "lib/sql/parser.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ru_maxrss is the process's highest resident set so far, never its current one; it is read as
// kilobytes, as Linux reports it.
long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  namespace dbt = tovu::adapters::dbt;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <manifest.json> (write one with bench/gen_project.py)\n",
                 argv[0]);
    return 2;
  }
  const std::filesystem::path manifest = argv[1];
  std::error_code ec;
  // The error_code overload turns a missing or unreadable file into a message and exit code 2
  // instead of an exception.
  auto size = std::filesystem::file_size(manifest, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", manifest.c_str(), ec.message().c_str());
    return 2;
  }
  // Taken before any loading, so the printout can show how much of the peak was already there.
  const long rss_before_kb = peak_rss_kb();

  auto t0 = Clock::now();
  auto project = dbt::DbtAdapter{}.parse_for_comparison(manifest, true);
  const double total = seconds_since(t0);
  // Read before the error check and before the breakdown, whose second load would otherwise raise
  // the peak while the first project is still held.
  const long peak_kb = peak_rss_kb();
  if (!project) {
    std::fprintf(stderr, "%s\n", project.error().message().c_str());
    return 2;
  }
  std::size_t with_columns = 0, column_edges = 0;
  for (const auto& n : project->nodes) with_columns += n.columns.empty() ? 0 : 1;
  for (const auto& e : project->edges) column_edges += e.column ? 1 : 0;

  // Breakdown, each phase on its own.
  t0 = Clock::now();
  // The breakdown phases repeat the work on their own, each timed separately; none of them feeds
  // the totals above.
  auto raw =
      dbt::read_manifest(manifest, dbt::NodeDetail::ModelsAndSeeds);  // as the loader reads it
  const double read = seconds_since(t0);
  if (!raw) return 2;
  t0 = Clock::now();
  auto catalog = dbt::load_catalog_columns(manifest);
  const double catalog_s = seconds_since(t0);
  auto dialect = dbt::dialect_for_adapter(raw->metadata.adapter_type);
  t0 = Clock::now();
  std::size_t parsed = 0, failed = 0;
  // Only models with compiled code are parsed; other nodes count as neither parsed nor failed.
  for (const auto& [key, node] : raw->nodes) {
    if (node.resource_type != "model" || !node.compiled_code) continue;
    auto stmts = tovu::sql::parse_statements(*node.compiled_code, dialect);
    (stmts ? parsed : failed) += 1;
  }
  const double parse = seconds_since(t0);
  t0 = Clock::now();
  auto loaded = dbt::load_project(*raw, catalog);
  const double load = seconds_since(t0);

  std::printf("manifest            %s (%.1f MB)\n", manifest.c_str(),
              static_cast<double>(size) / 1e6);
  std::printf("nodes               %zu (%zu with columns), %zu edges (%zu column-level)\n",
              project->nodes.size(), with_columns, project->edges.size(), column_edges);
  std::printf("parse_for_comparison %.3f s\n", total);
  // The ratio converts the peak to bytes against the file size: a 512,000 KB peak on a 100 MB
  // manifest is 524,288,000 / 100,000,000, printed as 5.24 x.
  std::printf("peak memory         %.1f MB (%.2f x manifest; %.1f MB before loading)\n",
              static_cast<double>(peak_kb) / 1024.0,
              static_cast<double>(peak_kb) * 1024.0 / static_cast<double>(size),
              static_cast<double>(rss_before_kb) / 1024.0);
  std::printf("  read manifest     %.3f s\n", read);
  std::printf("  catalog           %.3f s\n", catalog_s);
  std::printf("  parse SQL         %.3f s (%zu parsed, %zu failed)\n", parse, parsed, failed);
  // Parsing is subtracted from load_project's time: a 2.0 s load with 1.2 s of parsing prints 0.8
  // s.
  std::printf(
      "  analysis + nodes  %.3f s (load_project %.3f s minus parsing: column analysis, edges,\n"
      "                    columns and dependency order)\n",
      load - parse, load);
  // Exits 1 when the breakdown's load_project yields a different node count from
  // parse_for_comparison.
  return loaded.nodes.size() == project->nodes.size() ? 0 : 1;
}
