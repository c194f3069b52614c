/*
 * Tests for load_project and DbtAdapter::parse_for_comparison. Each test writes a small manifest
 * as JSON text through the `node`, `entry` and `source` helpers, parses it with parse_manifest,
 * loads the project, and checks node order, columns, joins, materializations, origins, lineage
 * edges and references. describe() flattens a whole project to text, so the adapter cases and the
 * check that reading from a file matches the in-memory parse can compare projects as whole
 * strings. File-based tests write into a temporary directory named after the process id and remove
 * it at the end.
 */
#include "core/adapters/dbt/project_loader.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/manifest/manifest.h"
#include "lib/test_support/corpus.h"

namespace tovu::adapters::dbt {
namespace {

using model::ColumnName;
using model::ColumnPair;
using model::JoinKind;
using model::LineageEdge;
using model::NodeId;
using model::OriginId;
using model::ParsedProject;
using model::Upstream;

// One manifest node as JSON. `deps` is a JSON list body, `extra` more members.
std::string node(const std::string& id, const std::string& type, const std::string& sql,
                 const std::string& deps = "", const std::string& extra = "") {
  // The name is the part after the last dot, so "model.p.a" becomes "a". With database "db" and
  // schema "s", and that name as alias, the node is found by SQL as db.s.a.
  std::string name = id.substr(id.rfind('.') + 1);
  // The SQL is spliced in unescaped, so a double quote inside it must be written in C++ as \\\" to
  // reach the JSON as \".
  std::string j = "\"" + id + "\": {\"unique_id\": \"" + id + "\", \"resource_type\": \"" + type +
                  "\", \"name\": \"" + name +
                  "\", \"database\": \"db\", \"schema\": \"s\", \"alias\": \"" + name +
                  "\", \"depends_on\": {\"nodes\": [" + deps + "]}";
  // An empty `sql` gives a node with no compiled_code at all, which is how seeds and the code-less
  // model are written.
  if (!sql.empty()) j += ", \"compiled_code\": \"" + sql + "\"";
  if (!extra.empty()) j += ", " + extra;
  return j + "}";
}

ParsedProject load(const std::string& nodes, const std::string& sources = "",
                   const std::string& adapter = "duckdb", const CatalogColumns& catalog = {}) {
  // The adapter defaults to "duckdb", whose three-part naming drops any node or source that lacks
  // a database or schema.
  std::string text = "{\"metadata\": {\"adapter_type\": \"" + adapter + "\"}, \"nodes\": {" +
                     nodes + "}, \"sources\": {" + sources + "}}";
  auto raw = parse_manifest(text);
  EXPECT_TRUE(raw) << (raw ? "" : raw.error().message());
  // On a parse failure the expectation above fails with the parser's message, and an empty project
  // is returned so that the calling test goes on without a crash.
  if (!raw) return {};
  return load_project(*raw, catalog);
}

}  // namespace
}  // namespace tovu::adapters::dbt

namespace tovu::model {
// Lets gtest print edges by name in failure messages. Origins carry a "src:" prefix, and a column
// pair is appended in parentheses, e.g. "model.p.a -> model.p.b (id -> id)". describe() uses the
// same format.
void PrintTo(const LineageEdge& e, std::ostream* os) {
  *os << (e.upstream.is_node() ? "" : "src:") << e.upstream.id_text() << " -> " << e.downstream;
  if (e.column)
    *os << " (" << e.column->upstream_column << " -> " << e.column->downstream_column << ")";
}
}  // namespace tovu::model

namespace tovu::adapters::dbt {
namespace {

std::vector<std::string> ids(const ParsedProject& p) {
  std::vector<std::string> out;
  for (const auto& n : p.nodes) out.push_back(n.id.str());
  return out;
}

std::vector<std::string> names(const model::Node& n) {
  std::vector<std::string> out;
  for (const auto& c : n.columns) out.push_back(c.name.str());
  return out;
}

// A model-level edge has no column pair.
LineageEdge model_edge(const char* up, const char* down) {
  return LineageEdge{Upstream::node(NodeId(up)), NodeId(down), std::nullopt};
}
LineageEdge column_edge(Upstream up, const char* down, const char* uc, const char* dc) {
  return LineageEdge{std::move(up), NodeId(down), ColumnPair{ColumnName(uc), ColumnName(dc)}};
}

TEST(ProjectLoader, DependencyOrderSeedsLastAndEdges) {
  // Models are listed out of order (c first, a last), so the expected a, b, c shows the dependency
  // sort; the seed comes after every model whatever its position. The snapshot and the macro named
  // in b's depends_on are not in the manifest at all, so they add no edge.
  auto p = load(node("model.p.c", "model", "select id from db.s.b", "\"model.p.b\"") + "," +
                    node("seed.p.codes", "seed", "") + "," +
                    node("model.p.b", "model",
                         "select a.id, c.label from db.s.a a join db.s.codes c using (code)",
                         "\"model.p.a\", \"seed.p.codes\", \"snapshot.p.snap\", \"macro.p.m\"") +
                    "," + node("model.p.a", "model", "select 1 as id, 'x' as code"),
                "", "duckdb", {{"seed.p.codes", {"code", "label"}}});
  EXPECT_EQ(ids(p),
            (std::vector<std::string>{"model.p.a", "model.p.b", "model.p.c", "seed.p.codes"}));
  EXPECT_EQ(p.seeds.count(NodeId("seed.p.codes")), 1u);
  const auto* seed = p.node(NodeId("seed.p.codes"));
  ASSERT_TRUE(seed);
  EXPECT_EQ(names(*seed), (std::vector<std::string>{"code", "label"}));
  EXPECT_EQ(seed->materialization, model::Materialization::table());
  // `join ... using (code)` counts as one Inner join.
  EXPECT_EQ(p.node(NodeId("model.p.b"))->joins, std::vector<JoinKind>{JoinKind::Inner});

  // Per model: column-level edges, then model-level edges in depends_on order; nothing for the
  // snapshot and the macro.
  std::vector<LineageEdge> expected{
      column_edge(Upstream::node(NodeId("model.p.a")), "model.p.b", "id", "id"),
      column_edge(Upstream::node(NodeId("seed.p.codes")), "model.p.b", "label", "label"),
      model_edge("model.p.a", "model.p.b"),
      model_edge("seed.p.codes", "model.p.b"),
      column_edge(Upstream::node(NodeId("model.p.b")), "model.p.c", "id", "id"),
      model_edge("model.p.b", "model.p.c"),
  };
  EXPECT_EQ(p.edges, expected);
}

TEST(ProjectLoader, IncompleteRelationsCyclesAndSources) {
  std::string no_db =
      "\"model.p.nodb\": {\"unique_id\": \"model.p.nodb\", \"resource_type\": \"model\", "
      "\"name\": \"nodb\", \"database\": null, \"schema\": \"s\", \"alias\": \"nodb\"}";
  // noschema lacks a schema, so it is neither an origin nor indexed; t and u are complete.
  std::string sources =
      "\"source.p.r.t\": {\"unique_id\": \"source.p.r.t\", \"name\": \"t\", \"database\": \"db\", "
      "\"schema\": \"s\", \"identifier\": \"t\"}, "
      "\"source.p.r.noschema\": {\"unique_id\": \"source.p.r.noschema\", \"name\": \"noschema\", "
      "\"database\": \"db\", \"identifier\": \"x\"}, "
      "\"source.p.r.u\": {\"unique_id\": \"source.p.r.u\", \"name\": \"u\", \"database\": \"db\", "
      "\"schema\": \"s\", \"identifier\": \"u\"}";
  // x and y depend on each other, and both are still loaded.
  auto p = load(
      no_db + "," +
          node("model.p.x", "model", "select a from db.s.y", "\"model.p.y\", \"model.p.nodb\"") +
          "," + node("model.p.y", "model", "select a from db.s.x", "\"model.p.x\"") + "," +
          // Same triple as source.p.r.t: the model wins.
          node("model.p.t", "model", "select 1 as a") + "," +
          node("model.p.r", "model", "select 1 as one from db.s.u",
               "\"source.p.r.noschema\", \"source.p.r.u\"") +
          "," + node("model.p.reads", "model", "select v from db.s.t", "\"model.p.t\""),
      sources);
  auto order = ids(p);
  // x, y, t, r and reads.
  EXPECT_EQ(order.size(), 5u);  // nodb is no node
  EXPECT_EQ(p.node(NodeId("model.p.nodb")), nullptr);
  // t stays an origin although model t replaces it in the relation index.
  ASSERT_EQ(p.origins.size(), 2u);  // the source without a schema is not an origin
  const auto* x = p.node(NodeId("model.p.x"));
  ASSERT_TRUE(x);
  // The edge to the excluded model is kept.
  EXPECT_NE(std::find(p.edges.begin(), p.edges.end(), model_edge("model.p.nodb", "model.p.x")),
            p.edges.end());
  // A source without a complete relation still gets a model-level edge.
  EXPECT_NE(std::find(p.edges.begin(), p.edges.end(),
                      LineageEdge{Upstream::origin(OriginId("source.p.r.noschema")),
                                  NodeId("model.p.r"), std::nullopt}),
            p.edges.end());
  // reads names db.s.t and its column edge comes from model t, not source t, because models are
  // indexed after sources.
  EXPECT_NE(std::find(p.edges.begin(), p.edges.end(),
                      column_edge(Upstream::node(NodeId("model.p.t")), "model.p.reads", "v", "v")),
            p.edges.end());
}

TEST(ProjectLoader, StatementsJoinsTypesAndExpressions) {
  // "DuckDB" in mixed case still selects the DuckDB dialect.
  auto p = load(
      node("model.p.a", "model", "select 1 as id, 2 as k") + "," +
          node("model.p.set_first", "model", "set x = 1; select id from db.s.a", "\"model.p.a\"") +
          "," +
          node("model.p.bad_second", "model", "select id from db.s.a; select ((", "\"model.p.a\"") +
          "," +
          node("model.p.joins", "model",
               "select * from db.s.a join db.s.a b using (id) left join db.s.a c on c.id = b.id "
               "semi join db.s.a d on true",
               "\"model.p.a\"") +
          "," +
          node("model.p.cte_joins", "model",
               "with w as (select a.id from db.s.a a join db.s.a b on true) select * from w") +
          "," +
          node("model.p.union_joins", "model",
               "select a.id from db.s.a a join db.s.a b on true union all select 1") +
          "," +
          node(
              "model.p.typed", "model", "select count(*) as n, count(*) as m from db.s.a", "",
              "\"columns\": {\"n\": {\"data_type\": \"bigint\"}, \"M\": {\"data_type\": \"int\"}}, "
              "\"config\": {\"materialized\": \"Incremental\"}") +
          "," + node("model.p.twice", "model", "select id as v, 1 + 1 as v from db.s.a") + "," +
          node("model.p.passthrough", "model", "select * from db.s.a", "",
               "\"config\": {\"materialized\": \"table\"}") +
          "," + node("model.p.nocode", "model", ""),
      "", "DuckDB");
  auto get = [&](const char* id) { return p.node(NodeId(id)); };
  EXPECT_EQ(names(*get("model.p.set_first")), std::vector<std::string>{"id"});
  // The unparsable second statement fails the whole parse, though the first is valid.
  EXPECT_TRUE(get("model.p.bad_second")->columns.empty());
  // `join ... using` is Inner, `left join` is Left, and the semi join is dropped.
  EXPECT_EQ(get("model.p.joins")->joins, (std::vector<JoinKind>{JoinKind::Inner, JoinKind::Left}));
  EXPECT_TRUE(get("model.p.joins")->columns.empty());  // * over several relations
  // The join lives inside the CTE, and the top-level SELECT reads only `w`.
  EXPECT_TRUE(get("model.p.cte_joins")->joins.empty());
  // A UNION body is not a plain SELECT, so its branch's join is not counted.
  EXPECT_TRUE(get("model.p.union_joins")->joins.empty());

  const auto* typed = get("model.p.typed");
  ASSERT_EQ(typed->columns.size(), 2u);
  EXPECT_EQ(typed->columns[0].data_type, std::optional<std::string>("bigint"));
  // Lookup of column docs is case-sensitive.
  EXPECT_EQ(typed->columns[1].data_type, std::nullopt);  // documented as M, not m
  EXPECT_EQ(typed->columns[0].expression, std::optional<std::string>("count(*)"));
  // The setting keeps its own case rather than being matched to a known kind.
  EXPECT_EQ(typed->materialization, model::Materialization::other("Incremental"));

  // Two output columns of one name both get the last expression given for that name.
  const auto* twice = get("model.p.twice");
  ASSERT_EQ(twice->columns.size(), 2u);
  EXPECT_EQ(twice->columns[0].expression, std::optional<std::string>("1 + 1"));
  EXPECT_EQ(twice->columns[1].expression, std::optional<std::string>("1 + 1"));

  // Columns taken over whole carry no expression.
  const auto* pass = get("model.p.passthrough");
  // The columns come whole from model a's known list, id then k.
  EXPECT_EQ(names(*pass), (std::vector<std::string>{"id", "k"}));
  EXPECT_EQ(pass->columns[0].expression, std::nullopt);
  EXPECT_EQ(pass->materialization, model::Materialization::table());
  // No materialized setting means a view, and no code means no columns.
  EXPECT_EQ(get("model.p.nocode")->materialization, model::Materialization::view());
  EXPECT_TRUE(get("model.p.nocode")->columns.empty());
}

// A model reading through MATCH_RECOGNIZE keeps its joins and the lineage of its other columns;
// compiled code with a statement the engine refuses gives the model no columns.
TEST(ProjectLoader, FromItemsAndRefusedStatements) {
  auto p = load(
      node("model.p.a", "model", "select 1 as id, 2 as k") + "," +
          node("model.p.mr", "model",
               "select a.id, k2 from db.s.a as a join db.s.a match_recognize(order by id measures "
               "last(k) as k2 pattern (x) define x as k > 0) as m on a.id = m.id",
               "\"model.p.a\"") +
          "," +
          node("model.p.twice", "model",
               "select id from db.s.a; select * from db.s.a limit 1 limit 2", "\"model.p.a\"") +
          "," +
          node("model.p.reserved", "model", "select id from db.s.a; select * from select",
               "\"model.p.a\""),
      "", "snowflake");
  const auto* mr = p.node(NodeId("model.p.mr"));
  ASSERT_TRUE(mr);
  EXPECT_EQ(names(*mr), (std::vector<std::string>{"id", "k2"}));
  EXPECT_EQ(mr->joins, std::vector<JoinKind>{JoinKind::Inner});
  // Two LIMIT clauses on one query fail the parse.
  EXPECT_TRUE(p.node(NodeId("model.p.twice"))->columns.empty());
  // `select` used as a table name fails the parse.
  EXPECT_TRUE(p.node(NodeId("model.p.reserved"))->columns.empty());
  // k2 comes from the match, which has no scope entry: it is read as a column of the one entry left.
  std::vector<LineageEdge> expected{
      column_edge(Upstream::node(NodeId("model.p.a")), "model.p.mr", "id", "id"),
      column_edge(Upstream::node(NodeId("model.p.a")), "model.p.mr", "k2", "k2"),
      model_edge("model.p.a", "model.p.mr"),
      model_edge("model.p.a", "model.p.twice"),
      model_edge("model.p.a", "model.p.reserved"),
  };
  EXPECT_EQ(p.edges, expected);
}

TEST(ProjectLoader, KnownColumnsWinOverTheCatalog) {
  // Upstream without determinable columns: recorded empty, and the catalog is not consulted.
  CatalogColumns catalog{{"model.p.up", {"from_catalog"}}, {"source.p.r.src", {"s1"}}};
  std::string sources =
      "\"source.p.r.src\": {\"unique_id\": \"source.p.r.src\", \"name\": \"src\", \"database\": \"db\", "
      "\"schema\": \"s\", \"identifier\": \"src\"}";
  auto p =
      load(node("model.p.up", "model", "select * from nowhere") + "," +
               node("model.p.down", "model", "select * from db.s.up", "\"model.p.up\"") + "," +
               node("model.p.fromsrc", "model", "select * from db.s.src", "\"source.p.r.src\""),
           sources, "duckdb", catalog);
  EXPECT_TRUE(p.node(NodeId("model.p.down"))->columns.empty());
  // For a source, the catalog entry under its unique_id gives the columns.
  EXPECT_EQ(names(*p.node(NodeId("model.p.fromsrc"))), std::vector<std::string>{"s1"});
}

TEST(ProjectLoader, DialectFromAdapterType) {
  // Matched after lower-casing, so "SPARK" below works too; "sqlserver" is not in the table.
  EXPECT_EQ(dialect_for_adapter(std::string("Snowflake")), sql::Dialect::Snowflake);
  EXPECT_EQ(dialect_for_adapter(std::string("sqlserver")), sql::Dialect::Generic);
  EXPECT_EQ(dialect_for_adapter(std::string("postgres")), sql::Dialect::PostgreSql);
  EXPECT_EQ(dialect_for_adapter(std::string("SPARK")), sql::Dialect::SparkSql);
  EXPECT_EQ(dialect_for_adapter(std::nullopt), sql::Dialect::Generic);
}

TEST(ProjectLoader, ParseForComparisonReadsManifestAndCatalog) {
  // The process id keeps concurrent runs from sharing a directory.
  auto dir = std::filesystem::temp_directory_path() / ("tovu_load_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream m(dir / "manifest.json");
    m << "{\"nodes\": {" << node("seed.p.sd", "seed", "") << "}}";
    std::ofstream c(dir / "catalog.json");
    // Column names come from the "name" values (lower case), not the keys, and "a" is listed
    // before "b" although "B" is written first.
    c << R"({"nodes": {"seed.p.sd": {"columns": {"B": {"name": "b", "index": 2}, "A": {"name": "a", "index": 1}}}}})";
  }
  DbtAdapter adapter;
  auto with = adapter.parse_for_comparison(dir / "manifest.json", true);
  ASSERT_TRUE(with);
  EXPECT_EQ(names(with->nodes.at(0)), (std::vector<std::string>{"a", "b"}));
  auto without = adapter.parse_for_comparison(dir / "manifest.json", false);
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->nodes.at(0).columns.empty());
  // A manifest that does not exist gives an error, not an empty project.
  auto missing = adapter.parse_for_comparison(dir / "nope.json", true);
  EXPECT_FALSE(missing);
  std::filesystem::remove_all(dir);
}

// Everything a loaded project holds, as text.
std::string describe(const ParsedProject& p) {
  // One line per node: id, name, materialization, join count, then "seed" or nothing, so a
  // non-seed line ends "view 0 " with a trailing space. Under it, each column is indented with its
  // type, its expression ("-" when absent) and its struct field count. Then come origins, one per
  // line, then edges in PrintTo form.
  std::ostringstream o;
  for (const auto& n : p.nodes) {
    o << n.id << " " << n.name << " " << n.materialization.text() << " " << n.joins.size() << " "
      << (p.seeds.count(n.id) ? "seed" : "") << "\n";
    for (const auto& c : n.columns) {
      o << "  " << c.name << " " << c.data_type.value_or("-") << " " << c.expression.value_or("-")
        << " " << (c.struct_fields ? c.struct_fields->size() : 0) << "\n";
    }
  }
  for (const auto& s : p.origins) o << s.id << " " << s.name << "\n";
  for (const auto& e : p.edges) {
    PrintTo(e, &o);
    o << "\n";
  }
  return o.str();
}

// dbt-spark and Databricks on the Hive metastore write `database: null` and name relations
// schema.table: there such nodes and sources are kept and two-part names find them. Other
// adapters drop them and look nothing up by two parts.
TEST(ProjectLoader, RelationsWithoutDatabase) {
  auto entry = [](const std::string& id, const std::string& type, const char* database,
                  const char* schema, const std::string& sql, const std::string& deps) {
    std::string name = id.substr(id.rfind('.') + 1);
    // A null pointer becomes JSON null, which is how the missing database or schema is written.
    auto text = [](const char* t) {
      return t ? "\"" + std::string(t) + "\"" : std::string("null");
    };
    std::string j = "\"" + id + "\": {\"unique_id\": \"" + id + "\", \"resource_type\": \"" + type +
                    "\", \"name\": \"" + name + "\", \"database\": " + text(database) +
                    ", \"schema\": " + text(schema) + ", \"alias\": \"" + name +
                    "\", \"depends_on\": {\"nodes\": [" + deps + "]}";
    if (!sql.empty()) j += ", \"compiled_code\": \"" + sql + "\"";
    return j + "}";
  };
  auto source = [](const std::string& name, const char* database) {
    // Every source has schema "raw" and its name as identifier, so a two-part `raw.<name>` is the
    // only difference between cases.
    std::string id = "source.p.raw." + name;
    return "\"" + id + "\": {\"unique_id\": \"" + id + "\", \"name\": \"" + name +
           "\", \"database\": " +
           (database ? "\"" + std::string(database) + "\"" : std::string("null")) +
           ", \"schema\": \"raw\", \"identifier\": \"" + name + "\"}";
  };
  struct Case {
    const char* adapter;
    // Backtick for spark-like dialects. For the others, \\\" becomes \" in the JSON and so a
    // double quote in the SQL.
    const char* quote;    // the dialect's identifier quote
    const char* project;  // describe() of the loaded project
  };
  // Under spark naming, stg and fct, which have no database, are kept and found as `default.stg`.
  // events, which has no database, is found by the two-part `raw.events`. cat reaches cat_table by
  // its three-part name, while guess's two-part name does not find cat_table because that source
  // has a database, so guess gets only its model-level edge. noschema is dropped in every case.
  const std::string spark_like =
      "model.p.stg stg view 0 \n  id - - 0\n  amt - - 0\n"
      "model.p.fct fct view 0 \n  id - - 0\n  total - sum(amt) 0\n"
      "model.p.cat cat view 0 \n  id - - 0\n"
      "model.p.guess guess view 0 \n  id - - 0\n"
      "seed.p.codes codes table 0 seed\n"
      "source.p.raw.events events\nsource.p.raw.cat_table cat_table\n"
      "src:source.p.raw.events -> model.p.stg (id -> id)\n"
      "src:source.p.raw.events -> model.p.stg (amount -> amt)\n"
      "src:source.p.raw.events -> model.p.stg\n"
      "model.p.stg -> model.p.fct (id -> id)\nmodel.p.stg -> model.p.fct (amt -> total)\n"
      "model.p.stg -> model.p.fct\n"
      "src:source.p.raw.cat_table -> model.p.cat (id -> id)\nsrc:source.p.raw.cat_table -> model.p.cat\n"
      "src:source.p.raw.cat_table -> model.p.guess\n";
  const Case cases[] = {
      {"spark", "`", spark_like.c_str()},
      {"databricks", "`", spark_like.c_str()},
      {"Spark", "`", spark_like.c_str()},
      // All three names needed: only what has a database is kept.
      {"postgres", "\\\"",
       "model.p.cat cat view 0 \n  id - - 0\nmodel.p.guess guess view 0 \n  id - - 0\n"
       "source.p.raw.cat_table cat_table\n"
       "src:source.p.raw.cat_table -> model.p.cat (id -> id)\nsrc:source.p.raw.cat_table -> model.p.cat\n"
       "src:source.p.raw.cat_table -> model.p.guess\n"},
      {"snowflake", "\\\"",
       "model.p.cat cat view 0 \n  id - - 0\nmodel.p.guess guess view 0 \n  id - - 0\n"
       "source.p.raw.cat_table cat_table\n"
       "src:source.p.raw.cat_table -> model.p.cat (id -> id)\nsrc:source.p.raw.cat_table -> model.p.cat\n"
       "src:source.p.raw.cat_table -> model.p.guess\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    const std::string q = c.quote;
    auto name = [&](const std::string& schema, const std::string& table) {
      return q + schema + q + "." + q + table + q;
    };
    // The adapter type also picks the dialect, hence the quote character in the SQL.
    auto p = load(
        entry("model.p.stg", "model", nullptr, "default",
              "select id, amount as amt from " + name("raw", "events"), "\"source.p.raw.events\"") +
            "," +
            entry("model.p.fct", "model", nullptr, "default",
                  "select s.id, sum(amt) as total from " + name("default", "stg") + " s group by 1",
                  "\"model.p.stg\"") +
            "," +
            // With a database, only the three-part name finds it.
            entry("model.p.cat", "model", "main", "default",
                  "select id from " + q + "main" + q + "." + name("raw", "cat_table"),
                  "\"source.p.raw.cat_table\"") +
            "," +
            entry("model.p.guess", "model", "main", "default",
                  "select id from " + name("raw", "cat_table"), "\"source.p.raw.cat_table\"") +
            "," + entry("model.p.noschema", "model", nullptr, nullptr, "select 1 as one", "") +
            "," + entry("seed.p.codes", "seed", nullptr, "default", "", ""),
        source("events", nullptr) + "," + source("cat_table", "main"), c.adapter);
    EXPECT_EQ(describe(p), c.project);
  }
}

// parse_for_comparison keeps only the id and type of tests and the like: the project it builds
// is the one built from every detail, also when tests replace models and models depend on tests.
TEST(ProjectLoader, ParseForComparisonNeedsNoDetailsOfOtherNodes) {
  std::vector<std::string> texts;
  // Duplicate keys replace earlier entries. model.p.gone ends up a test, so it is no node, and
  // test.p.back ends up a model depending on b. b's dependency on test.p.t adds no edge, since a
  // test is neither a model, a seed nor a source.
  texts.push_back(
      "{\"nodes\": {" + node("test.p.t", "test", "select 1", "\"model.p.a\"") + "," +
      node("model.p.a", "model", "select 1 as id") + "," +
      node("model.p.b", "model", "select id from db.s.a", "\"model.p.a\", \"test.p.t\"") + "," +
      node("model.p.gone", "model", "select 2 as x") + "," +
      node("model.p.gone", "test", "select 3") + "," + node("test.p.back", "test", "") + "," +
      node("test.p.back", "model", "select id from db.s.b", "\"model.p.b\"") + "}}");
  const std::filesystem::path corpus = test_support::corpus_dir() / "manifests";
  std::error_code ec;
  // The error_code overload means a missing corpus directory is only skipped instead of throwing;
  // then just the hand-written manifest is checked.
  if (std::filesystem::is_directory(corpus, ec)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
      if (entry.path().filename() != "manifest.json") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      texts.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  auto dir = std::filesystem::temp_directory_path() / ("tovu_detail_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const std::string& text : texts) {
    // Each text overwrites the same file, so the file read sees exactly the text parsed in memory
    // next.
    std::ofstream(dir / "manifest.json", std::ios::binary | std::ios::trunc) << text;
    auto raw = parse_manifest(text);
    ASSERT_TRUE(raw) << raw.error().message();
    auto loaded = DbtAdapter{}.parse_for_comparison(dir / "manifest.json", false);
    ASSERT_TRUE(loaded) << loaded.error().message();
    // The reference project is the one built from the fully parsed manifest; the file path must
    // reproduce it exactly.
    const std::string expected = describe(load_project(*raw, {}));
    EXPECT_TRUE(describe(*loaded) == expected) << text.substr(0, 200);
    // Compares addresses, so the fixed expectation below applies only to the hand-written
    // manifest.
    if (&text == &texts.front()) {
      EXPECT_EQ(expected,
                "model.p.a a view 0 \n  id - 1 0\nmodel.p.b b view 0 \n  id - - 0\n"
                "test.p.back back view 0 \n  id - - 0\n"
                "model.p.a -> model.p.b (id -> id)\nmodel.p.a -> model.p.b\n"
                "model.p.b -> test.p.back (id -> id)\nmodel.p.b -> test.p.back\n");
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovu::adapters::dbt

namespace tovu::adapters::dbt {
namespace {

// What a model's statement names beyond the origins of its output columns.
TEST(ProjectLoader, KeepsTheReferencesItsEdgesDoNotRecord) {
  // a has id, x and y, b has id, x and z, and d is the model under test. In the first case, a.x is
  // the output's origin, so only the join keys a.id and b.id and the filter column b.z are listed.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"select a.x from db.s.a a join db.s.b b on b.id = a.id where b.z > 0",
       {"model.p.a.id", "model.p.b.id", "model.p.b.z"}},
      {"select a.y from db.s.a a natural join db.s.b b",
       {"model.p.a.id", "model.p.a.x", "model.p.b.id", "model.p.b.x"}},
      {"select a.y from db.s.a a where exists (select 1 from db.s.b b where b.id = a.x)",
       {"model.p.a.x", "model.p.b.id"}},
      {"select a.id from db.s.a a, lateral (select a.x as v) l", {"model.p.a.x"}},
      {"with c as (select id, z from db.s.b) select id from c", {"model.p.b.z"}},
      {"select y from db.s.a order by x", {"model.p.a.x"}},
      // An output alias in ORDER BY is the output column.
      {"select y as x from db.s.a order by x", {}},
      // A source's column, and the model's own relation (an incremental filter) left out.
      {"select r.c1 from raw.r.src r where r.c2 > (select max(id) from db.s.d)",
       {"src:source.p.r.src.c2"}},
      {"select id from db.s.a", {}},
  };
  for (const auto& [sql, expected] : cases) {
    SCOPED_TRACE(sql);
    auto p = load(
        node("model.p.a", "model", "select 1 as id, 2 as x, 3 as y") + "," +
            node("model.p.b", "model", "select 1 as id, 2 as x, 3 as z") + "," +
            node("model.p.d", "model", sql, "\"model.p.a\", \"model.p.b\""),
        "\"source.p.r.src\": {\"unique_id\": \"source.p.r.src\", \"name\": \"src\", "
        "\"source_name\": \"r\", \"database\": \"raw\", \"schema\": \"r\", \"identifier\": \"src\"}");
    std::vector<std::string> got;
    // Only d reads other relations, so every entry found must belong to d.
    for (const model::NodeReferences& refs : p.references) {
      EXPECT_EQ(refs.node, NodeId("model.p.d"));
      for (const model::ColumnReference& r : refs.references) {
        got.push_back((r.upstream.is_node() ? "" : "src:") + r.upstream.id_text() + "." +
                      r.column.str());
      }
    }
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace tovu::adapters::dbt
