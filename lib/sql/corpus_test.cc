// Coverage of real SQL: every statement of the shared corpus (per dialect folder) and the
// compiled code of every dbt model in the shared manifests. Reports, per dialect, the share of
// statements that parse and that round-trip (render, parse the rendering, render again: the same
// text). Skipped when the corpus is absent.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/sql/parser.h"
#include "lib/sql/render.h"
#include "lib/test_support/corpus.h"

namespace tovu::sql {
namespace {

namespace fs = std::filesystem;

// Resolved once when the program starts, and shared by both tests; each test skips itself when its
// subfolder ("sql" or "manifests") is not a directory.
const fs::path kCorpus = test_support::corpus_dir();

// Binary mode keeps any '\r' bytes as they are, so split_list has to deal with CRLF files itself.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits on lines that hold only ";" (a trailing '\r' is ignored for that test), so "a\n;\nb\n"
// gives {"a\n", "b\n"}; a ';' inside a line never splits.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string l = line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == ";") {
      out.push_back(cur);
      cur.clear();
    } else {
      // Appends the unstripped line, so a piece from a CRLF file keeps its '\r' bytes.
      cur += line;
      cur += '\n';
    }
  }
  // A last piece with no closing ";" line is kept only if it has some non-whitespace text.
  if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(cur);
  return out;
}

// Each statement raises total and then, at most, parsed and round_tripped in that order, so
// round_tripped <= parsed <= total; failures holds one printable line per miss.
struct Tally {
  int total = 0;
  int parsed = 0;
  int round_tripped = 0;
  std::vector<std::string> failures;
};

// Renders every statement, parses the rendering and renders again.
bool round_trips(const ParsedStatements& parsed, Dialect dialect, std::string* why) {
  // Joins the renderings with ";\n" so the batch parses again as one script, and compares the
  // second rendering with the first rather than with the source, so the input's own layout never
  // matters; messages show at most 400 bytes of each.
  std::string first;
  for (const Statement* s : parsed.statements) {
    first += render_statement(*s);
    first += ";\n";
  }
  auto again = parse_statements(first, dialect);
  if (!again) {
    *why = "rendering does not parse: " + again.error().message() + "\n  " + first.substr(0, 400);
    return false;
  }
  std::string second;
  for (const Statement* s : again->statements) {
    second += render_statement(*s);
    second += ";\n";
  }
  if (second != first) {
    *why = "rendering is not stable:\n  " + first.substr(0, 400) + "\n  " + second.substr(0, 400);
    return false;
  }
  return true;
}

// Counts one statement into t and records one failure line if it does not parse or does not
// round-trip.
void check_statement(const std::string& sql, Dialect dialect, const std::string& where, Tally& t) {
  ++t.total;
  auto parsed = parse_statements(sql, dialect);
  if (!parsed) {
    uint32_t off = parsed.error().offset;
    // Context is up to 40 bytes each side of the error, e.g. offset 100 gives bytes 60..99, " <*>
    // ", then bytes 100..139; an offset of 40 or less starts at byte 0.
    uint32_t from = off > 40 ? off - 40 : 0;
    std::string context = sql.substr(from, off - from) + " <*> " + sql.substr(off, 40);
    // Newlines are flattened so each failure prints on one line.
    for (char& c : context) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    t.failures.push_back(where + ": " + parsed.error().message() + "   | " + context);
    return;
  }
  ++t.parsed;
  std::string why;
  if (round_trips(*parsed, dialect, &why)) {
    ++t.round_tripped;
  } else {
    t.failures.push_back(where + ": " + why);
  }
}

struct Folder {
  const char* name;
  Dialect dialect;
  // Compared with the parsed share only; the round-trip share is held to 100% separately.
  double floor;  // the parsed share reached so far, in percent: a guard against regressions
};

// Folder names are the subfolders of corpus/sql; a folder that is absent is skipped.
const Folder kFolders[] = {
    {"generic", Dialect::Generic, 96.0},     {"mysql", Dialect::MySql, 95.5},
    {"duckdb", Dialect::DuckDb, 95.0},       {"bigquery", Dialect::BigQuery, 95.5},
    {"postgres", Dialect::PostgreSql, 97.5}, {"redshift", Dialect::Redshift, 97.0},
    {"snowflake", Dialect::Snowflake, 95.5}, {"databricks", Dialect::Databricks, 95.5},
    {"spark", Dialect::SparkSql, 95.5},
};

// Plain substring match on the path relative to corpus/sql, e.g. "postgres/tpch/q1.sql"; the
// statements it selects must all parse.
bool is_benchmark(const std::string& path) {
  for (const char* b : {"tpch", "tpcds", "/job/", "ssb", "clickbench", "dbt_compiled"}) {
    if (path.find(b) != std::string::npos) return true;
  }
  return false;
}

void print_failures(const char* label, const Tally& t, std::size_t limit) {
  std::size_t n = std::min(limit, t.failures.size());
  for (std::size_t i = 0; i < n; ++i) std::printf("  [%s] %s\n", label, t.failures[i].c_str());
}

TEST(SqlCorpus, DialectFolders) {
  if (!fs::is_directory(kCorpus / "sql"))
    GTEST_SKIP() << test_support::corpus_skip_reason(kCorpus / "sql");
  // Only null is tested, so any value, even an empty one, turns on the failure listing.
  const char* verbose = std::getenv("TOVU_SQL_CORPUS_VERBOSE");
  std::printf("%-11s %7s %7s %7s %9s\n", "dialect", "stmts", "parsed", "%", "roundtrip%");
  for (const auto& [folder, dialect, floor] : kFolders) {
    fs::path dir = kCorpus / "sql" / folder;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    // Sorted so that failures print in the same order on every run.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    // all counts every statement file; bench counts the benchmark subset a second time; exprs
    // counts only expression lists, which never reach all or bench.
    Tally all, bench, exprs;
    for (const fs::path& p : files) {
      std::string name = p.filename().string();
      std::string text = read_file(p);
      std::string rel = fs::relative(p, kCorpus / "sql").string();
      // The length test means a file named just ".expr.list.sql" falls through to the
      // statement-list path.
      if (name.size() > 14 && name.ends_with(".expr.list.sql")) {
        int i = 0;
        for (const std::string& e : split_list(text)) {
          ++exprs.total;
          auto parsed = parse_expression(e, dialect);
          if (parsed) {
            ++exprs.parsed;
            std::string r = render_expr(*parsed->expr);
            auto again = parse_expression(r, dialect);
            // An expression round-trips when its rendering parses and renders to the same text
            // again.
            if (again && render_expr(*again->expr) == r) {
              ++exprs.round_tripped;
            } else {
              exprs.failures.push_back(rel + "#" + std::to_string(i) +
                                       ": expression round trip: " + r);
            }
          } else {
            // Some pieces are select items (a AS b) rather than bare expressions.
            Tally wrapped;
            // A piece that fails as an expression is retried as a select item; total was raised
            // once above, so only the retry's parsed and round-trip counts are added, and the
            // recorded message is the original expression error.
            check_statement("SELECT " + e, dialect, rel + "#" + std::to_string(i), wrapped);
            exprs.parsed += wrapped.parsed;
            exprs.round_tripped += wrapped.round_tripped;
            if (!wrapped.parsed || !wrapped.round_tripped) {
              exprs.failures.push_back(rel + "#" + std::to_string(i) + ": " +
                                       parsed.error().message());
            }
          }
          ++i;
        }
        continue;
      }
      std::vector<std::string> statements;
      // Only ".list.sql" files are split; any other file is parsed whole, as a script that may
      // hold several statements.
      if (name.ends_with(".list.sql")) {
        statements = split_list(text);
      } else {
        statements.push_back(text);
      }
      for (std::size_t i = 0; i < statements.size(); ++i) {
        // The "#i" suffix appears only when a file was split into more than one piece.
        std::string where = rel + (statements.size() > 1 ? "#" + std::to_string(i) : "");
        check_statement(statements[i], dialect, where, all);
        if (is_benchmark(rel)) check_statement(statements[i], dialect, where, bench);
      }
    }
    // An empty denominator counts as 100%, so a folder with no statements still passes its floor.
    auto pct = [](int a, int b) { return b ? 100.0 * a / b : 100.0; };
    std::printf("%-11s %7d %7d %6.1f%% %8.1f%%   benchmarks+dbt %d/%d   expressions %d/%d\n",
                folder, all.total, all.parsed, pct(all.parsed, all.total),
                pct(all.round_tripped, all.parsed), bench.parsed, bench.total, exprs.parsed,
                exprs.total);
    if (verbose) {
      print_failures(folder, all, 1000);
      print_failures(folder, exprs, 200);
    }
    // A folder passes when its parsed share reaches the floor, every parsed statement round-trips,
    // and every benchmark or dbt statement parses.
    EXPECT_GE(pct(all.parsed, all.total), floor) << folder;
    EXPECT_EQ(all.round_tripped, all.parsed) << folder;
    EXPECT_EQ(bench.parsed, bench.total) << folder;
  }
}

// Compares in lower case, so "Snowflake" and "SNOWFLAKE" both map; any unknown adapter becomes
// Generic.
Dialect dialect_for_adapter(std::string adapter) {
  for (char& c : adapter) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (adapter == "spark") return Dialect::SparkSql;
  if (adapter == "mysql") return Dialect::MySql;
  if (adapter == "duckdb") return Dialect::DuckDb;
  if (adapter == "bigquery") return Dialect::BigQuery;
  if (adapter == "postgres") return Dialect::PostgreSql;
  if (adapter == "redshift") return Dialect::Redshift;
  if (adapter == "snowflake") return Dialect::Snowflake;
  if (adapter == "databricks") return Dialect::Databricks;
  return Dialect::Generic;
}

TEST(SqlCorpus, CompiledDbtModels) {
  if (!fs::is_directory(kCorpus / "manifests"))
    GTEST_SKIP() << test_support::corpus_skip_reason(kCorpus / "manifests");
  const char* verbose = std::getenv("TOVU_SQL_CORPUS_VERBOSE");
  // Keyed by dialect_name, so unknown adapters are pooled under "generic"; std::map prints them in
  // alphabetical order.
  std::map<std::string, Tally> by_adapter;
  simdjson::dom::parser json;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus / "manifests")) {
    if (e.is_regular_file() && e.path().filename().string().ends_with("manifest.json"))
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    simdjson::dom::element doc;
    // simdjson's get returns a true error code on failure, so a manifest that does not load is
    // skipped without being counted.
    if (json.load(p.string()).get(doc)) continue;
    std::string_view adapter_sv;
    std::string adapter = "generic";
    // A manifest without metadata.adapter_type keeps "generic".
    if (!doc["metadata"]["adapter_type"].get(adapter_sv)) adapter = std::string(adapter_sv);
    Dialect dialect = dialect_for_adapter(adapter);
    simdjson::dom::object nodes;
    if (doc["nodes"].get(nodes)) continue;
    for (auto [key, node] : nodes) {
      std::string_view type;
      if (node["resource_type"].get(type) || type != "model") continue;
      std::string_view code;
      // compiled_code is used first and compiled_sql second; a model with neither is skipped and
      // not counted.
      if (node["compiled_code"].get(code) && node["compiled_sql"].get(code)) continue;
      std::string where = fs::relative(p, kCorpus / "manifests").string() + " " + std::string(key);
      check_statement(std::string(code), dialect, where,
                      by_adapter[std::string(dialect_name(dialect))]);
    }
  }
  std::printf("%-11s %7s %7s %9s\n", "adapter", "models", "parsed", "roundtrip");
  for (auto& [name, t] : by_adapter) {
    std::printf("%-11s %7d %7d %9d\n", name.c_str(), t.total, t.parsed, t.round_tripped);
    if (verbose) print_failures(name.c_str(), t, 1000);
    // Only parsing is enforced here; the round-trip count is printed but not checked.
    EXPECT_EQ(t.parsed, t.total) << name;
  }
}

}  // namespace
}  // namespace tovu::sql
