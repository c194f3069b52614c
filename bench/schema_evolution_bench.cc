// Schema-evolution warnings for a pull request that changes every incremental model, at two
// project sizes: the time per model should stay flat as the project grows.
//
// The project is shaped like the generator's (a quarter of the models incremental, changed
// models listed in the order the diff gives them, which is the project's model order).
#include <benchmark/benchmark.h>

#include <string>

#include "cli/report/report.h"
#include "core/model/model.h"

namespace {

using namespace tovu;

struct Case {
  model::ParsedProject project;
  cli::Report report;
};

Case changed_incrementals(int models) {
  Case c;
  for (int i = 0; i < models; ++i) {
    const std::string name = "model_" + std::to_string(i);
    const bool incremental = i % 4 == 0;
    c.project.nodes.push_back(model::Node{
        model::NodeId("model.bench." + name),
        name,
        {},
        {},
        incremental ? model::Materialization::incremental() : model::Materialization::table()});
    if (!incremental) continue;
    for (const char* column : {"added_a", "added_b"}) {
      cli::ReportChange change;
      change.type = cli::ChangeType::ColumnAdded;
      change.node = "model.bench." + name;
      change.column = column;
      c.report.changes.push_back(std::move(change));
    }
  }
  return c;
}

void BM_SchemaEvolutionEveryIncrementalChanged(benchmark::State& state) {
  const Case c = changed_incrementals(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cli::build_schema_evolution_warnings(c.report, c.project));
  }
  state.SetComplexityN(state.range(0));
  state.counters["warnings"] = static_cast<double>(c.report.changes.size());
}
BENCHMARK(BM_SchemaEvolutionEveryIncrementalChanged)
    ->Arg(10000)
    ->Arg(40000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
