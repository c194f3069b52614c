// Speed of `normalize_show_output`, the scan that finds dbt's preview JSON among log lines, on
// the outputs it meets: a large real preview after log lines, and megabytes of log text full of
// unbalanced brackets and quotes with no JSON at all (which a scan per bracket would make
// quadratic).
#include <benchmark/benchmark.h>

#include <string>

#include "cli/show/show_result.h"

namespace {

std::string preview_output(int rows) {
  std::string out = "12:00:01  Running with dbt=1.8.0\n12:00:02  Found 120 models\n{\"show\": [";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) out += ", ";
    out += "{\"order_id\": " + std::to_string(i) +
           ", \"customer\": \"name {" + std::to_string(i % 97) +
           "}\", \"amount\": 12.5, \"status\": \"shipped\", \"note\": null}";
  }
  out += "]}\n12:00:03  Done.\n";
  return out;
}

std::string noisy_logs(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "12:00:01 [WARN] {unclosed \"quote [ and a \\ backslash\n";
  return out;
}

void BM_PreviewAfterLogs(benchmark::State& state) {
  const std::string text = preview_output(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = tovu::show::normalize_show_output(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PreviewAfterLogs)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LogsWithoutJson(benchmark::State& state) {
  const std::string text = noisy_logs(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto result = tovu::show::normalize_show_output(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LogsWithoutJson)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
