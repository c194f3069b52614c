#include "core/adapters/dbt/analysis/resolve.h"

#include <gtest/gtest.h>

namespace tovu::adapters::dbt {
namespace {

using model::NodeId;
using model::OriginId;
using model::Upstream;

OriginPair node_col(const char* id, const char* col) {
  return OriginPair{Upstream::node(NodeId(id)), col};
}

ResolvedColumn col(const char* name, std::vector<OriginPair> origins = {}) {
  return ResolvedColumn{name, std::move(origins), std::nullopt, std::nullopt};
}

LocalSchema table(const char* id) { return LocalSchema::node(NodeId(id)); }

std::vector<OriginPair> ref(std::vector<std::string_view> parts, const RelationScope& scope,
                            const CatalogColumns& catalog = {}) {
  return resolve_column_ref(parts, scope, catalog);
}

TEST(ResolveColumnRef, SingleEntryResolvesInItsSchema) {
  // select x / X / sub.x from (select id as x from db.s.t) sub
  RelationScope scope{{"sub", LocalSchema::columns({col("x", {node_col("model.p.t", "id")})})}};
  EXPECT_EQ(ref({"x"}, scope), std::vector{node_col("model.p.t", "id")});
  EXPECT_EQ(ref({"X"}, scope), std::vector{node_col("model.p.t", "id")});
  std::vector<std::string_view> rest{"x"};
  EXPECT_EQ(resolve_qualified_ref("sub", rest, scope, {}),
            std::vector{node_col("model.p.t", "id")});
  // Qualifiers are exact text.
  EXPECT_TRUE(resolve_qualified_ref("SUB", rest, scope, {}).empty());

  // select t from db.s.t: the reference is the model's column t.
  RelationScope one_table{{"t", table("model.p.t")}};
  EXPECT_EQ(ref({"t"}, one_table), std::vector{node_col("model.p.t", "t")});
  // t.s.f on a table reads column s; t[1] has no parts left.
  std::vector<std::string_view> sf{"c", "d"};
  EXPECT_EQ(resolve_qualified_ref("t", sf, one_table, {}), std::vector{node_col("model.p.t", "c")});
  EXPECT_TRUE(resolve_qualified_ref("t", {}, one_table, {}).empty());
  EXPECT_TRUE(resolve_qualified_ref("nope", sf, one_table, {}).empty());
}

TEST(ResolveColumnRef, SeveralEntries) {
  RelationScope two_tables{{"m1", table("model.p.m1")}, {"m2", table("model.p.m2")}};
  EXPECT_TRUE(ref({"id"}, two_tables).empty());

  // select id from db.s.m1, (select 1 as k) d: credited to m1.
  RelationScope table_and_derived{{"m1", table("model.p.m1")},
                                  {"d", LocalSchema::columns({col("k")})}};
  EXPECT_EQ(ref({"id"}, table_and_derived), std::vector{node_col("model.p.m1", "id")});
  // d claims k even though k has no origins.
  EXPECT_TRUE(ref({"k"}, table_and_derived).empty());
  EXPECT_TRUE(ref({"K"}, table_and_derived).empty());

  // Two derived relations both holding the name: ambiguous.
  RelationScope two_derived{{"a", LocalSchema::columns({col("k", {node_col("model.p.a", "k")})})},
                            {"b", LocalSchema::columns({col("k", {node_col("model.p.b", "k")})})},
                            {"c", table("model.p.c")}};
  EXPECT_TRUE(ref({"k"}, two_derived).empty());

  // The longest joined name wins: a derived column literally named s.f beats column s.
  RelationScope dotted{{"a", LocalSchema::columns({col("s.f", {node_col("model.p.a", "x")})})},
                       {"b", LocalSchema::columns({col("s", {node_col("model.p.b", "s")})})}};
  EXPECT_EQ(ref({"s", "f"}, dotted), std::vector{node_col("model.p.a", "x")});
  EXPECT_EQ(ref({"s"}, dotted), std::vector{node_col("model.p.b", "s")});

  // Unknown and ambiguous entries never count as the single table.
  RelationScope with_unknown{{"m1", table("model.p.m1")}, {"u", LocalSchema::unknown()}};
  EXPECT_EQ(ref({"z"}, with_unknown), std::vector{node_col("model.p.m1", "z")});
  RelationScope empty;
  EXPECT_TRUE(ref({"z"}, empty).empty());
}

TEST(ResolveInSchema, ColumnsFallBackToShorterNames) {
  // s.f is no column, s is: the reference reads the origins of s.
  LocalSchema d = LocalSchema::columns({col("s", {node_col("model.p.t", "v")})});
  std::vector<std::string_view> parts{"s", "f"};
  EXPECT_EQ(resolve_in_schema(d, parts, {}), std::vector{node_col("model.p.t", "v")});

  // A longer match without origins does not end the search.
  LocalSchema e = LocalSchema::columns({col("s.f"), col("S", {node_col("model.p.t", "v")})});
  EXPECT_EQ(resolve_in_schema(e, parts, {}), std::vector{node_col("model.p.t", "v")});
  // First column of the name wins.
  LocalSchema twice = LocalSchema::columns(
      {col("s", {node_col("model.p.t", "a")}), col("s", {node_col("model.p.t", "b")})});
  EXPECT_EQ(resolve_in_schema(twice, std::vector<std::string_view>{"s"}, {}),
            std::vector{node_col("model.p.t", "a")});
  EXPECT_TRUE(resolve_in_schema(LocalSchema::unknown(), parts, {}).empty());
  // Case folding is ASCII only.
  LocalSchema accented =
      LocalSchema::columns({col("\xC3\x89t\xC3\xA9", {node_col("model.p.t", "e")})});
  EXPECT_TRUE(
      resolve_in_schema(accented, std::vector<std::string_view>{"\xC3\xA9t\xC3\xA9"}, {}).empty());
}

TEST(ResolveInSchema, AmbiguousIsSettledOnlyByCatalog) {
  // select x from db.s.t join db2.s.t on true
  LocalSchema amb = LocalSchema::ambiguous({table("model.p.t"), table("model.q.t")});
  RelationScope scope{{"t", amb}};
  EXPECT_TRUE(ref({"x"}, scope).empty());
  CatalogColumns both{{"model.p.t", {"x"}}, {"model.q.t", {"X", "y"}}};
  EXPECT_TRUE(ref({"x"}, scope, both).empty());
  EXPECT_EQ(ref({"y"}, scope, both), std::vector{node_col("model.q.t", "y")});
  // One member missing from the catalog makes the name unresolvable.
  CatalogColumns one{{"model.p.t", {"x"}}};
  EXPECT_TRUE(ref({"x"}, scope, one).empty());

  // Derived members qualify through their own lists; an unknown member spoils everything.
  LocalSchema mixed =
      LocalSchema::ambiguous({LocalSchema::columns({col("a", {node_col("model.p.u", "a0")})}),
                              LocalSchema::origin(OriginId("source.p.r.t"))});
  CatalogColumns src{{"source.p.r.t", {"b"}}};
  EXPECT_EQ(resolve_in_schema(mixed, std::vector<std::string_view>{"a"}, src),
            std::vector{node_col("model.p.u", "a0")});
  EXPECT_EQ(resolve_in_schema(mixed, std::vector<std::string_view>{"b", "c"}, src),
            (std::vector{OriginPair{Upstream::origin(OriginId("source.p.r.t")), "b"}}));
  LocalSchema spoiled = LocalSchema::ambiguous({LocalSchema::unknown(), table("model.p.t")});
  EXPECT_TRUE(resolve_in_schema(spoiled, std::vector<std::string_view>{"x"}, both).empty());
}

TEST(ScopeValues, CopiesAreIndependent) {
  CteScope ctes{{"a", LocalSchema::columns({col("x")})}};
  LocalSchema copy = ctes.at("a");
  copy.get_if<LocalSchema::Columns>()->columns.push_back(col("y"));
  EXPECT_EQ(ctes.at("a").get_if<LocalSchema::Columns>()->columns.size(), 1u);

  std::vector<OriginPair> acc{node_col("model.p.t", "a")};
  append_new_origins(acc, {node_col("model.p.t", "a"), node_col("model.p.t", "b"),
                           OriginPair{Upstream::origin(OriginId("model.p.t")), "a"}});
  EXPECT_EQ(acc.size(), 3u);
}

}  // namespace
}  // namespace tovu::adapters::dbt
