// Reading a dbt Fusion column index of one million rows (zstd, dictionary pages, the Rust writer's
// defaults). The file is written once by lib/parquet/testdata/generate.mjs (needs `npm install`
// there) to $TOVU_PARQUET_BENCH_FILE or tovu_parquet_bench.parquet in the temporary directory.
//
// BM_DecompressPages is the floor of reading: only decompressing every page of the file held in
// memory. BM_ReadBatches (the column-wise reading read_column_index does) should stay close to
// it; BM_ReadColumnIndex adds what building its result costs, whose own floor is
// BM_BuildResultOnly (a million heap strings in the map type its callers use).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/adapters/dbt/manifest/column_index.h"
#include "lib/parquet/codec.h"
#include "lib/parquet/metadata.h"
#include "lib/parquet/parquet.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRows = 1000000;

const std::string& bench_file() {
  static const std::string path = [] {
    const char* env = std::getenv("TOVU_PARQUET_BENCH_FILE");
    std::string file =
        env != nullptr ? env : (fs::temp_directory_path() / "tovu_parquet_bench.parquet").string();
    if (!fs::exists(file)) {
      // The paths go into a shell command between single quotes.
      if (file.find('\'') != std::string::npos ||
          std::string(TOVU_SOURCE_DIR).find('\'') != std::string::npos) {
        return std::string();
      }
      std::string script = std::string(TOVU_SOURCE_DIR) + "/lib/parquet/testdata/generate.mjs";
      std::string command = "node '" + script + "' --bench '" + file + "' " + std::to_string(kRows);
      if (std::system(command.c_str()) != 0) return std::string();
    }
    return file;
  }();
  return path;
}

bool ready(benchmark::State& state) {
  if (!bench_file().empty()) return true;
  state.SkipWithError("cannot write the benchmark file: run `npm install` in lib/parquet/testdata");
  return false;
}

void BM_ReadColumnIndex(benchmark::State& state) {
  if (!ready(state)) return;
  std::size_t relations = 0;
  for (auto _ : state) {
    auto columns = tovu::adapters::dbt::read_column_index(bench_file());
    if (!columns) {
      state.SkipWithError("the column index did not read");
      return;
    }
    relations = columns->size();
    benchmark::DoNotOptimize(columns);
    // Freeing a million strings is the caller's cost, not the reader's; that includes the
    // allocator's deferred merging of the freed blocks, which would otherwise land on the next
    // iteration's first large allocation. Trimming leaves the heap as a fresh process has it.
    state.PauseTiming();
    columns.reset();
    ::malloc_trim(0);
    state.ResumeTiming();
  }
  state.counters["relations"] = static_cast<double>(relations);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadColumnIndex)->Unit(benchmark::kMillisecond);

void BM_IterateRows(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    auto reader = tovu::parquet::Reader::open(bench_file());
    std::size_t bytes = 0;
    while (true) {
      auto more = reader->next();
      if (!more || !*more) break;
      for (const auto& v : reader->row()) bytes += v.bytes.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_IterateRows)->Unit(benchmark::kMillisecond);

// Column-wise reading of the three fields the column index uses; the other columns are only
// checked. This is read_column_index without building its map.
void BM_ReadBatches(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    auto reader = tovu::parquet::Reader::open(bench_file());
    const std::size_t fields[] = {0, 1, 2};
    reader->select(fields);
    std::size_t bytes = 0;
    while (true) {
      auto rows = reader->next_batch();
      if (!rows || *rows == 0) break;
      for (std::size_t f : fields) {
        for (const auto& v : reader->batch(f)) bytes += v.bytes.size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadBatches)->Unit(benchmark::kMillisecond);

// The result alone: the same map built from names already in memory, one std::string per column
// name as its type requires. read_column_index cannot go below this plus BM_ReadBatches.
void BM_BuildResultOnly(benchmark::State& state) {
  if (!ready(state)) return;
  auto read = tovu::adapters::dbt::read_column_index(bench_file());
  if (!read) {
    state.SkipWithError("the column index did not read");
    return;
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> source(read->begin(),
                                                                             read->end());
  read.reset();
  for (auto _ : state) {
    tovu::adapters::dbt::CatalogColumns columns;
    columns.reserve(source.size());
    for (const auto& [id, names] : source) {
      std::vector<std::string> copy;
      copy.reserve(names.size());
      for (const std::string& name : names) copy.emplace_back(name);
      columns.emplace(id, std::move(copy));
    }
    benchmark::DoNotOptimize(columns);
    state.PauseTiming();
    columns = {};
    ::malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BuildResultOnly)->Unit(benchmark::kMillisecond);

// Walks every page of every column chunk and decompresses it, decoding nothing.
void BM_DecompressPages(benchmark::State& state) {
  using namespace tovu::parquet;
  if (!ready(state)) return;
  std::ifstream in(bench_file(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string file = s.str();
  auto u8 = reinterpret_cast<const std::uint8_t*>(file.data());
  std::uint32_t footer = 0;
  std::memcpy(&footer, u8 + file.size() - 8, 4);
  auto meta = parse_file_metadata(u8 + file.size() - 8 - footer, footer);
  if (!meta) {
    state.SkipWithError(meta.error().message().c_str());
    return;
  }
  Buffer out;
  for (auto _ : state) {
    for (const RowGroup& group : meta->row_groups) {
      for (const ColumnChunk& chunk : group.columns) {
        const ColumnMetaData& m = *chunk.meta_data;
        std::int64_t start = m.dictionary_page_offset.value_or(m.data_page_offset);
        std::size_t pos = static_cast<std::size_t>(start);
        std::size_t end = pos + static_cast<std::size_t>(m.total_compressed_size);
        while (pos < end) {
          std::size_t header_size = 0;
          auto h = parse_page_header(u8 + pos, end - pos, header_size);
          if (!h) break;
          pos += header_size;
          std::size_t levels = h->has_data_header_v2
                                   ? static_cast<std::size_t>(h->repetition_levels_byte_length +
                                                              h->definition_levels_byte_length)
                                   : 0;
          auto done = decompress(m.codec, u8 + pos + levels,
                                 static_cast<std::size_t>(h->compressed_page_size) - levels,
                                 static_cast<std::size_t>(h->uncompressed_page_size) - levels, out);
          benchmark::DoNotOptimize(done);
          pos += static_cast<std::size_t>(h->compressed_page_size);
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DecompressPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
