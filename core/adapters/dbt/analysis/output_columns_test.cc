/*
 * Tests resolve_output_columns against each schema alternative and merge_set_branches on branches
 * that agree in some places and differ in others.
 */
#include "core/adapters/dbt/analysis/output_columns.h"

#include <gtest/gtest.h>

namespace tovu::adapters::dbt {
namespace {

using model::ColumnName;
using model::NodeId;
using model::OriginId;
using model::StructField;
using model::Upstream;

// Builds a pair whose upstream is a model node.
OriginPair nc(const char* id, const char* c) { return OriginPair{Upstream::node(NodeId(id)), c}; }

TEST(ResolveOutputColumns, ByAlternative) {
  KnownColumns known{{NodeId("model.p.a"), {ColumnName("x"), ColumnName("Y")}},
                     {NodeId("model.p.empty"), {}}};
  // The catalog entries for model.p.a and model.p.empty are there to show that `known` wins;
  // source.p.r.none shows that an empty catalog list gives none.
  CatalogColumns catalog{{"model.p.empty", {"c"}},
                         {"model.p.b", {"z"}},
                         {"model.p.a", {"ignored"}},
                         {"source.p.r.s", {"s1"}},
                         {"source.p.r.none", {}}};

  auto a = resolve_output_columns(LocalSchema::node(NodeId("model.p.a")), known, catalog);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 2u);
  // Each column's one origin is the model and that same column name, with its case kept ("Y").
  EXPECT_EQ((*a)[1], (ResolvedColumn{"Y", {nc("model.p.a", "Y")}, std::nullopt, std::nullopt}));

  // A model recorded with no columns is not looked up in the catalog.
  auto empty = resolve_output_columns(LocalSchema::node(NodeId("model.p.empty")), known, catalog);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto b = resolve_output_columns(LocalSchema::node(NodeId("model.p.b")), known, catalog);
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[0].origins, std::vector{nc("model.p.b", "z")});

  auto s = resolve_output_columns(LocalSchema::origin(OriginId("source.p.r.s")), known, catalog);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)[0].origins,
            std::vector{(OriginPair{Upstream::origin(OriginId("source.p.r.s")), "s1"})});

  EXPECT_FALSE(
      resolve_output_columns(LocalSchema::origin(OriginId("source.p.r.none")), known, catalog));
  // A model in neither map gives none.
  EXPECT_FALSE(resolve_output_columns(LocalSchema::node(NodeId("model.p.zz")), known, catalog));
  EXPECT_FALSE(resolve_output_columns(LocalSchema::unknown(), known, catalog));
  // An ambiguous schema gives none even when its only member would resolve.
  EXPECT_FALSE(resolve_output_columns(
      LocalSchema::ambiguous({LocalSchema::node(NodeId("model.p.a"))}), known, catalog));
  auto cols = resolve_output_columns(LocalSchema::columns({}), known, catalog);
  ASSERT_TRUE(cols);
  EXPECT_TRUE(cols->empty());
}

TEST(MergeSetBranches, KeepsWhatBothBranchesAgreeOn) {
  std::vector<StructField> f1{{"k", std::nullopt}};
  // f2 differs from f1 only in having a type, so the two field lists are not equal.
  std::vector<StructField> f2{{"k", "int"}};
  std::vector<ResolvedColumn> left{
      {"x", {nc("model.p.a", "x")}, "1", f1},
      {"y", {nc("model.p.a", "y"), nc("model.p.b", "y")}, "2", f1},
  };
  std::vector<ResolvedColumn> right{
      {"other", {nc("model.p.b", "x"), nc("model.p.a", "x")}, "1", f1},
      {"y", {nc("model.p.b", "y")}, "3", f2},
  };
  auto merged = merge_set_branches(left, right);
  ASSERT_EQ(merged.size(), 2u);
  // The left name "x" wins over "other"; b.x is appended after a.x, and the right's a.x is already
  // present. Both sides have "1" and f1, so both are kept.
  EXPECT_EQ(merged[0],
            (ResolvedColumn{"x", {nc("model.p.a", "x"), nc("model.p.b", "x")}, "1", f1}));
  // "2" against "3" and f1 against f2 disagree, so both are dropped; b.y was already among the
  // left's origins.
  EXPECT_EQ(merged[1],
            (ResolvedColumn{
                "y", {nc("model.p.a", "y"), nc("model.p.b", "y")}, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace tovu::adapters::dbt
