// SQL parsing speed on the compiled SQL of a generated project, single-threaded; and on texts
// far past the nesting limit (BM_PastTheNestingLimit, no manifest needed).
//   bench/gen_project.py /tmp/gen5k-postgres --dialect postgres --models 5000
//   TOVU_SQL_BENCH_MANIFEST=/tmp/gen5k-postgres/target/manifest.json sql_bench [--benchmark_...]
// Reference: libpg_query parses the same SQL at about 5.3 MB/s and Python sqlglot at 0.35 MB/s.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/sql/parser.h"
#include "lib/sql/render.h"

namespace {

struct Corpus {
  std::vector<std::string> models;
  std::size_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    const char* env = std::getenv("TOVU_SQL_BENCH_MANIFEST");
    const std::string path = env != nullptr ? env : "";
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.load(path).get(doc)) {
      std::fprintf(stderr, "cannot read %s (see the header of sql_bench.cc)\n", path.c_str());
      return out;
    }
    simdjson::dom::object nodes;
    if (doc["nodes"].get(nodes)) return out;
    for (auto [key, node] : nodes) {
      std::string_view type, code;
      if (node["resource_type"].get(type) || type != "model") continue;
      if (node["compiled_code"].get(code)) continue;
      out.models.emplace_back(code);
      out.bytes += code.size();
    }
    return out;
  }();
  return c;
}

void BM_ParsePostgresModels(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.models.empty()) {
    state.SkipWithError("no models");
    return;
  }
  std::size_t failures = 0;
  for (auto _ : state) {
    for (const std::string& sql : c.models) {
      auto parsed = tovu::sql::parse_statements(sql, tovu::sql::Dialect::PostgreSql);
      if (!parsed) ++failures;
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.counters["models"] = static_cast<double>(c.models.size());
  state.counters["failures"] = static_cast<double>(failures / state.iterations());
}
BENCHMARK(BM_ParsePostgresModels)->Unit(benchmark::kMillisecond);

void BM_ParseAndRenderPostgresModels(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.models.empty()) {
    state.SkipWithError("no models");
    return;
  }
  std::string out;
  for (auto _ : state) {
    for (const std::string& sql : c.models) {
      auto parsed = tovu::sql::parse_statements(sql, tovu::sql::Dialect::PostgreSql);
      if (!parsed) continue;
      out.clear();
      for (const auto* s : parsed->statements) {
        if (s->query) tovu::sql::render_query_to(out, *s->query);
      }
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_ParseAndRenderPostgresModels)->Unit(benchmark::kMillisecond);

// Texts far past the nesting limit: INTERVAL and CONVERT forms that each enclosing alternative
// would try again at its own depth. Needs no manifest. The argument is the number of levels.
void BM_PastTheNestingLimit(benchmark::State& state, tovu::sql::Dialect dialect, const char* head,
                            const char* open, const char* core, const char* close) {
  std::string sql = head;
  for (int64_t i = 0; i < state.range(0); ++i) sql += open;
  sql += core;
  for (int64_t i = 0; i < state.range(0); ++i) sql += close;
  for (auto _ : state) {
    auto parsed = tovu::sql::parse_statements(sql, dialect);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sql.size()));
}
BENCHMARK_CAPTURE(BM_PastTheNestingLimit, interval_chain, tovu::sql::Dialect::PostgreSql,
                  "select ", "interval (interval '1' day) + ", "1", "")
    ->Arg(200)
    ->Arg(400)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PastTheNestingLimit, convert_chain, tovu::sql::Dialect::MySql, "select ",
                  "convert(", "a, char) x", "")
    ->Arg(400)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond);
// convert(convert(a, char), char): valid, so each form can succeed where the depth allows.
BENCHMARK_CAPTURE(BM_PastTheNestingLimit, valid_convert_chain, tovu::sql::Dialect::MySql,
                  "select ", "convert(", "a", ", char)")
    ->Arg(400)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond);
// A date part at the end, at the level of every INTERVAL. At 190 levels the chain stays within
// the limit: each enclosing form's value would read the rest of the chain again.
BENCHMARK_CAPTURE(BM_PastTheNestingLimit, interval_chain_to_a_unit, tovu::sql::Dialect::PostgreSql,
                  "select ", "interval (interval '1' day) + ", "1 day", "")
    ->Arg(190)
    ->Arg(200)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond);
// A ']' closing a '(' at the end hides only what that pair holds: the forms around it that
// cannot succeed are still told.
BENCHMARK_CAPTURE(BM_PastTheNestingLimit, mismatched_bracket, tovu::sql::Dialect::MySql,
                  "select ", "(select interval (interval '1' day) + convert(", "a]", "")
    ->Arg(55)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);
// CONVERT forms whose type is followed by a word: the brackets tell nothing of which cannot
// succeed, so the bound on the work past the limit is all that ends the parse.
BENCHMARK_CAPTURE(BM_PastTheNestingLimit, convert_chain_then_a_word, tovu::sql::Dialect::MySql,
                  "select ", "convert(", "a", ", char) x")
    ->Arg(160)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
