/*
 * Tests name resolution, the error messages, and the model-level and column-level walks on small
 * projects built with the project builder. Each check compares exact list contents and order.
 * Together they pin down breadth-first order, listing each result once, cycles, source edges, ids
 * that name no node, and unresolved columns.
 */
#include "core/lineage/lineage.h"
#include "core/test_support/project_builder.h"
#include "lib/test_support/numbered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovu::lineage {
namespace {

using model::Column;
using model::LineageEdge;
using model::Node;
using model::ParsedProject;
using model::Upstream;
using std::nullopt;
using test_support::numbered;

using Project = test_support::ProjectBuilder;

// These helpers turn literals into NodeId and ColumnRef vectors so results can be compared
// directly.
std::vector<NodeId> ids(std::initializer_list<const char*> texts) {
  std::vector<NodeId> out;
  for (const char* t : texts) out.emplace_back(t);
  return out;
}

std::vector<ColumnRef> refs(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<ColumnRef> out;
  for (const auto& [n, c] : pairs) out.push_back({NodeId(n), ColumnName(c)});
  return out;
}

TEST(ResolveTarget, MatchesByNameAndPackage) {
  Project p;
  // orphan has no dot and model. has an empty second part, which covers both edges of the package
  // split.
  p.node("model.shop.orders")
      .node("model.finance.orders")
      .node("seed.shop.codes")
      .named("orphan", "lonely", {})
      .named("model.", "dotted", {});
  const ParsedProject& project = p.get();
  // Only one node is named codes, so the seed resolves without a package.
  EXPECT_EQ(resolve_target(project, "codes", nullopt), NodeId("seed.shop.codes"));
  EXPECT_EQ(resolve_target(project, "orders", "finance"), NodeId("model.finance.orders"));
  EXPECT_EQ(resolve_target(project, "lonely", nullopt), NodeId("orphan"));
  // An id without a second part never matches a package; an empty second part is a part.
  EXPECT_EQ(resolve_target(project, "lonely", "orphan").error(),
            LineageError(LineageError::ModelNotFound{"lonely"}));
  EXPECT_EQ(resolve_target(project, "dotted", ""), NodeId("model."));
  // Names are matched case-sensitively, so Orders finds nothing.
  EXPECT_FALSE(resolve_target(project, "Orders", nullopt).has_value());

  auto ambiguous = resolve_target(project, "orders", nullopt);
  ASSERT_FALSE(ambiguous.has_value());
  // The candidates keep node order, so shop comes before finance as they were added.
  EXPECT_EQ(ambiguous.error(), LineageError(LineageError::AmbiguousModel{
                                   "orders", ids({"model.shop.orders", "model.finance.orders"})}));
  EXPECT_EQ(ambiguous.error().message(),
            "\"orders\" matches more than one model in the project "
            "([\"model.shop.orders\", \"model.finance.orders\"]) -- disambiguate by package");
}

TEST(LineageError, Messages) {
  EXPECT_EQ(LineageError(LineageError::ModelNotFound{"we\"ird\tname"}).message(),
            "no model named \"we\\\"ird\\tname\" was found in the project");
  EXPECT_EQ(LineageError(LineageError::ColumnNotFound{"orders", "Order_ID"}).message(),
            "model \"orders\" has no column named \"Order_ID\"");
}

TEST(Trace, ModelLevelWalks) {
  Project p;
  p.node("model.p.a").node("model.p.b").node("model.p.c").node("model.p.d");
  // a feeds b through both a column edge and a model edge, and raw.x feeds both a and b, so
  // repeated routes must still be listed once.
  p.source_edge("source.p.raw.x", "model.p.a")
      .col_edge("model.p.a", "k", "model.p.b", "k")
      .model_edge("model.p.a", "model.p.b")
      .source_col_edge("source.p.raw.y", "v", "model.p.b", "v")
      .source_edge("source.p.raw.x", "model.p.b")
      .model_edge("model.p.b", "model.p.c")
      .model_edge("model.p.b", "model.p.ghost")  // not in the node list: still reported and walked
      .model_edge("model.p.ghost", "model.p.d");
  auto both = trace(p.get(), "c", nullopt, Direction::Both);
  ASSERT_TRUE(both.has_value());
  // From c the walk finds b first, then a through b's edges. raw.y comes from b's column edge and
  // raw.x from b's source edge, and raw.x reached again from a is not repeated.
  EXPECT_EQ(both->upstream, ids({"model.p.b", "model.p.a"}));
  EXPECT_EQ(both->upstream_origins,
            (std::vector<OriginId>{OriginId("source.p.raw.y"), OriginId("source.p.raw.x")}));
  EXPECT_TRUE(both->downstream.empty());

  auto down = trace(p.get(), "a", nullopt, Direction::DownstreamOnly);
  // ghost is not a node, yet its edge to d is followed, so d comes after it.
  EXPECT_EQ(down->downstream, ids({"model.p.b", "model.p.c", "model.p.ghost", "model.p.d"}));
  EXPECT_TRUE(down->upstream.empty());
  EXPECT_TRUE(down->upstream_origins.empty());

  auto up = trace(p.get(), "a", nullopt, Direction::UpstreamOnly);
  // a has no node feeders, only the source raw.x.
  EXPECT_EQ(up->upstream_origins, std::vector<OriginId>{OriginId("source.p.raw.x")});
  EXPECT_TRUE(up->downstream.empty());

  EXPECT_EQ(trace(p.get(), "nope", nullopt, Direction::Both).error(),
            LineageError(LineageError::ModelNotFound{"nope"}));
}

TEST(Trace, CycleNeverListsTheTarget) {
  Project p;
  p.node("model.p.a").node("model.p.b").node("model.p.c");
  p.model_edge("model.p.a", "model.p.b")
      .model_edge("model.p.b", "model.p.c")
      .model_edge("model.p.c", "model.p.a");
  auto t = trace(p.get(), "b", nullopt, Direction::Both);
  // From b the cycle is walked each way until it returns to b, which was visited from the start
  // and so is never listed.
  EXPECT_EQ(t->upstream, ids({"model.p.a", "model.p.c"}));
  EXPECT_EQ(t->downstream, ids({"model.p.c", "model.p.a"}));
}

TEST(TraceColumn, WalksBothWays) {
  Project p;
  p.node("model.p.stg", {"id", "amt"})
      .node("model.p.mid", {"id", "total"})
      .node("model.p.out", {"t"});
  p.source_col_edge("source.p.raw.o", "id", "model.p.stg", "id")
      .source_col_edge("source.p.raw.o", "amount", "model.p.stg", "amt")
      .source_edge("source.p.raw.o", "model.p.stg")
      .col_edge("model.p.stg", "amt", "model.p.mid", "total")
      .col_edge("model.p.stg", "id", "model.p.mid", "total")
      .source_col_edge("source.p.raw.o", "amount", "model.p.mid",
                       "total")  // second path, same pair
      .model_edge("model.p.stg", "model.p.mid")
      .col_edge("model.p.mid", "total", "model.p.out", "t")
      .model_edge("model.p.mid", "model.p.out")
      .model_edge("model.p.mid", "model.p.literal_only");  // reads mid but names no column of it

  auto up = trace_column(p.get(), "out", nullopt, "t", Direction::Both);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->upstream,
            refs({{"model.p.mid", "total"}, {"model.p.stg", "amt"}, {"model.p.stg", "id"}}));
  // raw.o amount is reached twice, directly into mid.total and again through stg.amt, but it is
  // listed once; the id column arrives later, through stg.id.
  EXPECT_EQ(up->upstream_origins,
            (std::vector<OriginColumnRef>{{OriginId("source.p.raw.o"), ColumnName("amount")},
                                          {OriginId("source.p.raw.o"), ColumnName("id")}}));
  // Every node reached has a column edge for its column, and out has no readers, so nothing is
  // unresolved.
  EXPECT_TRUE(up->upstream_unresolved.empty());
  EXPECT_TRUE(up->downstream.empty());
  EXPECT_TRUE(up->downstream_unresolved.empty());

  auto down = trace_column(p.get(), "stg", nullopt, "id", Direction::DownstreamOnly);
  EXPECT_EQ(down->downstream, refs({{"model.p.mid", "total"}, {"model.p.out", "t"}}));
  // mid has readers (out, literal_only) and one names total, so it resolves; out has none.
  EXPECT_TRUE(down->downstream_unresolved.empty());
  EXPECT_TRUE(down->upstream.empty());
  EXPECT_TRUE(down->upstream_origins.empty());
}

TEST(TraceColumn, UnresolvedNodes) {
  Project p;
  // b reads a only at model level; c reads b.y by column; the target c.lit is computed from
  // literals although c reads b.
  p.node("model.p.a", {"x"}).node("model.p.b", {"y", "w"}).node("model.p.c", {"z", "lit"});
  p.model_edge("model.p.a", "model.p.b")
      .col_edge("model.p.b", "y", "model.p.c", "z")
      .model_edge("model.p.b", "model.p.c")
      .col_edge("model.p.a", "x", "model.p.b", "w");

  // c is fed by b but no edge names lit, so the target itself is unresolved and nothing is walked.
  auto lit = trace_column(p.get(), "c", nullopt, "lit", Direction::UpstreamOnly);
  EXPECT_TRUE(lit->upstream.empty());
  EXPECT_EQ(lit->upstream_unresolved, ids({"model.p.c"}));

  auto z = trace_column(p.get(), "c", nullopt, "z", Direction::UpstreamOnly);
  // b is fed only by the model edge from a and by the a.x to b.w column edge, neither of which
  // names y, so b is unresolved.
  EXPECT_EQ(z->upstream, refs({{"model.p.b", "y"}}));
  EXPECT_EQ(z->upstream_unresolved, ids({"model.p.b"}));

  // Downstream: a.x reaches b.w, which nothing reads by column though c reads b.
  auto x = trace_column(p.get(), "a", nullopt, "x", Direction::DownstreamOnly);
  EXPECT_EQ(x->downstream, refs({{"model.p.b", "w"}}));
  EXPECT_EQ(x->downstream_unresolved, ids({"model.p.b"}));

  // No edges at all: not unresolved.
  Project lone;
  lone.node("model.p.solo", {"c"});
  // solo has no edges, so it is never counted as connected and the result equals an empty
  // ColumnTrace.
  EXPECT_EQ(*trace_column(lone.get(), "solo", nullopt, "c", Direction::Both), ColumnTrace{});
}

TEST(TraceColumn, CyclesAndMissingColumns) {
  Project p;
  p.node("model.p.a", {"x"}).node("model.p.b", {"x"});
  p.col_edge("model.p.a", "x", "model.p.b", "x").col_edge("model.p.b", "x", "model.p.a", "x");
  auto t = trace_column(p.get(), "a", nullopt, "x", Direction::Both);
  // a.x and b.x feed each other, so each direction reaches b.x and stops at a.x, which was visited
  // from the start.
  EXPECT_EQ(t->upstream, refs({{"model.p.b", "x"}}));
  EXPECT_EQ(t->downstream, refs({{"model.p.b", "x"}}));

  EXPECT_EQ(trace_column(p.get(), "a", nullopt, "X", Direction::Both).error(),
            LineageError(LineageError::ColumnNotFound{"a", "X"}));
  // A package that matches no id gives ModelNotFound before the column is checked.
  EXPECT_EQ(trace_column(p.get(), "a", "nope", "x", Direction::Both).error(),
            LineageError(LineageError::ModelNotFound{"a"}));
}

TEST(TraceColumn, WidelyConnectedNodesKeepEdgeOrder) {
  // More edges at one node than a short scan handles, mixed with model-level edges.
  Project p;
  p.node("model.p.hub", {"x", "y"}).node("model.p.wide", {"x"});
  std::vector<ColumnRef> down;
  std::vector<ColumnRef> up;
  // Each round adds a column edge and a model edge at hub and at wide. Readers repeat every 40
  // rounds and feeders every 30, so the groups at hub and wide grow long.
  for (int i = 0; i < 120; ++i) {
    const std::string reader = numbered("model.p.r", i % 40);
    const std::string feeder = numbered("model.p.f", i % 30);
    const std::string column = i % 4 == 0 ? "x" : "y";
    p.col_edge("model.p.hub", column, reader, numbered("c", i));
    p.model_edge("model.p.hub", reader);
    p.col_edge(feeder, numbered("u", i % 7), "model.p.wide", i % 5 == 0 ? "x" : "z");
    p.model_edge(feeder, "model.p.wide");
    // Every fourth edge names hub.x, and each c column is distinct, so the expected list is those
    // edges in the order they were added.
    if (column == "x") down.push_back({NodeId(reader), ColumnName(numbered("c", i))});
    if (i % 5 == 0) {
      ColumnRef ref{NodeId(feeder), ColumnName(numbered("u", i % 7))};
      // The expected list keeps only the first occurrence of each feeder and column pair, as the
      // walk's visited set does.
      if (std::find(up.begin(), up.end(), ref) == up.end()) up.push_back(ref);
    }
  }
  auto hub = trace_column(p.get(), "hub", nullopt, "x", Direction::DownstreamOnly);
  EXPECT_EQ(hub->downstream, down);
  // The readers have no edges of their own, so nothing is unresolved.
  EXPECT_TRUE(hub->downstream_unresolved.empty());
  auto wide = trace_column(p.get(), "wide", nullopt, "x", Direction::UpstreamOnly);
  EXPECT_EQ(wide->upstream, up);
  // The feeders have no upstream edges; the target resolves.
  EXPECT_TRUE(wide->upstream_unresolved.empty());
}

}  // namespace
}  // namespace tovu::lineage
