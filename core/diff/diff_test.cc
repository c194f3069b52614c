/*
 * Unit tests of diff and join_edit_script on small projects built by the helpers below. Each test
 * fixes the exact Change list, so order is checked as well as content: added columns at their
 * current place, removed ones after all current columns, struct field changes after the column's
 * own, join changes after the node's columns. Duplicate ids and names, the switch to the column
 * index on wide models and the tie-break of the join script each get a case.
 */
#include "core/diff/diff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/diff/join_script.h"
#include "lib/test_support/numbered.h"

namespace tovu::diff {
namespace {

using model::Column;
using model::Node;
using model::ParsedProject;
using model::StructField;
using J = model::JoinKind;
using std::nullopt;
using test_support::numbered;

// Leaves struct_fields as nullopt, so a plain column never takes part in struct field comparison.
Column col(std::string name, std::optional<std::string> type = nullopt,
           std::optional<std::string> expr = nullopt) {
  return Column{ColumnName(std::move(name)), std::move(type), std::move(expr), nullopt};
}

// Any vector, even an empty one, makes the column count as having a field list.
Column struct_col(std::string name, std::vector<StructField> fields) {
  Column c = col(std::move(name));
  c.struct_fields = std::move(fields);
  return c;
}

Node node(std::string id, std::vector<Column> columns, std::vector<J> joins = {}) {
  Node n;
  // The name is the text after the last '.', taken before `id` is moved from: "model.shop.a" gives
  // "a".
  n.name = id.substr(id.rfind('.') + 1);
  n.id = NodeId(std::move(id));
  n.columns = std::move(columns);
  n.joins = std::move(joins);
  return n;
}

ParsedProject project(std::vector<Node> nodes) {
  ParsedProject p;
  p.nodes = std::move(nodes);
  return p;
}

// Wraps each node in a one-node project, so the two nodes are compared whenever their ids agree.
std::vector<Change> diff_nodes(Node before, Node after) {
  return diff(project({std::move(before)}), project({std::move(after)}));
}

// The id that node("model.shop.a", ...) builds, so added and removed compare equal to the diff's
// output.
const NodeId kA("model.shop.a");

Change::ColumnAdded added(const char* c) { return {kA, ColumnName(c)}; }
Change::ColumnRemoved removed(const char* c) { return {kA, ColumnName(c)}; }

TEST(Diff, EmptyOrUnmatchedProjectsGiveNothing) {
  ParsedProject empty;
  ParsedProject one = project({node("model.shop.a", {col("x")})});
  EXPECT_TRUE(diff(empty, empty).empty());
  EXPECT_TRUE(diff(empty, one).empty());
  EXPECT_TRUE(diff(one, empty).empty());
  // Only in one project, and a materialization-only change: nothing.
  EXPECT_TRUE(diff(one, project({node("model.shop.b", {col("y")})})).empty());
  Node table = node("model.shop.a", {col("x")});
  table.materialization = model::Materialization::table();
  table.name = "renamed";
  // Name and materialization both differ from `one`, yet columns and joins, the only parts
  // compared, are the same.
  EXPECT_TRUE(diff(one, project({table})).empty());
}

TEST(Diff, ColumnChangesInOrder) {
  // Renamed column: added at its place, removed after every current column.
  auto changes = diff_nodes(node("model.shop.a", {col("id"), col("old"), col("z")}),
                            node("model.shop.a", {col("new"), col("id"), col("z")}));
  // Trace: new has no baseline match, so its Added comes first; id and z match with no types or
  // expressions; then the baseline pass finds old absent from current.
  EXPECT_EQ(changes, (std::vector<Change>{added("new"), removed("old")}));

  // No current columns: all removed; no Baseline columns: all added.
  EXPECT_EQ(diff_nodes(node("model.shop.a", {col("p"), col("q")}), node("model.shop.a", {})),
            (std::vector<Change>{removed("p"), removed("q")}));
  EXPECT_EQ(diff_nodes(node("model.shop.a", {}), node("model.shop.a", {col("p"), col("q")})),
            (std::vector<Change>{added("p"), added("q")}));
}

// Types count only when present on both sides and compare as exact text; expressions count
// whenever the optionals differ, one side absent included.
TEST(Diff, TypeAndExpressionChanges) {
  struct Case {
    const char* what;
    Column before;
    Column after;
    std::vector<Change> expected;
  };
  const ColumnName x("x");
  const std::vector<Case> cases = {
      {"type absent before", col("x"), col("x", "int"), {}},
      {"type absent now", col("x", "int"), col("x"), {}},
      {"same type", col("x", "int"), col("x", "int"), {}},
      {"case differs",
       col("x", "bigint"),
       col("x", "BIGINT"),
       {Change::ColumnTypeChanged{kA, x, "bigint", "BIGINT"}}},
      {"expression appears",
       col("x"),
       col("x", nullopt, "a + 1"),
       {Change::ColumnExpressionChanged{kA, x, nullopt, "a + 1"}}},
      {"expression vanishes",
       col("x", nullopt, "a + 1"),
       col("x"),
       {Change::ColumnExpressionChanged{kA, x, "a + 1", nullopt}}},
      {"expression rewritten",
       col("x", nullopt, "a + 1"),
       col("x", nullopt, "a + 2"),
       {Change::ColumnExpressionChanged{kA, x, "a + 1", "a + 2"}}},
      {"type then expression",
       col("x", "int", "a"),
       col("x", "bigint", "b"),
       {Change::ColumnTypeChanged{kA, x, "int", "bigint"},
        Change::ColumnExpressionChanged{kA, x, "a", "b"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diff_nodes(node("model.shop.a", {c.before}), node("model.shop.a", {c.after})),
              c.expected)
        << c.what;
  }
}

TEST(Diff, DuplicateColumnNamesCompareWithFirstBaselineColumn) {
  auto changes =
      diff_nodes(node("model.shop.a", {col("x", "int"), col("x", "bigint"), col("gone")}),
                 node("model.shop.a", {col("x", "bigint"), col("x", "bigint")}));
  const ColumnName x("x");
  // Both current x columns match the first baseline x (int), giving two type changes; the baseline
  // x of bigint is found by name in current, so only gone is Removed.
  EXPECT_EQ(changes, (std::vector<Change>{Change::ColumnTypeChanged{kA, x, "int", "bigint"},
                                          Change::ColumnTypeChanged{kA, x, "int", "bigint"},
                                          removed("gone")}));
}

TEST(Diff, WideModelsMatchLikeNarrowOnes) {
  // Past the scan limit the column index must still pick the first column of a name.
  std::vector<Column> before;
  std::vector<Column> after;
  // 100 columns lie past the 24-item scan limit, so the column index is what is tested; current
  // lists them in reverse order.
  for (int i = 0; i < 100; ++i) {
    before.push_back(col(numbered("c", i), "int"));
    after.push_back(col(numbered("c", 99 - i), "int"));
  }
  before.push_back(col("c5", "bigint"));  // a later duplicate is never the match
  after.push_back(col("fresh"));
  after[0].data_type = "smallint";  // c99
  // Reversal alone gives nothing, each name still finding its int column; c99 heads the current
  // list, so its type change precedes fresh's Added. The current c5 is int like the first baseline
  // c5, and the later bigint c5 is found by name, so it is not Removed.
  EXPECT_EQ(
      diff_nodes(node("model.shop.a", before), node("model.shop.a", after)),
      (std::vector<Change>{Change::ColumnTypeChanged{kA, ColumnName("c99"), "int", "smallint"},
                           added("fresh")}));
}

TEST(Diff, StructFieldChanges) {
  const ColumnName s("s");
  auto changes = diff_nodes(
      node("model.shop.a",
           {struct_col("s", {{"a", "int"}, {"b", nullopt}, {"c", "text"}}), col("after")}),
      node("model.shop.a",
           {struct_col("s", {{"d", "int"}, {"a", "bigint"}, {"b", "int"}}), col("after")}));
  // Trace: d is absent before, so Added; a goes from int to bigint; b had no type before, so
  // nothing; then c is absent now, so Removed. The plain column after gives nothing.
  EXPECT_EQ(changes,
            (std::vector<Change>{Change::StructFieldAdded{kA, s, "d"},
                                 Change::StructFieldTypeChanged{kA, s, "a", "int", "bigint"},
                                 Change::StructFieldRemoved{kA, s, "c"}}));

  // A list on one side only gives nothing; an empty list counts as a list.
  EXPECT_TRUE(diff_nodes(node("model.shop.a", {col("s")}),
                         node("model.shop.a", {struct_col("s", {{"a", "int"}})}))
                  .empty());
  // An empty baseline list is still compared, so field a is Added.
  EXPECT_EQ(diff_nodes(node("model.shop.a", {struct_col("s", {})}),
                       node("model.shop.a", {struct_col("s", {{"a", "int"}})})),
            (std::vector<Change>{Change::StructFieldAdded{kA, s, "a"}}));
}

TEST(Diff, StructChangesFollowTheColumnsOwnChanges) {
  Column before = struct_col("s", {{"a", "int"}});
  before.expression = "struct(x)";
  Column after = struct_col("s", {});
  after.expression = "struct()";
  const ColumnName s("s");
  // The expression change of s precedes its struct change, both before new's Added; gone, only in
  // baseline, comes last.
  EXPECT_EQ(
      diff_nodes(node("model.shop.a", {before, col("gone")}),
                 node("model.shop.a", {after, col("new")})),
      (std::vector<Change>{Change::ColumnExpressionChanged{kA, s, "struct(x)", "struct()"},
                           Change::StructFieldRemoved{kA, s, "a"}, added("new"), removed("gone")}));
}

// One join case; its `expected` tuples are turned into JoinChanged values in the test below.
struct JoinCase {
  const char* what;
  std::vector<J> before;
  std::vector<J> after;
  // (position, from, to)
  std::vector<std::tuple<std::size_t, std::optional<J>, std::optional<J>>> expected;
};

// Run of two: the script deletes both Inners, then inserts both Lefts; the first Delete stands
// alone at 0, the second pairs with the first Insert as a replacement at 0, and the last Insert
// lands at 1. Lone Deletes never advance the position, so all deleted stays at 0.
TEST(Diff, JoinChanges) {
  const std::vector<JoinCase> cases = {
      {"equal", {J::Inner, J::Left}, {J::Inner, J::Left}, {}},
      {"both empty", {}, {}, {}},
      {"first deleted", {J::Inner, J::Left}, {J::Left}, {{0, J::Inner, nullopt}}},
      {"all inserted", {}, {J::Left, J::Cross}, {{0, nullopt, J::Left}, {1, nullopt, J::Cross}}},
      {"replaced", {J::Inner}, {J::Left}, {{0, J::Inner, J::Left}}},
      {"last deleted", {J::Inner, J::Left}, {J::Inner}, {{1, J::Left, nullopt}}},
      {"run of two",
       {J::Inner, J::Inner},
       {J::Left, J::Left},
       {{0, J::Inner, nullopt}, {0, J::Inner, J::Left}, {1, nullopt, J::Left}}},
      {"all deleted", {J::Full, J::Cross}, {}, {{0, J::Full, nullopt}, {0, J::Cross, nullopt}}},
      {"replace between keeps",
       {J::Inner, J::Left, J::Inner},
       {J::Inner, J::Full, J::Inner},
       {{1, J::Left, J::Full}}},
      {"insert in the middle",
       {J::Inner, J::Inner},
       {J::Inner, J::Cross, J::Inner},
       {{1, nullopt, J::Cross}}},
  };
  for (const JoinCase& c : cases) {
    std::vector<Change> expected;
    for (const auto& [pos, from, to] : c.expected) {
      expected.emplace_back(Change::JoinChanged{kA, pos, from, to});
    }
    EXPECT_EQ(diff_nodes(node("model.shop.a", {}, c.before), node("model.shop.a", {}, c.after)),
              expected)
        << c.what;
  }
}

// For left,inner to inner,left the trace-back sees a tie at the end, emits Insert left, keeps
// inner, then deletes left; reversed that is Delete, Keep, Insert.
TEST(Diff, JoinEditScriptTiesGoToInsert) {
  using Op = JoinEditOp;
  // No common element: the backward trace prefers Insert on ties, so once reversed the Deletes
  // come first.
  EXPECT_EQ(join_edit_script(std::vector<J>{J::Inner, J::Inner}, std::vector<J>{J::Left, J::Left}),
            (std::vector<JoinEditStep>{{Op::Delete, J::Inner},
                                       {Op::Delete, J::Inner},
                                       {Op::Insert, J::Left},
                                       {Op::Insert, J::Left}}));
  // left,inner -> inner,left: one Keep either way; the tie-break decides which.
  EXPECT_EQ(join_edit_script(std::vector<J>{J::Left, J::Inner}, std::vector<J>{J::Inner, J::Left}),
            (std::vector<JoinEditStep>{
                {Op::Delete, J::Left}, {Op::Keep, J::Inner}, {Op::Insert, J::Left}}));
}

TEST(Diff, OrderIsCurrentNodeOrderColumnsThenJoins) {
  ParsedProject before =
      project({node("model.shop.a", {col("x")}, {J::Inner}), node("model.shop.b", {col("y")}),
               node("model.shop.a", {col("other")})});
  ParsedProject after = project({node("model.shop.b", {col("y"), col("y2")}),
                                 node("model.shop.a", {col("x"), col("x2")}, {J::Left})});
  const NodeId b("model.shop.b");
  // Baseline holds model.shop.a twice; only its first node, with x and Inner, is compared, so
  // column other is never Removed. Output follows current order: b's change, then a's column
  // change, then its join replacement at 0.
  EXPECT_EQ(diff(before, after),
            (std::vector<Change>{Change::ColumnAdded{b, ColumnName("y2")}, added("x2"),
                                 Change::JoinChanged{kA, 0, J::Inner, J::Left}}));
}

}  // namespace
}  // namespace tovu::diff
