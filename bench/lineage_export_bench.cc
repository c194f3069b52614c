// Speed of the lineage export on a 10,000-model project: layering and ordering the node records
// (`build_graph_data`), writing the compact JSON of full_lineage.json, and assembling the page.
//
// The synthetic project is shaped like the generator's: sources, staging models reading one source
// column by column, intermediate models joining two staging models, marts aggregating one
// intermediate model, ten columns each, edges listed against the dependency order so the layering
// needs more than one pass. Set TOVU_BENCH_PROJECT to a directory written by
// bench/gen_project.py to measure on its target/manifest.json as well (loading is not
// timed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/lineage_html/graph_data.h"
#include "cli/lineage_html/page.h"
#include "core/adapters/dbt/dbt_adapter.h"

namespace {

using namespace tovu;
using model::ColumnName;
using model::ColumnPair;
using model::LineageEdge;
using model::NodeId;
using model::OriginId;
using model::ParsedProject;
using model::Upstream;

constexpr int kColumns = 10;

model::Node make_node(const std::string& name) {
  model::Node node{NodeId("model.bench." + name), name, {}, {}, model::Materialization::table()};
  for (int c = 0; c < kColumns; ++c) {
    node.columns.push_back({ColumnName("col_" + std::to_string(c)), "integer",
                            c % 3 == 0
                                ? std::optional<std::string>("a.col_" + std::to_string(c) + " + 1")
                                : std::nullopt,
                            std::nullopt});
  }
  return node;
}

void column_edges(ParsedProject& p, const Upstream& up, const std::string& down) {
  for (int c = 0; c < kColumns; ++c) {
    const std::string col = "col_" + std::to_string(c);
    p.edges.push_back(
        {up, NodeId("model.bench." + down), ColumnPair{ColumnName(col), ColumnName(col)}});
  }
  p.edges.push_back({up, NodeId("model.bench." + down), std::nullopt});
}

ParsedProject synthetic(int models) {
  ParsedProject p;
  const int n_sources = models / 10;
  const int n_stg = models * 4 / 10;
  const int n_int = models * 3 / 10;
  const int n_mart = models - n_stg - n_int;
  for (int i = 0; i < n_sources; ++i) {
    p.origins.push_back(
        {OriginId("source.bench.raw.src_" + std::to_string(i)), "src_" + std::to_string(i)});
  }
  for (int i = 0; i < n_mart; ++i) p.nodes.push_back(make_node("mart_" + std::to_string(i)));
  for (int i = 0; i < n_int; ++i) p.nodes.push_back(make_node("int_" + std::to_string(i)));
  for (int i = 0; i < n_stg; ++i) p.nodes.push_back(make_node("stg_" + std::to_string(i)));
  // Downstream-most edges first: each pass settles one more layer.
  for (int i = 0; i < n_mart; ++i) {
    column_edges(p, Upstream::node(NodeId("model.bench.int_" + std::to_string(i % n_int))),
                 "mart_" + std::to_string(i));
  }
  for (int i = 0; i < n_int; ++i) {
    column_edges(p, Upstream::node(NodeId("model.bench.stg_" + std::to_string(i % n_stg))),
                 "int_" + std::to_string(i));
    column_edges(p,
                 Upstream::node(NodeId("model.bench.stg_" + std::to_string((i * 7 + 1) % n_stg))),
                 "int_" + std::to_string(i));
  }
  for (int i = 0; i < n_stg; ++i) {
    column_edges(
        p, Upstream::origin(OriginId("source.bench.raw.src_" + std::to_string(i % n_sources))),
        "stg_" + std::to_string(i));
  }
  return p;
}

const ParsedProject& project() {
  static const ParsedProject p = synthetic(10000);
  return p;
}

void BM_BuildGraphData(benchmark::State& state) {
  const adapters::DbtVocabulary vocabulary;
  for (auto _ : state)
    benchmark::DoNotOptimize(lineage_html::build_graph_data(project(), vocabulary));
  state.counters["edges"] = static_cast<double>(project().edges.size());
}
BENCHMARK(BM_BuildGraphData)->Unit(benchmark::kMillisecond);

void BM_GraphDataJson(benchmark::State& state) {
  const auto data = lineage_html::build_graph_data(project(), adapters::DbtVocabulary{});
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = lineage_html::graph_data_json(data);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_GraphDataJson)->Unit(benchmark::kMillisecond);

void BM_RenderPage(benchmark::State& state) {
  const adapters::DbtVocabulary vocabulary;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lineage_html::render_lineage_html(
        project(), vocabulary, NodeId("model.bench.int_5"), std::string("col_1")));
  }
}
BENCHMARK(BM_RenderPage)->Unit(benchmark::kMillisecond);

// Shapes that made the layering quadratic, each at two sizes: the time per model should stay
// flat as the project grows.
//
// One 2-model cycle in a big project: a mart read back by the intermediate model it reads, as a
// hard-coded relation name does.
void BM_LayersWithATwoModelCycle(benchmark::State& state) {
  ParsedProject p = synthetic(static_cast<int>(state.range(0)));
  p.edges.push_back(
      {Upstream::node(NodeId("model.bench.mart_0")), NodeId("model.bench.int_0"), std::nullopt});
  const adapters::DbtVocabulary vocabulary;
  for (auto _ : state) benchmark::DoNotOptimize(lineage_html::build_graph_data(p, vocabulary));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayersWithATwoModelCycle)
    ->Arg(10000)
    ->Arg(50000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// A chain of models, each reading the one before, with its edges listed from the far end.
void BM_LayersChainListedAgainstItsOrder(benchmark::State& state) {
  const int models = static_cast<int>(state.range(0));
  ParsedProject p;
  for (int i = 0; i < models; ++i) p.nodes.push_back(make_node("chain_" + std::to_string(i)));
  for (int i = models - 1; i > 0; --i) {
    p.edges.push_back({Upstream::node(NodeId("model.bench.chain_" + std::to_string(i - 1))),
                       NodeId("model.bench.chain_" + std::to_string(i)), std::nullopt});
  }
  const adapters::DbtVocabulary vocabulary;
  for (auto _ : state) benchmark::DoNotOptimize(lineage_html::build_graph_data(p, vocabulary));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayersChainListedAgainstItsOrder)
    ->Arg(10000)
    ->Arg(50000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_GeneratedProjectExport(benchmark::State& state) {
  const char* dir = std::getenv("TOVU_BENCH_PROJECT");
  if (dir == nullptr) {
    state.SkipWithError("TOVU_BENCH_PROJECT is not set");
    return;
  }
  auto loaded =
      adapters::dbt::DbtAdapter{}.parse(std::filesystem::path(dir) / "target" / "manifest.json");
  if (!loaded) {
    state.SkipWithError(loaded.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lineage_html::render_lineage_json(*loaded, adapters::DbtVocabulary{}));
  }
  state.counters["nodes"] = static_cast<double>(loaded->nodes.size());
  state.counters["edges"] = static_cast<double>(loaded->edges.size());
}
BENCHMARK(BM_GeneratedProjectExport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
