// Speed of `normalize_show_output`, the scan that finds dbt's preview JSON among log lines, on
// the outputs it meets: a large real preview after log lines, and megabytes of log text full of
// unbalanced brackets and quotes with no JSON at all (which a scan per bracket would make
// quadratic), or tens of megabytes of opening brackets that never close, where the memory held
// per bracket is what counts: the "peak_bytes_per_input_byte" counter reports the most heap the
// call held at once, per byte of input.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Live and peak heap bytes, counted by the replaced global allocation functions below.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_allocation(std::size_t size) {
  // The size is kept in front of the block so that delete can take it off again.
  void* block = std::malloc(size + alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = live_bytes += size;
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + alignof(std::max_align_t);
}

void counted_release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - alignof(std::max_align_t);
  live_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete[](void* pointer) noexcept { counted_release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_release(pointer); }

#include "cli/show/show_result.h"

namespace {

std::string preview_output(int rows) {
  std::string out = "12:00:01  Running with dbt=1.8.0\n12:00:02  Found 120 models\n{\"show\": [";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) out += ", ";
    out += "{\"order_id\": " + std::to_string(i) + ", \"customer\": \"name {" +
           std::to_string(i % 97) +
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

void BM_UnclosedBrackets(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), '[');
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = live_bytes.load();
    peak_bytes = before;
    auto result = tovu::show::normalize_show_output(text);
    benchmark::DoNotOptimize(result);
    peak = std::max(peak, peak_bytes.load() - before);
  }
  state.counters["peak_bytes_per_input_byte"] =
      static_cast<double>(peak) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UnclosedBrackets)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
