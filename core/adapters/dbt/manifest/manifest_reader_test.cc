/*
 * Checks the manifest and catalog readers against exact error texts, line and column included, and
 * against which fields they keep or skip. It also covers relation keys under both namings, catalog
 * column order, file errors through read_manifest, DbtAdapter's queries on a written manifest,
 * where load_catalog_columns looks for catalog.json, and a sweep over the shared corpus. Tests
 * that touch files derive from TempDir, which gives each test its own directory under the system
 * temp path and removes it afterwards. Corpus tests skip when the corpus directory is absent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/manifest/manifest.h"
#include "lib/test_support/corpus.h"

namespace tovu::adapters::dbt {
namespace {

namespace fs = std::filesystem;

// The start of a valid model node, left open after its required fields so a case appends one more
// field and closes the braces. It is 66 characters long, so the case with "config":null ends at
// column 66 + 13 = 79, the column reported.
const std::string kNodeHead =
    R"({"nodes":{"a":{"unique_id":"a","resource_type":"model","name":"a",)";

// An input and the exact message, position included, that it must give.
struct Case {
  std::string input;
  std::string message;
};

TEST(ParseManifest, MalformedInputsGiveMessageAndPosition) {
  // Each position is that of the last character consumed: in {"nodes":null} the null runs from
  // column 10 to 13, and the empty input reports column 0.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"5", "invalid type: integer `5`, expected struct RawManifest at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct RawManifest at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {R"({"nodes":{"a":{"unique_id":"a")", "EOF while parsing an object at line 1 column 30"},
      {R"({"nodes":{} "sources":{}})", "expected `,` or `}` at line 1 column 13"},
      {R"({"nodes":null})", "invalid type: null, expected a map at line 1 column 13"},
      {R"({"nodes":[]})", "invalid type: sequence, expected a map at line 1 column 9"},
      {R"({"metadata":null})",
       "invalid type: null, expected struct RawManifestMetadata at line 1 column 16"},
      {R"({"metadata":{"adapter_type":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 29"},
      {R"({"nodes":{"a":{}}})", "missing field `unique_id` at line 1 column 16"},
      {R"({"nodes":{"a":{"unique_id":"a","name":"n"}}})",
       "missing field `resource_type` at line 1 column 42"},
      {R"({"nodes":{"a":{"unique_id":7}}})",
       "invalid type: integer `7`, expected a string at line 1 column 28"},
      {R"({"nodes":{"a":{"unique_id":"a","unique_id":"b"}}})",
       "duplicate field `unique_id` at line 1 column 42"},
      {kNodeHead + R"("config":null}}})",
       "invalid type: null, expected struct RawNodeConfig at line 1 column 79"},
      {kNodeHead + R"("depends_on":{"nodes":null}}}})",
       "invalid type: null, expected a sequence at line 1 column 92"},
      {kNodeHead + R"("depends_on":{"nodes":[1]}}}})",
       "invalid type: integer `1`, expected a string at line 1 column 90"},
      {kNodeHead + R"("columns":null}}})",
       "invalid type: null, expected a map at line 1 column 80"},
      {kNodeHead + R"("columns":{"c":{"data_type":true}}}}})",
       "invalid type: boolean `true`, expected a string at line 1 column 98"},
      {R"({"sources":{"s":{"unique_id":"s"}}})", "missing field `name` at line 1 column 33"},
      // A record is an object; an array in its place is refused at its bracket.
      {"[]", "invalid type: sequence, expected struct RawManifest at line 1 column 1"},
      {R"({"nodes":{"a":["id","model","n"]}})",
       "invalid type: sequence, expected struct RawNode at line 1 column 15"},
      {R"({"metadata": ["duckdb"]})",
       "invalid type: sequence, expected struct RawManifestMetadata at line 1 column 14"},
      {R"({"sources":{"s":[]}})",
       "invalid type: sequence, expected struct RawSource at line 1 column 17"},
      {kNodeHead + R"("config":[]}}})",
       "invalid type: sequence, expected struct RawNodeConfig at line 1 column 76"},
      {kNodeHead + R"("depends_on":[[]]}}})",
       "invalid type: sequence, expected struct RawDependsOn at line 1 column 80"},
      {kNodeHead + R"("columns":{"c":["int"]}}}})",
       "invalid type: sequence, expected struct RawColumnDoc at line 1 column 82"},
      {"{\n  \"nodes\": 5\n}", "invalid type: integer `5`, expected a map at line 2 column 12"},
      {R"({"nodes": 1e99999999999999})", "number out of range at line 1 column 22"},
      // Found strings are shown as serde_json debug-prints them: combining marks escaped.
      {"{\"nodes\":\"e\xcc\x81 \xe2\x9d\xa4\xef\xb8\x8f \xd7\xa9\xd7\x81\"}",
       "invalid type: string \"e\\u{301} \xe2\x9d\xa4\\u{fe0f} \xd7\xa9\\u{5c1}\", expected a map "
       "at line 1 column 26"},
      // Skipped values are checked for syntax only, with the skipping reader's own messages.
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":"a\qb"})", "invalid escape at line 1 column 9"},
  };
  // Every case must fail, and its message is compared whole, so any change to the reader's wording
  // or positions breaks this test.
  for (const auto& c : cases) {
    auto m = parse_manifest(c.input);
    ASSERT_FALSE(m.has_value()) << c.input;
    EXPECT_EQ(m.error().message(), c.message) << c.input;
  }
}

TEST(ParseManifest, NestingLimitCountsSkippedValues) {
  // The top-level object is level 1; 126 more levels inside an unknown key are fine.
  std::string ok = "{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}";
  // Column 132 below is the 127th bracket, since the five characters of {"x": come before the
  // first one.
  EXPECT_TRUE(parse_manifest(ok).has_value());
  std::string deep = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
  auto m = parse_manifest(deep);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().message(), "recursion limit exceeded at line 1 column 132");
  // Half a million unclosed braces must still end in an error value.
  EXPECT_FALSE(parse_manifest("{\"x\":" + std::string(500000, '{')).has_value());
}

// Unknown keys are skipped without building numbers, so 1e400 and an integer beyond 64 bits pass,
// unlike the read field in the 1e99999999999999 case.
TEST(ParseManifest, SkippedNumbersAreNotRangeChecked) {
  EXPECT_TRUE(parse_manifest(R"({"x":1e400,"y":-123456789012345678901234567890})").has_value());
}

// Covers kept keys beside unknown ones at every depth, a repeated node key, a null database and an
// empty config.
TEST(ParseManifest, ReadsListedFieldsAndSkipsTheRest) {
  auto m = parse_manifest(R"({
    "metadata": {"adapter_type": "Snowflake", "dbt_version": "1.8.0"},
    "nodes": {
      "model.p.a": {
        "unique_id": "model.p.a", "resource_type": "model", "name": "a",
        "database": "db", "schema": "", "alias": "a_alias",
        "description": "x", "tags": ["t"], "meta": {"deep": [[{"k": [1.5e3, null]}]]},
        "depends_on": {"macros": ["m"], "nodes": ["source.p.s.t", "model.p.b"]},
        "compiled_code": "select 1 as \"x\"\n",
        "columns": {"id": {"name": "id", "data_type": "int"}, "n": {}, "id": {"data_type": null}},
        "config": {"materialized": "table", "enabled": true}
      },
      "seed.p.s": {"unique_id": "seed.p.s", "resource_type": "seed", "name": "s",
                   "database": null, "config": {}},
      "model.p.a": {"unique_id": "model.p.a", "resource_type": "model", "name": "a2"}
    },
    "sources": {"source.p.s.t": {"unique_id": "source.p.s.t", "name": "t",
                "database": "db", "schema": "raw", "identifier": "t_tbl", "loader": ""}}
  })");
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->metadata.adapter_type, "Snowflake");
  // A repeated node key replaces the earlier entry, which keeps its place.
  ASSERT_EQ(m->nodes.size(), 2u);
  EXPECT_EQ(m->nodes[0].first, "model.p.a");
  EXPECT_EQ(m->nodes[0].second.name, "a2");
  EXPECT_FALSE(m->nodes[0].second.compiled_code);

  auto again = parse_manifest(R"({"nodes":{"model.p.a":{
      "unique_id": "model.p.a", "resource_type": "model", "name": "a",
      "database": "db", "schema": "", "alias": "a_alias",
      "depends_on": {"nodes": ["source.p.s.t", "model.p.b"]},
      "compiled_code": "select 1 as \"x\"\n",
      "columns": {"id": {"data_type": "int"}, "n": {}, "id": {"data_type": null}},
      "config": {"materialized": "table"}}}})");
  ASSERT_TRUE(again.has_value());
  const RawNode& a = again->nodes[0].second;
  // An empty schema stays an empty text, not an absent one.
  EXPECT_EQ(a.schema, "");
  EXPECT_EQ(std::vector<std::string_view>(a.depends_on.nodes.begin(), a.depends_on.nodes.end()),
            (std::vector<std::string_view>{"source.p.s.t", "model.p.b"}));
  EXPECT_EQ(a.compiled_code, "select 1 as \"x\"\n");
  // Three column entries give two: the repeated id keeps first place and takes the later value.
  ASSERT_EQ(a.columns.size(), 2u);
  EXPECT_EQ(a.columns[0].first, "id");
  EXPECT_FALSE(a.columns[0].second.data_type);  // the later entry replaced it
  EXPECT_EQ(a.config.materialized, "table");

  // find looks nodes up by key; a null database and a config without materialized both give absent
  // values.
  const RawNode& seed = *m->nodes.find("seed.p.s");
  EXPECT_FALSE(seed.database);
  EXPECT_FALSE(seed.config.materialized);
  EXPECT_EQ(m->sources.find("source.p.s.t")->identifier, "t_tbl");
}

// The text lists c40 down to c1, repeats c7 and ends with c0: 41 names in all, with c_i at 40 - i,
// so c40 sits at 0, c7 at 33 and c0 at 40.
TEST(ParseManifest, LargeColumnTablesKeepOrderAndFindEveryName) {
  // Past sixteen columns lookups go through a sorted index; a repeated name still replaces the
  // earlier value in its place.
  const auto numbered = [](char letter, int i) {
    return std::string(1, letter) += std::to_string(i);
  };
  std::string columns;
  for (int i = 40; i > 0; --i) {
    columns.append("\"").append(numbered('c', i)).append("\": {\"data_type\": \"");
    columns.append(numbered('t', i)).append("\"}, ");
  }
  columns += R"("c7": {"data_type": "again"}, "c0": {})";
  const std::string text = std::string(R"({"nodes":{"n":{"unique_id":"n","resource_type":"model",)")
                               .append(R"("name":"n","columns":{)")
                               .append(columns)
                               .append("}}}}");
  auto m = parse_manifest(text);
  ASSERT_TRUE(m.has_value()) << m.error().message();
  const auto& table = m->nodes[0].second.columns;
  ASSERT_EQ(table.size(), 41u);
  EXPECT_EQ(table[0].first, "c40");
  EXPECT_EQ(table[33].first, "c7");
  EXPECT_EQ(table[40].first, "c0");
  for (int i = 1; i <= 40; ++i) {
    const RawColumnDoc* doc = table.find(numbered('c', i));
    ASSERT_NE(doc, nullptr) << i;
    // Only c7 carries the repeated entry's value; every other column keeps its own t_i.
    EXPECT_EQ(doc->data_type, i == 7 ? "again" : numbered('t', i));
  }
  ASSERT_NE(table.find("c0"), nullptr);
  EXPECT_FALSE(table.find("c0")->data_type);
  // Absent names, the empty one included, give a null pointer.
  EXPECT_EQ(table.find("c41"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

// Surrounding whitespace is allowed; an empty object gives no nodes, no sources and no adapter
// type.
TEST(ParseManifest, EmptyObjectIsAnEmptyManifest) {
  for (const char* text : {"{}", " {}\n"}) {
    auto m = parse_manifest(text);
    ASSERT_TRUE(m.has_value()) << text;
    EXPECT_TRUE(m->nodes.empty());
    EXPECT_TRUE(m->sources.empty());
    EXPECT_FALSE(m->metadata.adapter_type);
  }
}

TEST(RelationKeys, NeedAllThreeTextsAndAcceptEmptyOnes) {
  RawNode n;
  n.database = "";
  n.schema = "";
  n.alias = "";
  auto key = node_relation_key(n);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, (RelationKey{"", "", ""}));
  // Without a database the default three-part naming gives no key.
  n.database.reset();
  EXPECT_FALSE(node_relation_key(n));

  RawSource s;
  s.database = "db";
  s.schema = "raw";
  EXPECT_FALSE(source_relation_key(s));
  s.identifier = "";
  EXPECT_EQ(*source_relation_key(s), (RelationKey{"db", "raw", ""}));

  // Where a relation may lack its database it is keyed without one, which no empty database
  // text equals; schema and identifier stay required.
  const auto optional = RelationNaming::DatabaseOptional;
  EXPECT_EQ(*node_relation_key(n, optional), (RelationKey{std::nullopt, "", ""}));
  EXPECT_NE(*node_relation_key(n, optional), (RelationKey{"", "", ""}));
  n.database = "db";
  EXPECT_EQ(*node_relation_key(n, optional), (RelationKey{"db", "", ""}));
  n.schema.reset();
  // Without a schema there is no key even under DatabaseOptional.
  EXPECT_FALSE(node_relation_key(n, optional));
  s.database.reset();
  EXPECT_EQ(*source_relation_key(s, optional), (RelationKey{std::nullopt, "raw", ""}));
  EXPECT_FALSE(source_relation_key(s));
}

// Columns order as a (1), b (2), K (3), then x, whose null index sorts last; K has no name, so its
// key names it. A relation with empty columns or with no columns key still gets an entry, making
// four in all.
TEST(CatalogSchemas, OrderByIndexWithUnpositionedColumnsLast) {
  auto c = parse_catalog(R"({"nodes": {
      "seed.p.s": {"columns": {
        "B": {"name": "b", "index": 2},
        "X": {"index": null, "name": "x"},
        "A": {"name": "a", "index": 1},
        "K": {"index": 3}}},
      "model.p.empty": {"columns": {}},
      "model.p.nocols": {"metadata": {}}},
    "sources": {"source.p.r.t": {"columns": {"Z": {"name": "z", "index": -5}}}}})");
  ASSERT_TRUE(c.has_value()) << c.error().message();
  CatalogColumns cols = build_catalog_schemas(*c);
  EXPECT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols["seed.p.s"], (std::vector<std::string>{"a", "b", "K", "x"}));
  EXPECT_TRUE(cols.at("model.p.empty").empty());
  EXPECT_TRUE(cols.at("model.p.nocols").empty());
  EXPECT_EQ(cols["source.p.r.t"], (std::vector<std::string>{"z"}));
}

// The index must be a JSON integer in i64 range: 1e2 is refused though it is whole, shown as
// 100.0, and 2^63 is one past the maximum, while the minimum itself reads.
TEST(CatalogSchemas, IndexAndRecordTypesAreChecked) {
  const Case cases[] = {
      {R"({"nodes":{"n":{"columns":{"c":{"index":1.5}}}}})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 42"},
      {R"({"nodes":{"n":{"columns":{"c":{"index":1e2}}}}})",
       "invalid type: floating point `100.0`, expected i64 at line 1 column 42"},
      {R"({"nodes":{"n":{"columns":{"c":{"index":9223372036854775808}}}}})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 58"},
      {R"({"nodes":{"n":{"columns":{"c":{"index":"1"}}}}})",
       "invalid type: string \"1\", expected i64 at line 1 column 42"},
      // Records written as arrays give no columns.
      {"[{}]", "invalid type: sequence, expected struct RawCatalog at line 1 column 1"},
      {R"({"nodes":{"n":[{"c":{"index":1}}]}})",
       "invalid type: sequence, expected struct RawCatalogRelation at line 1 column 15"},
      {R"({"nodes":{"n":{"columns":{"c":["c",1]}}}})",
       "invalid type: sequence, expected struct RawCatalogColumn at line 1 column 31"},
  };
  for (const auto& c : cases) {
    auto r = parse_catalog(c.input);
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().message(), c.message) << c.input;
  }
  auto ok = parse_catalog(R"({"nodes":{"n":{"columns":{"c":{"index":-9223372036854775808}}}}})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok->nodes[0].second.columns[0].second.index, INT64_MIN);
}

// Each test gets a directory named by process id and test name, so concurrent runs and separate
// tests do not share files. Leftovers are removed before use, and the directory is removed again
// afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tovu_manifest_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Parents are created so that paths such as target/catalog.json can be written directly.
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path dir_;
};

using ReadManifest = TempDir;

// A missing file, a directory and text that is not UTF-8 all give ManifestRead errors, each naming
// the path and then the OS error or the encoding problem.
TEST_F(ReadManifest, FileProblemsAreReadErrors) {
  auto missing = read_manifest(dir_ / "nope.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), DbtAdapterError::Kind::ManifestRead);
  EXPECT_EQ(missing.error().message(), "could not read manifest at " +
                                           (dir_ / "nope.json").string() +
                                           ": No such file or directory (os error 2)");

  auto directory = read_manifest(dir_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(),
            "could not read manifest at " + dir_.string() + ": Is a directory (os error 21)");

  // A lone 0xE9 byte is not valid UTF-8, so reading fails before any parsing.
  write(dir_ / "latin1.json", "{\"metadata\":{\"adapter_type\":\"caf\xE9\"}}");
  auto latin1 = read_manifest(dir_ / "latin1.json");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().message(), "could not read manifest at " +
                                          (dir_ / "latin1.json").string() +
                                          ": stream did not contain valid UTF-8");
}

TEST_F(ReadManifest, BadJsonIsAParseErrorWithThePath) {
  write(dir_ / "manifest.json", R"({"nodes":{"a":{"unique_id":"a"}}})");
  auto m = read_manifest(dir_ / "manifest.json");
  ASSERT_FALSE(m);
  // A file that reads but does not decode gives ManifestParse, with the path and the reader's
  // message.
  EXPECT_EQ(m.error().kind(), DbtAdapterError::Kind::ManifestParse);
  EXPECT_EQ(m.error().message(), "could not parse manifest at " +
                                     (dir_ / "manifest.json").string() +
                                     " as a dbt manifest: missing field `resource_type` at line "
                                     "1 column 31");
}

// Of the three nodes only model.p.a is listed: nodb has no database under DuckDB, and the seed is
// left out though it is fully named. A missing manifest fails both queries.
TEST_F(ReadManifest, AdapterQueries) {
  write(dir_ / "manifest.json", R"({"metadata":{"adapter_type":"DuckDB"},"nodes":{
    "model.p.a":{"unique_id":"model.p.a","resource_type":"model","name":"a",
                 "database":"db","schema":"main","alias":"a_tbl"},
    "model.p.nodb":{"unique_id":"model.p.nodb","resource_type":"model","name":"nodb",
                 "database":null,"schema":"main","alias":"x"},
    "seed.p.s":{"unique_id":"seed.p.s","resource_type":"seed","name":"s",
                 "database":"db","schema":"main","alias":"s"}}})");
  DbtAdapter adapter;
  auto type = adapter.adapter_type(dir_ / "manifest.json");
  ASSERT_TRUE(type);
  EXPECT_EQ(*type, "DuckDB");

  auto ids = adapter.relation_identities(dir_ / "manifest.json");
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  EXPECT_EQ(ids->at("model.p.a"), (warehouse::RelationIdentity{"db", "main", "a_tbl"}));

  EXPECT_FALSE(adapter.adapter_type(dir_ / "missing.json"));
  EXPECT_FALSE(adapter.relation_identities(dir_ / "missing.json"));
}

// dbt-spark writes no database: its models are asked about by schema and identifier alone.
TEST_F(ReadManifest, RelationIdentitiesWithoutDatabase) {
  const std::string nodes = R"("nodes":{
    "model.p.nodb":{"unique_id":"model.p.nodb","resource_type":"model","name":"nodb",
                 "database":null,"schema":"default","alias":"x"},
    "model.p.noschema":{"unique_id":"model.p.noschema","resource_type":"model","name":"noschema",
                 "database":null,"schema":null,"alias":"y"},
    "model.p.full":{"unique_id":"model.p.full","resource_type":"model","name":"full",
                 "database":"main","schema":"default","alias":"full"}}})";
  DbtAdapter adapter;
  // For spark and DATABRICKS, written in different cases, nodb is listed without a database while
  // noschema stays out; under snowflake only the fully named model remains.
  for (const char* type : {"spark", "DATABRICKS"}) {
    SCOPED_TRACE(type);
    write(dir_ / "manifest.json",
          std::string(R"({"metadata":{"adapter_type":")") + type + "\"}," + nodes);
    auto ids = adapter.relation_identities(dir_ / "manifest.json");
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 2u);
    // The missing database is carried as nullopt, which no empty database text equals.
    EXPECT_EQ(ids->at("model.p.nodb"), (warehouse::RelationIdentity{std::nullopt, "default", "x"}));
    EXPECT_EQ(ids->at("model.p.full"), (warehouse::RelationIdentity{"main", "default", "full"}));
  }
  write(dir_ / "manifest.json",
        std::string(R"({"metadata":{"adapter_type":"snowflake"},)") + nodes);
  auto ids = adapter.relation_identities(dir_ / "manifest.json");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 1u);
  EXPECT_EQ(ids->count("model.p.full"), 1u);
}

using LoadCatalog = TempDir;

TEST_F(LoadCatalog, CatalogBesideTheManifestDecides) {
  // At first the manifest's directory holds only manifest.json, so there are no columns; the
  // catalog.json written beside it afterwards is read and sorted by index.
  fs::path manifest = dir_ / "target" / "manifest.json";
  write(manifest, "{}");
  DbtAdapter adapter;
  EXPECT_TRUE(load_catalog_columns(manifest).empty());  // nothing beside it
  EXPECT_FALSE(adapter.catalog_available(manifest));

  write(dir_ / "target" / "catalog.json",
        R"({"nodes":{"seed.p.s":{"columns":{"b":{"index":2},"a":{"index":1}}}}})");
  CatalogColumns cols = load_catalog_columns(manifest);
  EXPECT_EQ(cols["seed.p.s"], (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(adapter.catalog_available(manifest));

  // A relation without columns still makes the catalog available; empty groups do not.
  write(dir_ / "target" / "catalog.json", R"({"nodes":{"seed.p.s":{}}})");
  EXPECT_TRUE(adapter.catalog_available(manifest));
  write(dir_ / "target" / "catalog.json", R"({"nodes":{},"sources":{}})");
  EXPECT_FALSE(adapter.catalog_available(manifest));

  // An empty, truncated or mistyped catalog gives no columns rather than an error.
  for (const char* broken : {"", "{", R"({"nodes":{"n":{"columns":{"c":{"index":1.5}}}}})"}) {
    write(dir_ / "target" / "catalog.json", broken);
    EXPECT_TRUE(load_catalog_columns(manifest).empty()) << broken;
  }
}

// A directory named catalog.json is not read as a catalog, and paths with no usable parent, / and
// the empty path, give nothing.
TEST_F(LoadCatalog, ADirectoryNamedCatalogIsNoCatalogAndRootHasNoParent) {
  fs::path manifest = dir_ / "manifest.json";
  fs::create_directories(dir_ / "catalog.json");
  EXPECT_TRUE(load_catalog_columns(manifest).empty());
  EXPECT_TRUE(load_catalog_columns("/").empty());
  EXPECT_TRUE(load_catalog_columns("").empty());
}

TEST_F(LoadCatalog, BareFileNameLooksInTheCurrentDirectory) {
  write(dir_ / "catalog.json", R"({"sources":{"source.p.r.t":{"columns":{"c":{}}}}})");
  fs::path old = fs::current_path();
  // The working directory is restored before any check, so a failure cannot leave later tests
  // running inside dir_.
  fs::current_path(dir_);
  CatalogColumns cols = load_catalog_columns("manifest.json");
  fs::current_path(old);
  EXPECT_EQ(cols["source.p.r.t"], (std::vector<std::string>{"c"}));
}

// Every real manifest and catalog of the shared corpus reads without error.
TEST(Corpus, RealManifestsAndCatalogsRead) {
  // Skipped when the corpus is absent; otherwise every manifest must read with at least one node,
  // and every catalog must read.
  const fs::path root = test_support::corpus_dir() / "manifests";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) GTEST_SKIP() << test_support::corpus_skip_reason(root);
  int manifests = 0;
  int catalogs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    auto ends_with = [&](std::string_view suffix) {
      return name.size() >= suffix.size() && name.ends_with(suffix);
    };
    // Any file name ending in manifest.json or catalog.json counts, so prefixed names in the
    // corpus are read too.
    if (ends_with("manifest.json")) {
      auto m = read_manifest(entry.path());
      EXPECT_TRUE(m) << (m ? "" : m.error().message());
      if (m) {
        EXPECT_FALSE(m->nodes.empty()) << entry.path();
      }
      ++manifests;
    } else if (ends_with("catalog.json")) {
      auto c = read_catalog_file(entry.path());
      EXPECT_TRUE(c) << entry.path() << ": " << (c ? "" : c.error());
      ++catalogs;
    }
  }
  // Both counts must be positive, so an empty or moved corpus cannot pass unnoticed.
  EXPECT_GT(manifests, 0);
  EXPECT_GT(catalogs, 0);
}

}  // namespace
}  // namespace tovu::adapters::dbt
