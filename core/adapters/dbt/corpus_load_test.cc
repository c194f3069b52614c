// Loads every real manifest of the shared corpus that carries compiled SQL (with its catalog when
// one lies beside it) and prints, per manifest, how many models got their columns determined and
// how many column-level edges came out. Fails only when a manifest cannot be loaded at all.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/manifest/manifest.h"
#include "core/adapters/dbt/project_loader.h"
#include "lib/sql/parser.h"
#include "lib/test_support/corpus.h"

namespace tovu::adapters::dbt {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = test_support::corpus_dir() / "manifests";

struct Entry {
  fs::path manifest;
  std::optional<fs::path> catalog;
  std::optional<fs::path> index_dir;
};

std::vector<Entry> corpus_manifests() {
  std::vector<Entry> out;
  for (const auto& f : fs::recursive_directory_iterator(kCorpus)) {
    if (!f.is_regular_file()) continue;
    std::string name = f.path().filename().string();
    Entry e{f.path(), std::nullopt, std::nullopt};
    fs::path dir = f.path().parent_path();
    if (name == "manifest.json") {
      if (fs::exists(dir / "catalog.json")) e.catalog = dir / "catalog.json";
    } else if (name.size() > 14 && name.ends_with(".manifest.json")) {
      fs::path cat = dir / (name.substr(0, name.size() - 14) + ".catalog.json");
      if (fs::exists(cat)) e.catalog = cat;
    } else {
      continue;
    }
    if (fs::is_directory(dir / "index")) e.index_dir = dir / "index";
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(),
            [](const Entry& a, const Entry& b) { return a.manifest < b.manifest; });
  return out;
}

TEST(CorpusLoad, RealManifestsGetTheirColumns) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << test_support::corpus_skip_reason(kCorpus);
  fs::path scratch = fs::temp_directory_path() / ("tovu_corpus_" + std::to_string(::getpid()));
  // TOVU_CORPUS_VERBOSE=1 lists the models that got no columns, with the reason.
  const bool verbose = std::getenv("TOVU_CORPUS_VERBOSE") != nullptr;
  std::size_t total_models = 0, total_with_columns = 0, total_edges = 0;
  std::printf("%-72s %7s %9s %7s %8s\n", "manifest", "models", "columns", "share", "col.edges");
  for (const Entry& e : corpus_manifests()) {
    auto raw = read_manifest(e.manifest);
    if (!raw) continue;  // the reader's own tests cover unreadable files
    std::vector<std::string> with_sql;
    for (const auto& [key, n] : raw->nodes) {
      if (n.resource_type == "model" && n.compiled_code) with_sql.emplace_back(n.unique_id);
    }
    if (with_sql.empty()) continue;

    // The loader looks for catalog.json and index/ beside manifest.json.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    fs::create_symlink(e.manifest, scratch / "manifest.json");
    if (e.catalog) fs::create_symlink(*e.catalog, scratch / "catalog.json");
    if (e.index_dir) fs::create_directory_symlink(*e.index_dir, scratch / "index");

    auto project = DbtAdapter{}.parse_for_comparison(scratch / "manifest.json", true);
    ASSERT_TRUE(project) << e.manifest << ": " << project.error().message();
    std::size_t determined = 0;
    for (const std::string& id : with_sql) {
      const model::Node* n = project->node(model::NodeId(id));
      if (n && !n->columns.empty()) {
        ++determined;
      } else if (verbose) {
        // Why: the parser's message, or the SQL when it parsed but could not be followed.
        const RawNode* raw_node = raw->nodes.find(id);
        auto parsed = sql::parse_statements(*raw_node->compiled_code,
                                            dialect_for_adapter(raw->metadata.adapter_type));
        std::printf("  no columns: %s: %s\n", id.c_str(),
                    parsed ? std::string(*raw_node->compiled_code).c_str()
                           : parsed.error().message().c_str());
      }
    }
    std::size_t edges = static_cast<std::size_t>(
        std::count_if(project->edges.begin(), project->edges.end(),
                      [](const auto& edge) { return edge.column.has_value(); }));
    std::string label = fs::relative(e.manifest, kCorpus).string() + (e.catalog ? " +catalog" : "");
    std::printf("%-72s %7zu %9zu %6.1f%% %8zu\n", label.c_str(), with_sql.size(), determined,
                100.0 * static_cast<double>(determined) / static_cast<double>(with_sql.size()),
                edges);
    total_models += with_sql.size();
    total_with_columns += determined;
    total_edges += edges;
  }
  fs::remove_all(scratch);
  if (total_models > 0) {
    std::printf("%-72s %7zu %9zu %6.1f%% %8zu\n", "total", total_models, total_with_columns,
                100.0 * static_cast<double>(total_with_columns) / static_cast<double>(total_models),
                total_edges);
  }
}

}  // namespace
}  // namespace tovu::adapters::dbt
