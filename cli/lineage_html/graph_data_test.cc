/*
 * Tests for the lineage export: Sketch and project_of turn short text into a ParsedProject, and
 * layout reduces build_graph_data's node records to "name@layer" in export order. The cases check
 * longest-chain layering, cycles and self-reads, the layer-then-byte-order sort, the record
 * fields, and the exact compact JSON that graph_data_json writes.
 */
#include "cli/lineage_html/graph_data.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tovu::lineage_html {
namespace {

using model::ColumnName;
using model::ColumnPair;
using model::LineageEdge;
using model::Materialization;
using model::NodeId;
using model::OriginId;
using model::ParsedProject;
using model::Upstream;

// A small project written as text: nodes "model.p.<name>", sources "source.p.s.<name>", edges
// "up>down" where an upstream starting with "src:" is a source and "x." names a missing node.
struct Sketch {
  // Each becomes a view model with id "model.p.<name>", in list order, which the stable sort keeps
  // among records of equal layer and name.
  std::vector<std::string> nodes;
  std::vector<std::string> origins;
  std::vector<std::string> edges;
};

// "x.ghost" gives "model.p.ghost", an id that no node has unless "ghost" is also listed, so it
// stands for a node absent from the project.
std::string node_id(const std::string& name) {
  return name.starts_with("x.") ? "model.p." + name.substr(2) : "model.p." + name;
}

ParsedProject project_of(const Sketch& sketch) {
  ParsedProject p;
  for (const auto& name : sketch.nodes) {
    p.nodes.push_back(model::Node{NodeId(node_id(name)), name, {}, {}, Materialization::view()});
  }
  for (const auto& name : sketch.origins) {
    p.origins.push_back(model::Origin{OriginId("source.p.s." + name), name});
  }
  for (const auto& edge : sketch.edges) {
    // The text before '>' is the upstream: a "src:" prefix makes an origin upstream, anything else
    // a node one; every sketch edge is model-level, with no column pair.
    const auto gt = edge.find('>');
    const std::string up = edge.substr(0, gt);
    const std::string down = edge.substr(gt + 1);
    Upstream upstream = up.starts_with("src:")
                            ? Upstream::origin(OriginId("source.p.s." + up.substr(4)))
                            : Upstream::node(NodeId(node_id(up)));
    p.edges.push_back(LineageEdge{std::move(upstream), NodeId(node_id(down)), std::nullopt});
  }
  return p;
}

// "name@layer" for each record, in export order.
std::vector<std::string> layout(const ParsedProject& p) {
  std::vector<std::string> out;
  // Only the names and layers are kept, so a test sees both the computed layer and the sort order.
  for (const auto& node : build_graph_data(p, adapters::DbtVocabulary{}).nodes) {
    out.push_back(node.name + "@" + std::to_string(node.layer));
  }
  return out;
}

TEST(GraphData, LayersAndOrder) {
  struct Case {
    const char* what;
    Sketch sketch;
    std::vector<std::string> expected;
  };
  // In the chain, raw>stg sets stg's base to 1, then stg>mid and mid>top give 2 and 3, while the
  // direct raw>top alone would give top only 1, so the longest chain wins. The ghost upstream is
  // not a node, so it counts like an origin and lifts a to 1; an edge into a ghost is dropped. The
  // origin "same" stays ahead of the node "same" because origins are added first and the sort is
  // stable.
  const std::vector<Case> cases = {
      {"no edges: everything in layer 0, sorted by name",
       {{"b", "a"}, {"c"}, {}},
       {"a@0", "b@0", "c@0"}},
      {"chain from a source; path lengths 1 and 3 give 3",
       {{"stg", "mid", "top"}, {"raw"}, {"src:raw>stg", "stg>mid", "mid>top", "src:raw>top"}},
       {"raw@0", "stg@1", "mid@2", "top@3"}},
      {"edges listed against the dependency order still settle",
       {{"top", "mid", "stg"}, {"raw"}, {"mid>top", "stg>mid", "src:raw>stg"}},
       {"raw@0", "stg@1", "mid@2", "top@3"}},
      {"an upstream that is not among the nodes counts as layer 0",
       {{"a"}, {}, {"x.ghost>a"}},
       {"a@1"}},
      {"an edge into a node that is not listed changes nothing",
       {{"a"}, {}, {"a>x.ghost"}},
       {"a@0"}},
      {"an origin that feeds nothing stays in layer 0, origin before a node of the same name",
       {{"same", "lit"}, {"same", "idle"}, {"src:same>lit"}},
       {"idle@0", "same@0", "same@0", "lit@1"}},
      {"two models reading each other share one layer",
       {{"a", "b"}, {}, {"b>a", "a>b"}},
       {"a@0", "b@0"}},
      {"a model reading itself stays at its depth, and so do its readers",
       {{"inc", "stg", "mart"},
        {"raw"},
        {"src:raw>stg", "stg>inc", "inc>inc", "inc>mart", "inc>inc"}},
       {"raw@0", "stg@1", "inc@2", "mart@3"}},
      {"a model reading only itself stays in layer 0",
       {{"alone"}, {}, {"alone>alone"}},
       {"alone@0"}},
      {"byte order: capitals first, a prefix before the longer name",
       {{"ab", "a", "B", "_x", "\xc3\xa9t\xc3\xa9"}, {}, {}},
       {"B@0", "_x@0", "a@0", "ab@0", "\xc3\xa9t\xc3\xa9@0"}},
  };
  // Byte order puts 'B' before '_' before 'a', and the accented name last because its first byte
  // is above every ASCII byte when compared unsigned; self-reads like inc>inc are left out of
  // layering, so inc takes 2 from stg.
  for (const Case& c : cases) {
    EXPECT_EQ(layout(project_of(c.sketch)), c.expected) << c.what;
  }
}

// A cycle (a model reading a model downstream of it by its relation name) is one step of
// depth: its models share the layer of the deepest way into it, and its readers come after.
TEST(GraphData, ACycleIsOneStep) {
  struct Case {
    const char* what;
    Sketch sketch;
    std::vector<std::string> expected;
  };
  // In the deepest-way case a and b form one component; s2>b gives it 3 while raw>a alone gives 1,
  // and the larger wins. In the two-cycle case {a,b} stays at 0, b>c lifts {c,d} to 1, and d>d is
  // skipped.
  const std::vector<Case> cases = {
      {"a three-model cycle alone",
       {{"a", "b", "c"}, {}, {"a>b", "b>c", "c>a"}},
       {"a@0", "b@0", "c@0"}},
      {"a cycle between two chains",
       {{"mart", "b", "a", "stg"}, {"raw"}, {"b>mart", "b>a", "a>b", "stg>a", "src:raw>stg"}},
       {"raw@0", "stg@1", "a@2", "b@2", "mart@3"}},
      {"the deepest way into the cycle decides",
       {{"a", "b", "s1", "s2"},
        {"raw"},
        {"src:raw>s1", "s1>s2", "s2>b", "src:raw>a", "a>b", "b>a"}},
       {"raw@0", "s1@1", "s2@2", "a@3", "b@3"}},
      {"two cycles in a row, one with a self-read",
       {{"a", "b", "c", "d"}, {}, {"a>b", "b>a", "b>c", "c>d", "d>c", "d>d"}},
       {"a@0", "b@0", "c@1", "d@1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout(project_of(c.sketch)), c.expected) << c.what;
  }
}

// Deep enough that a recursive walk would overflow the stack; listed against its order.
TEST(GraphData, LongChainListedBackwards) {
  // Edges are pushed from the end of the chain back to its start, so they run against the
  // dependency order, and the component walk has to go 100,000 nodes deep without recursion.
  Sketch sketch;
  const int length = 100000;
  for (int i = 0; i < length; ++i) sketch.nodes.push_back("m" + std::to_string(i));
  for (int i = length - 1; i > 0; --i) {
    sketch.edges.push_back("m" + std::to_string(i - 1) + ">m" + std::to_string(i));
  }
  const GraphData data = build_graph_data(project_of(sketch), adapters::DbtVocabulary{});
  EXPECT_EQ(data.nodes.front().layer, 0u);
  // Layers run from 0 to 99,999 along the chain, and sorting by layer puts the last model at the
  // end.
  EXPECT_EQ(data.nodes.back().name, "m" + std::to_string(length - 1));
  EXPECT_EQ(data.nodes.back().layer, static_cast<std::uint32_t>(length - 1));
}

TEST(GraphData, EdgeFromAModelToItselfStaysInTheExport) {
  const GraphData data = build_graph_data(
      project_of({{"inc"}, {"raw"}, {"src:raw>inc", "inc>inc"}}), adapters::DbtVocabulary{});
  // build_graph_data copies every project edge, so the self-edge is exported even though layering
  // skips it, and inc still gets layer 1 from raw alone.
  ASSERT_EQ(data.edges.size(), 2u);
  EXPECT_EQ(data.edges[1].upstream, "model.p.inc");
  EXPECT_EQ(data.edges[1].downstream, "model.p.inc");
  EXPECT_EQ(data.nodes.back().layer, 1u);
}

TEST(GraphData, DuplicateNodeIdsShareOneLayer) {
  // This node reuses the id "model.p.a": layers are keyed by id, so a2 reads a's layer 1 while
  // still becoming its own record, sorted after "a" by name.
  ParsedProject p = project_of({{"a", "b"}, {"raw"}, {"src:raw>a"}});
  p.nodes.push_back(model::Node{NodeId("model.p.a"), "a2", {}, {}, Materialization::table()});
  EXPECT_EQ(layout(p), (std::vector<std::string>{"b@0", "raw@0", "a@1", "a2@1"}));
}

// Covers a seed, which is a node whose id is in p.seeds and gets kind "seed" with no
// materialization, and a custom materialization whose text is kept as written.
TEST(GraphData, RecordsKindsColumnsAndEdges) {
  ParsedProject p;
  p.origins.push_back({OriginId("source.p.raw.t"), "t"});
  p.nodes.push_back(
      model::Node{NodeId("model.p.m"),
                  "m",
                  {model::Column{ColumnName("id"), "integer", std::nullopt, std::nullopt},
                   model::Column{ColumnName("n"), std::nullopt, "count(*)",
                                 std::vector<model::StructField>{{"f", "int"}}}},
                  {},
                  Materialization::other("Custom_Mat")});
  p.nodes.push_back(model::Node{NodeId("seed.p.s"), "s", {}, {}, Materialization::table()});
  p.seeds.insert(NodeId("seed.p.s"));
  p.edges.push_back({Upstream::origin(OriginId("source.p.raw.t")), NodeId("model.p.m"),
                     ColumnPair{ColumnName("id"), ColumnName("id")}});
  p.edges.push_back({Upstream::node(NodeId("seed.p.s")), NodeId("model.p.m"), std::nullopt});
  p.edges.push_back({Upstream::node(NodeId("seed.p.s")), NodeId("model.p.m"), std::nullopt});

  const GraphData data = build_graph_data(p, adapters::DbtVocabulary{});
  // Both layer-0 records sort by name, so "s" precedes "t" and the seed comes before the origin;
  // the struct fields of column n have no place in ExportColumn and are not exported.
  ASSERT_EQ(data.nodes.size(), 3u);
  EXPECT_EQ(data.nodes[0], (ExportNode{"seed.p.s", "s", "seed", std::nullopt, 0, {}}));
  EXPECT_EQ(data.nodes[1], (ExportNode{"source.p.raw.t", "t", "origin", std::nullopt, 0, {}}));
  EXPECT_EQ(data.nodes[2],
            (ExportNode{"model.p.m",
                        "m",
                        "node",
                        "Custom_Mat",
                        1,
                        {{"id", "integer", std::nullopt}, {"n", std::nullopt, "count(*)"}}}));
  // Repeated equal edges are exported as they are.
  EXPECT_EQ(data.edges,
            (std::vector<ExportEdge>{{"source.p.raw.t", "model.p.m", "id", "id"},
                                     {"seed.p.s", "model.p.m", std::nullopt, std::nullopt},
                                     {"seed.p.s", "model.p.m", std::nullopt, std::nullopt}}));
  EXPECT_EQ(data.node_term, "model");
  EXPECT_EQ(data.origin_term, "source");
  EXPECT_FALSE(data.initial_target);
  EXPECT_FALSE(data.initial_column);
}

TEST(GraphData, EmptyProjectJson) {
  // An empty project still writes both arrays and the two terms; the unset initial fields are left
  // out entirely.
  EXPECT_EQ(render_lineage_json(ParsedProject{}, adapters::DbtVocabulary{}),
            R"({"nodes":[],"edges":[],"node_term":"model","origin_term":"source"})");
}

TEST(GraphData, CompactJsonOfASmallProject) {
  ParsedProject p;
  p.origins.push_back({OriginId("source.shop.raw.orders"), "orders"});
  // The name holds a quote, a backslash, "</script>" and a newline; the expected text shows the
  // quote, the backslash and the newline escaped, with "<" and "/" passed through unchanged.
  p.nodes.push_back(
      model::Node{NodeId("model.shop.stg"),
                  "stg \"q\" \\ </script>\n",
                  {model::Column{ColumnName("id"), std::nullopt, std::nullopt, std::nullopt},
                   model::Column{ColumnName("total"), "numeric(10,2)", "a < b / 2", std::nullopt}},
                  {},
                  Materialization::incremental()});
  p.nodes.push_back(
      model::Node{NodeId("seed.shop.codes"), "codes", {}, {}, Materialization::table()});
  p.seeds.insert(NodeId("seed.shop.codes"));
  p.edges.push_back({Upstream::origin(OriginId("source.shop.raw.orders")), NodeId("model.shop.stg"),
                     ColumnPair{ColumnName("id"), ColumnName("id")}});
  p.edges.push_back(
      {Upstream::node(NodeId("seed.shop.codes")), NodeId("model.shop.stg"), std::nullopt});

  // codes and orders share layer 0 and sort by name, and stg follows at layer 1; column id has
  // neither type nor expression, so only its name is written.
  EXPECT_EQ(
      render_lineage_json(p, adapters::DbtVocabulary{}),
      R"j({"nodes":[)j"
      R"j({"id":"seed.shop.codes","name":"codes","kind":"seed","layer":0,"columns":[]},)j"
      R"j({"id":"source.shop.raw.orders","name":"orders","kind":"origin","layer":0,"columns":[]},)j"
      R"j({"id":"model.shop.stg","name":"stg \"q\" \\ </script>\n","kind":"node",)j"
      R"j("materialization":"incremental","layer":1,"columns":[{"name":"id"},)j"
      R"j({"name":"total","data_type":"numeric(10,2)","expression":"a < b / 2"}]}],)j"
      R"j("edges":[{"upstream":"source.shop.raw.orders","downstream":"model.shop.stg",)j"
      R"j("upstream_column":"id","downstream_column":"id"},)j"
      R"j({"upstream":"seed.shop.codes","downstream":"model.shop.stg"}],)j"
      R"j("node_term":"model","origin_term":"source"})j");
}

TEST(GraphData, InitialSelectionComesLast) {
  GraphData data;
  data.node_term = "model";
  data.origin_term = "source";
  data.initial_target = "model.p.a";
  // An empty string is present, not absent, so it is still written; only a nullopt field is left
  // out, and both initial fields come after the terms.
  data.initial_column = "";
  EXPECT_EQ(graph_data_json(data),
            R"({"nodes":[],"edges":[],"node_term":"model","origin_term":"source",)"
            R"("initial_target":"model.p.a","initial_column":""})");
}

TEST(GraphData, InvalidUtf8IsReplacedSoTheDocumentStaysValid) {
  ParsedProject p;
  // The trailing 0xFF byte makes the name invalid UTF-8, so owned_text replaces it through
  // lossy_utf8, and the expected output holds the replacement character's three UTF-8 bytes.
  p.nodes.push_back(model::Node{NodeId("model.p.bad"), "bad\xff", {}, {}, Materialization::view()});
  EXPECT_THAT(render_lineage_json(p, adapters::DbtVocabulary{}),
              testing::HasSubstr("\"name\":\"bad\xef\xbf\xbd\""));
}

}  // namespace
}  // namespace tovu::lineage_html
