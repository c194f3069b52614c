// Speed of the change analysis: `diff::diff` followed by `rules::evaluate` on a 10,000-model
// project with 5% of its models edited.
//
// The synthetic case builds the two projects in memory, shaped like the generator's projects
// (staging models over sources, intermediate models joining two staging models and a seed, marts
// aggregating one upstream model). Set TOVU_BENCH_PROJECT to a directory written by
// bench/gen_project.py to also measure on its manifests as `check` loads them
// (baseline/manifest.json against target/manifest.json; loading is not timed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/diff/diff.h"
#include "core/model/model.h"
#include "core/rules/rules.h"

namespace {

using namespace tovu;
using model::Column;
using model::ColumnName;
using model::ColumnPair;
using model::JoinKind;
using model::LineageEdge;
using model::Node;
using model::NodeId;
using model::OriginId;
using model::ParsedProject;
using model::Upstream;

// Maps each rule to the severity this benchmark evaluates with: ColumnAdded passes, the three
// listed rules warn, and every other rule, including any added later, falls to the default and
// errors. run_analysis wraps it in a rules::SeverityLookup.
rules::Severity default_severity(rules::RuleId rule) {
  switch (rule) {
    case rules::RuleId::ColumnAdded: return rules::Severity::Pass;
    case rules::RuleId::ColumnTypeNarrowed:
    case rules::RuleId::JoinCardinalityLoosened:
    case rules::RuleId::ColumnExpressionChanged: return rules::Severity::Warn;
    default: return rules::Severity::Error;
  }
}

// The two projects handed to diff and evaluate: the unedited project as baseline and its edited
// copy as current.
struct Pair {
  ParsedProject baseline;
  ParsedProject current;
};

// Generates a layered project from a fixed seed, so every run builds the same graph. rng_ is
// shared by the constructor and edited(), so the edits drawn depend on everything the constructor
// drew before them.
class SyntheticProject {
 public:
  // Layer sizes follow from the model count: 10000 models give 1000 sources, 200 seeds, 4000
  // staging, 3000 intermediate and the remaining 3000 marts. The max() floors keep each pool
  // non-empty for small counts, since staging, intermediate and mart pick from these pools with a
  // modulo.
  explicit SyntheticProject(int models) : rng_(42) {
    const int n_sources = std::max(4, models / 10);
    const int n_seeds = std::max(2, models / 50);
    const int n_stg = std::max(1, models * 4 / 10);
    const int n_int = std::max(1, models * 3 / 10);
    for (int i = 0; i < n_sources; ++i) {
      p_.origins.push_back(
          {OriginId("source.shop.raw.src_" + std::to_string(i)), "src_" + std::to_string(i)});
    }
    // Nodes are appended in index order, so p_.nodes[0, n_stg) are staging models and the next
    // n_int are intermediates; intermediate() and mart() depend on this when they pick upstream
    // nodes by index.
    for (int i = 0; i < models; ++i) {
      if (i < n_stg) {
        staging(i);
      } else if (i < n_stg + n_int) {
        intermediate(i, n_stg, n_seeds);
      } else {
        mart(i, n_stg + n_int);
      }
    }
    // Seeds are appended after every model, so they never fall in the index ranges picked from;
    // intermediates name them by an id built from the same pattern before the seed nodes exist.
    for (int i = 0; i < n_seeds; ++i) {
      Node seed;
      seed.id = NodeId("seed.shop.seed_" + std::to_string(i));
      seed.name = "seed_" + std::to_string(i);
      for (const char* c : {"code", "label", "rank"}) seed.columns.push_back(column(c, "text", {}));
      seed.materialization = model::Materialization::table();
      p_.seeds.insert(seed.id);
      p_.nodes.push_back(std::move(seed));
    }
  }

  const ParsedProject& get() const { return p_; }

  // The generator's edits: a column added, an expression rewritten, joins loosened or a
  // staging column dropped, on about `percent` of the models.
  ParsedProject edited(double percent) {
    // A copy, so the baseline held in p_ is left untouched.
    ParsedProject out = p_;
    std::uniform_real_distribution<double> roll(0, 100);
    for (Node& node : out.nodes) {
      // Seeds are never edited. A roll in [0, 100) below percent selects the node, so percent 5
      // selects about one model in twenty.
      if (node.id.view().starts_with("seed.") || roll(rng_) >= percent) continue;
      const bool is_int = node.name.starts_with("int_");
      // Not every selected model changes: case 0 touches only intermediates, case 1 only columns
      // named size_band or amount (marts have neither), case 2 only nodes with joins
      // (intermediates), and the default only staging models.
      switch (rng_() % 4) {
        case 0:
          if (is_int) node.columns.insert(node.columns.begin(), column("added_flag", "int", "1"));
          break;
        case 1:
          for (Column& c : node.columns) {
            if (c.name.view() == "size_band" || c.name.view() == "amount") {
              c.expression = c.expression.value_or("amount") + " /* edited */";
            }
          }
          break;
        case 2:
          for (JoinKind& j : node.joins) {
            // The else keeps one step per join, so an Inner join becomes Left, not Full, in the
            // same pass.
            if (j == JoinKind::Inner) j = JoinKind::Left;
            else if (j == JoinKind::Left) j = JoinKind::Full;
          }
          break;
        default:
          if (node.name.starts_with("stg_"))
            std::erase_if(node.columns,
                          [](const Column& c) { return c.name.view() == "customer_id"; });
          break;
      }
    }
    return out;
  }

 private:
  // Builds a column by name, type and expression, with its fourth member left empty.
  static Column column(const std::string& name, std::optional<std::string> type,
                       std::optional<std::string> expression) {
    return Column{ColumnName(name), std::move(type), std::move(expression), std::nullopt};
  }

  // The returned reference points into p_.nodes and is only valid until the next node is pushed,
  // since the vector may reallocate; callers finish with it before adding another node.
  Node& add_node(int i, const std::string& layer, model::Materialization mat) {
    Node n;
    n.name = layer + "_" + std::to_string(i);
    n.id = NodeId("model.shop." + n.name);
    n.materialization = std::move(mat);
    p_.nodes.push_back(std::move(n));
    return p_.nodes.back();
  }

  void edge(const NodeId& up, const std::string& up_col, const NodeId& down,
            const std::string& down_col) {
    p_.edges.push_back(LineageEdge{Upstream::node(up), down,
                                   ColumnPair{ColumnName(up_col), ColumnName(down_col)}});
  }

  // A view over one random source. It always has the six fixed columns plus 2 to 12 attr_ columns
  // (rng_() % 11 gives 0 to 10). Only renamed columns get an expression: src_id becomes "cast(id)"
  // and payload_id "cast(payload)".
  void staging(int i) {
    Node& n = add_node(i, "stg", model::Materialization::view());
    const OriginId& src = p_.origins[rng_() % p_.origins.size()].id;
    const int extra = 2 + static_cast<int>(rng_() % 11);
    std::vector<std::pair<std::string, std::string>> cols = {
        {"src_id", "id"},     {"customer_id", "customer_id"}, {"amount", "amount"},
        {"status", "status"}, {"created_at", "created_at"},   {"payload_id", "payload"}};
    for (int k = 0; k < extra; ++k)
      cols.emplace_back("attr_" + std::to_string(k), "attr_" + std::to_string(k));
    for (const auto& [name, from] : cols) {
      n.columns.push_back(
          column(name, "bigint",
                 name == from ? std::nullopt : std::optional<std::string>("cast(" + from + ")")));
    }
    const NodeId id = n.id;
    // One column edge per column from the source column it was read from, then an edge with no
    // column pair for the model-level dependency.
    for (const auto& [name, from] : cols) {
      p_.edges.push_back(
          LineageEdge{Upstream::origin(src), id, ColumnPair{ColumnName(from), ColumnName(name)}});
    }
    p_.edges.push_back(LineageEdge{Upstream::origin(src), id, std::nullopt});
  }

  // left and right are both drawn from the staging range and may be the same model. The first join
  // is Left half the time; the second is always Left.
  void intermediate(int i, int n_stg, int n_seeds) {
    Node& n = add_node(i, "int", model::Materialization::table());
    const NodeId left = p_.nodes[rng_() % n_stg].id;
    const NodeId right = p_.nodes[rng_() % n_stg].id;
    const NodeId seed("seed.shop.seed_" + std::to_string(rng_() % n_seeds));
    const JoinKind kinds[] = {JoinKind::Inner, JoinKind::Left, JoinKind::Left, JoinKind::Full};
    n.joins = {kinds[rng_() % 4], JoinKind::Left};
    for (const char* c : {"id", "customer_id", "amount"})
      n.columns.push_back(column(c, "bigint", {}));
    n.columns.push_back(column("other_amount", "double", {}));
    n.columns.push_back(column("status", "text", "coalesce(l.status, r.status, 'unknown')"));
    n.columns.push_back(column("size_band", "text", "case when l.amount > 100 then 'large' end"));
    n.columns.push_back(column("amount_delta", "double", "l.amount - coalesce(r.amount, 0)"));
    n.columns.push_back(column("segment_label", "text", {}));
    n.columns.push_back(
        column("recency_rank", "bigint", "row_number() over (partition by l.customer_id)"));
    // The struct column has no type, and its two fields have names but no types.
    Column st = column("status_struct", {}, "struct(l.status, l.amount)");
    st.struct_fields = {{"first_part", std::nullopt}, {"second_part", std::nullopt}};
    n.columns.push_back(std::move(st));
    const NodeId id = n.id;
    edge(left, "src_id", id, "id");
    edge(left, "customer_id", id, "customer_id");
    edge(left, "amount", id, "amount");
    edge(right, "amount", id, "other_amount");
    edge(left, "status", id, "status");
    edge(right, "status", id, "status");
    edge(left, "amount", id, "size_band");
    edge(left, "amount", id, "amount_delta");
    edge(right, "amount", id, "amount_delta");
    edge(seed, "label", id, "segment_label");
    edge(left, "customer_id", id, "recency_rank");
    edge(left, "created_at", id, "recency_rank");
    edge(left, "status", id, "status_struct");
    edge(left, "amount", id, "status_struct");
    // Model-level edges to each of the three upstreams, alongside the column edges above.
    for (const NodeId& up : {left, right, seed})
      p_.edges.push_back(LineageEdge{Upstream::node(up), id, std::nullopt});
  }

  // The upstream is drawn from the staging and intermediate range, and the materialization is
  // chosen uniformly among table, incremental and view.
  void mart(int i, int n_upstream) {
    const model::Materialization mats[] = {model::Materialization::table(),
                                           model::Materialization::incremental(),
                                           model::Materialization::view()};
    Node& n = add_node(i, "fct", mats[rng_() % 3]);
    const NodeId base = p_.nodes[rng_() % n_upstream].id;
    n.columns.push_back(column("customer_id", "bigint", {}));
    n.columns.push_back(column("n_rows", "bigint", "count(*)"));
    n.columns.push_back(column("total_amount", "double", "sum(amount)"));
    n.columns.push_back(column("avg_amount", "double", "avg(amount)"));
    n.columns.push_back(column("max_amount", "double", "max(amount)"));
    n.columns.push_back(column("first_seen", "timestamp", "min(created_at)"));
    const NodeId id = n.id;
    edge(base, "customer_id", id, "customer_id");
    for (const char* c : {"total_amount", "avg_amount", "max_amount"}) edge(base, "amount", id, c);
    edge(base, "created_at", id, "first_seen");
    p_.edges.push_back(LineageEdge{Upstream::node(base), id, std::nullopt});
  }

  std::mt19937_64 rng_;
  ParsedProject p_;
};

// Built once, on first use, and shared by both synthetic benchmarks, so generation and editing are
// never timed; current is the baseline with 5% of its models selected for an edit.
const Pair& synthetic_pair() {
  static const Pair pair = [] {
    SyntheticProject gen(10000);
    Pair p;
    p.baseline = gen.get();
    p.current = gen.edited(5.0);
    return p;
  }();
  return pair;
}

// Each iteration reruns diff and then evaluate on the same pair. The counters report the sizes
// from the last iteration, which are the same each time because the inputs don't change.
void run_analysis(benchmark::State& state, const Pair& pair) {
  std::size_t changes = 0;
  std::size_t findings = 0;
  for (auto _ : state) {
    std::vector<diff::Change> c = diff::diff(pair.baseline, pair.current);
    std::vector<rules::Finding> f =
        rules::evaluate(pair.baseline, pair.current, c, rules::SeverityLookup(default_severity));
    changes = c.size();
    findings = f.size();
    benchmark::DoNotOptimize(f.data());
  }
  state.counters["nodes"] = static_cast<double>(pair.current.nodes.size());
  state.counters["edges"] = static_cast<double>(pair.current.edges.size());
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["findings"] = static_cast<double>(findings);
}

void BM_DiffAndEvaluate_Synthetic10k(benchmark::State& state) {
  run_analysis(state, synthetic_pair());
}
BENCHMARK(BM_DiffAndEvaluate_Synthetic10k)->Unit(benchmark::kMillisecond);

// Times diff alone, so the cost of evaluate can be read as the difference from
// BM_DiffAndEvaluate_Synthetic10k.
void BM_DiffOnly_Synthetic10k(benchmark::State& state) {
  const Pair& pair = synthetic_pair();
  for (auto _ : state) {
    auto c = diff::diff(pair.baseline, pair.current);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_DiffOnly_Synthetic10k)->Unit(benchmark::kMillisecond);

// The generator's project, loaded as `check` loads it.
void BM_DiffAndEvaluate_Generated(benchmark::State& state) {
  const char* dir = std::getenv("TOVU_BENCH_PROJECT");
  if (dir == nullptr) {
    state.SkipWithError("set TOVU_BENCH_PROJECT to a gen_project.py output directory");
    return;
  }
  // Loaded once per process, on the first call: a failed load is kept as nullopt, so later runs
  // skip without retrying, and dir is read only during that first call.
  static const std::optional<Pair> pair = [&]() -> std::optional<Pair> {
    const std::filesystem::path root(dir);
    const adapters::dbt::DbtAdapter adapter;
    auto baseline = adapter.parse_for_comparison(root / "baseline" / "manifest.json", false);
    auto current = adapter.parse_for_comparison(root / "target" / "manifest.json", false);
    if (!baseline || !current) return std::nullopt;
    return Pair{std::move(*baseline), std::move(*current)};
  }();
  if (!pair) {
    state.SkipWithError("could not load the generated manifests");
    return;
  }
  run_analysis(state, *pair);
}
BENCHMARK(BM_DiffAndEvaluate_Generated)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
