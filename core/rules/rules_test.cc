/*
 * Tests the Rules end to end: each case builds projects with ProjectBuilder, runs `evaluate` under
 * DefaultPreset's Severities and compares Finding kinds and Severities, order included. Cases
 * cover type and join ranks, the breadth-first expression walk, both paths of the removed-column
 * rule, Severity from the loaded configuration, and order when one node has many readers.
 */
#include "core/rules/rules.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/rules/narrowing.h"
#include "core/test_support/project_builder.h"
#include "lib/test_support/numbered.h"

namespace tovu::rules {
namespace {

using diff::Change;
using model::Column;
using model::LineageEdge;
using model::Node;
using model::OriginId;
using model::ParsedProject;
using model::Upstream;
using J = model::JoinKind;
using std::nullopt;
using test_support::numbered;

using Project = test_support::ProjectBuilder;

// The loaded configuration is accepted as it is.
static_assert(SeveritySource<config::Config>);

// Stands in for the configuration: the default preset's Severities.
struct DefaultPreset {
  // Pass for column-added, Warn for the three listed, Error for the other four Rules.
  Severity severity_for(RuleId rule) const {
    switch (rule) {
      case RuleId::ColumnAdded: return Severity::Pass;
      case RuleId::ColumnTypeNarrowed:
      case RuleId::JoinCardinalityLoosened:
      case RuleId::ColumnExpressionChanged: return Severity::Warn;
      default: return Severity::Error;
    }
  }
};

// Goes through the SeveritySource overload of `evaluate`.
std::vector<Finding> run(const Project& baseline, const Project& current,
                         std::vector<Change> changes) {
  return evaluate(baseline.get(), current.get(), changes, DefaultPreset{});
}

// Drops Severities, for tests that check only which Findings appear and their order.
std::vector<FindingKind> kinds(const std::vector<Finding>& findings) {
  std::vector<FindingKind> out;
  for (const Finding& f : findings) out.push_back(f.kind);
  return out;
}

const NodeId kA("model.p.a");
const NodeId kB("model.p.b");
const NodeId kC("model.p.c");
const ColumnName kX("x");

TEST(IntegerWidth, ClassifiesOnlyPlainIntegerNames) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"tinyint", 0},
      {"smallint", 1},
      {"int", 2},
      {"integer", 2},
      {"bigint", 3},
      {"  BIGINT\t", 3},
      {"InTeGeR", 2},
      {"\u00a0int\u3000", 2},
      {"int64", nullopt},
      {"int32", nullopt},
      {"int(11)", nullopt},
      {"bigint unsigned", nullopt},
      {"varchar(10)", nullopt},
      {"decimal(5,2)", nullopt},
      {"", nullopt},
      {"number(38,0)", nullopt},
  };
  // Case, tabs and non-ASCII spaces around a name are ignored; any extra text, such as a size or
  // 'unsigned', gives no width.
  for (const auto& [text, width] : cases) EXPECT_EQ(integer_width(text), width) << text;
}

TEST(Rules, SeveritiesComeFromTheConfiguration) {
  Project empty;
  config::Config config;  // default preset
  // An explicit rules entry overrides the preset for that Rule only.
  config.rules[RuleId::ColumnExpressionChanged] = Severity::Error;
  // The loaded configuration type goes straight in through the SeveritySource overload.
  auto findings =
      evaluate(empty.get(), empty.get(),
               {Change::ColumnAdded{kA, kX}, Change::ColumnExpressionChanged{kA, kX, "a", "b"},
                Change::JoinChanged{kA, 0, J::Inner, J::Left}},
               config);
  // Even on an empty project each change gives a Finding: the walk reports its start column, and
  // inner to left is a loosening.
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].severity, Severity::Pass);   // preset
  EXPECT_EQ(findings[1].severity, Severity::Error);  // explicit entry wins
  EXPECT_EQ(findings[2].severity, Severity::Warn);   // preset
  // The strict preset raises column-added from pass to warn.
  config.preset = config::Preset::Strict;
  EXPECT_EQ(evaluate(empty.get(), empty.get(), {Change::ColumnAdded{kA, kX}}, config)[0].severity,
            Severity::Warn);
}

TEST(Rules, TypeNarrowing) {
  struct Case {
    const char* from;
    const char* to;
    bool narrowed;
  };
  // Widenings, equal widths (integer to int) and any non-integer name on either side give nothing.
  const std::vector<Case> cases = {
      {"INT", "smallint", true},
      {" BIGINT ", "int", true},
      {"bigint", "tinyint", true},
      {"integer", "int", false},
      {"int", "bigint", false},
      {"bigint", "varchar", false},
      {"varchar(20)", "varchar(10)", false},
      {"decimal(10,2)", "decimal(5,2)", false},
      {"int64", "int32", false},
      {"bigint unsigned", "int", false},
      {"int(11)", "smallint", false},
  };
  Project empty;
  for (const Case& c : cases) {
    std::vector<Finding> column =
        run(empty, empty, {Change::ColumnTypeChanged{kA, kX, c.from, c.to}});
    std::vector<Finding> field =
        run(empty, empty, {Change::StructFieldTypeChanged{kA, kX, "f", c.from, c.to}});
    if (c.narrowed) {
      EXPECT_EQ(column,
                (std::vector<Finding>{
                    {FindingKind::ColumnTypeNarrowed{kA, kX, c.from, c.to}, Severity::Warn}}))
          << c.from << " -> " << c.to;
      // Same narrowing, another Rule: under DefaultPreset struct fields are Error and columns
      // Warn.
      EXPECT_EQ(
          field,
          (std::vector<Finding>{
              {FindingKind::StructFieldTypeNarrowed{kA, kX, "f", c.from, c.to}, Severity::Error}}))
          << c.from << " -> " << c.to;
    } else {
      // Empty, not a Pass Finding: a change that does not narrow is no Finding at all.
      EXPECT_TRUE(column.empty()) << c.from << " -> " << c.to;
      EXPECT_TRUE(field.empty()) << c.from << " -> " << c.to;
    }
  }
}

TEST(Rules, JoinLoosening) {
  struct Case {
    std::optional<J> from;
    std::optional<J> to;
    bool loosened;
  };
  // Left and right share a rank; cross and an absent kind never count.
  const std::vector<Case> cases = {
      {J::Inner, J::Left, true},  {J::Inner, J::Right, true}, {J::Inner, J::Full, true},
      {J::Left, J::Full, true},   {J::Right, J::Full, true},  {J::Full, J::Left, false},
      {J::Left, J::Right, false}, {J::Left, J::Inner, false}, {J::Inner, J::Cross, false},
      {J::Cross, J::Full, false}, {nullopt, J::Full, false},  {J::Inner, nullopt, false},
  };
  Project empty;
  for (const Case& c : cases) {
    // Position 3 is carried into the Finding unchanged.
    auto findings = run(empty, empty, {Change::JoinChanged{kA, 3, c.from, c.to}});
    if (c.loosened) {
      EXPECT_EQ(
          kinds(findings),
          (std::vector<FindingKind>{FindingKind::JoinCardinalityLoosened{kA, 3, *c.from, *c.to}}));
    } else {
      EXPECT_TRUE(findings.empty());
    }
  }
}

TEST(Rules, AddedAndStructChangesAlwaysFindAtConfiguredSeverity) {
  Project empty;
  auto findings = run(empty, empty,
                      {Change::ColumnAdded{kA, kX}, Change::StructFieldAdded{kA, kX, "f"},
                       Change::StructFieldRemoved{kA, kX, "g"}});
  // These changes always yield a Finding; only the Severity differs by Rule.
  EXPECT_EQ(findings, (std::vector<Finding>{
                          {FindingKind::ColumnAdded{kA, kX}, Severity::Pass},
                          {FindingKind::StructFieldAdded{kA, kX, "f"}, Severity::Error},
                          {FindingKind::StructFieldRemoved{kA, kX, "g"}, Severity::Error}}));
  EXPECT_EQ(findings[0].kind.rule(), RuleId::ColumnAdded);

  // A plain lookup works the same; Severity never suppresses a Finding.
  auto all_pass = evaluate(empty.get(), empty.get(), {Change::ColumnAdded{kA, kX}},
                           SeverityLookup([](RuleId) { return Severity::Pass; }));
  EXPECT_EQ(all_pass.size(), 1u);
}

TEST(Rules, ExpressionChangeWalksCurrentLineageBreadthFirst) {
  Project current;
  // a.x feeds b.y and d.w, b.y feeds c.z twice and c.z loops back to a.x; the model edge, the
  // source edge and a.other must be ignored.
  current.col_edge("model.p.a", "x", "model.p.b", "y")
      .col_edge("model.p.b", "y", "model.p.c", "z")
      .col_edge("model.p.a", "x", "model.p.d", "w")
      .model_edge("model.p.a", "model.p.e")                 // never followed
      .source_col_edge("model.p.a", "x", "model.p.f", "v")  // origins never match
      .col_edge("model.p.c", "z", "model.p.a", "x")         // cycle back to the start
      .col_edge("model.p.a", "other", "model.p.g", "q")     // another column
      .col_edge("model.p.b", "y", "model.p.c", "z");        // duplicate edge
  auto findings =
      run(Project{}, current, {Change::ColumnExpressionChanged{kA, kX, nullopt, "x + 1"}});
  // The expected kind for the change of a.x reaching node.col.
  auto f = [](const char* node, const char* col) {
    return FindingKind::ColumnExpressionChanged{kA, kX, NodeId(node), ColumnName(col)};
  };
  // Breadth-first in edge order: a.x, its readers b.y and d.w, then c.z from b.y; the cycle and
  // the duplicate add nothing.
  EXPECT_EQ(kinds(findings), (std::vector<FindingKind>{f("model.p.a", "x"), f("model.p.b", "y"),
                                                       f("model.p.d", "w"), f("model.p.c", "z")}));
  // All walk Findings share one Rule, so one Severity, Warn here.
  for (const Finding& finding : findings) EXPECT_EQ(finding.severity, Severity::Warn);

  // Nothing reads it: just the column itself. Two changes walk independently.
  const NodeId lone("model.p.lone");
  auto two = run(Project{}, current,
                 {Change::ColumnExpressionChanged{lone, kX, "1", "2"},
                  Change::ColumnExpressionChanged{kB, ColumnName("y"), "1", nullopt}});
  // From b.y the walk reaches c.z, then a.x by the cycle, then d.w from a.x; a.x now reports
  // because the start is b.y.
  EXPECT_EQ(kinds(two),
            (std::vector<FindingKind>{
                FindingKind::ColumnExpressionChanged{lone, kX, lone, kX},
                FindingKind::ColumnExpressionChanged{kB, ColumnName("y"), kB, ColumnName("y")},
                FindingKind::ColumnExpressionChanged{kB, ColumnName("y"), kC, ColumnName("z")},
                FindingKind::ColumnExpressionChanged{kB, ColumnName("y"), kA, kX},
                FindingKind::ColumnExpressionChanged{kB, ColumnName("y"), NodeId("model.p.d"),
                                                     ColumnName("w")},
            }));
}

TEST(Rules, RemovedColumnActiveReferences) {
  // Baseline: a.x is read by b.y, c.z, d.w (twice), e.v; and a.other by b.o.
  Project baseline;
  // Traced: b keeps the same edge, d lost w (two edges, two Findings), e is gone and f has no
  // columns; c still has z but is fed from a.other, so it stays silent.
  baseline.col_edge("model.p.a", "x", "model.p.b", "y")
      .col_edge("model.p.a", "x", "model.p.c", "z")
      .col_edge("model.p.a", "x", "model.p.d", "w")
      .col_edge("model.p.a", "x", "model.p.d", "w")
      .col_edge("model.p.a", "x", "model.p.e", "v")
      .col_edge("model.p.a", "x", "model.p.f", "u")
      .model_edge("model.p.a", "model.p.g")
      .source_col_edge("model.p.a", "x", "model.p.h", "t")
      .col_edge("model.p.a", "other", "model.p.b", "o");
  Project current;
  current.node("model.p.a", {"other"})
      .node("model.p.b", {"y", "o"})  // same edge still there: active
      .node("model.p.c", {"z"})       // still has z but reads something else: fine
      .node("model.p.d", {"zz"})      // lost its column: active (twice)
      .node("model.p.f", {})          // columns unknown now: active
      .node("model.p.h", {"t"})
      .col_edge("model.p.a", "x", "model.p.b", "y")
      .col_edge("model.p.a", "other", "model.p.c", "z");
  // e is gone from the current project: active.
  auto findings = run(baseline, current, {Change::ColumnRemoved{kA, kX}});
  auto f = [](const char* node, const char* col) {
    return FindingKind::ColumnRemovedWithActiveReferences{kA, kX, NodeId(node), ColumnName(col)};
  };
  EXPECT_EQ(kinds(findings),
            (std::vector<FindingKind>{f("model.p.b", "y"), f("model.p.d", "w"), f("model.p.d", "w"),
                                      f("model.p.e", "v"), f("model.p.f", "u")}));
  // Error comes from DefaultPreset's default branch.
  EXPECT_EQ(findings[0].severity, Severity::Error);

  // A column nothing read: nothing.
  EXPECT_TRUE(run(baseline, current, {Change::ColumnRemoved{kA, ColumnName("nobody")}}).empty());
}

TEST(Rules, ModelsStillNamingARemovedColumnAreActive) {
  const Upstream a = Upstream::node(kA);
  Project baseline;
  // This node order (a, c, b, d, e, f) sets the order of the reference-path Findings, not edge or
  // reference order.
  baseline.node("model.p.a", {"x"})
      .node("model.p.c", {"z"})
      .node("model.p.b", {"y"})
      .node("model.p.d", {"y"})
      .node("model.p.e", {"z"})
      .node("model.p.f", {"y"})
      .col_edge("model.p.a", "x", "model.p.e", "z")
      .col_edge("model.p.a", "x", "model.p.c", "z")
      .reference("model.p.b", a, "x")
      .reference("model.p.d", a, "x")
      .reference("model.p.e", a, "x")
      .reference("model.p.f", Upstream::origin(OriginId("model.p.a")), "x");
  Project current;
  current.node("model.p.a", {})
      .node("model.p.c", {"z", "w"})
      .node("model.p.b", {"y"})
      .node("model.p.d", {"y"})
      .node("model.p.e", {"q"})
      .node("model.p.f", {"y"})
      .col_edge("model.p.a", "x", "model.p.c", "w")  // another column reads it now
      .reference("model.p.b", a, "x")                // still filters on it
      .reference("model.p.e", a, "x")                // lost its column too: one Finding only
      .reference("model.p.f", Upstream::origin(OriginId("model.p.a")), "x");
  // d dropped its reference in the same change; f names a source's column.
  auto f = [](const char* node, const char* col) {
    return FindingKind::ColumnRemovedWithActiveReferences{kA, kX, NodeId(node), ColumnName(col)};
  };
  const auto findings = run(baseline, current, {Change::ColumnRemoved{kA, kX}});
  // e.z first by its lost value edge; then c (fed again from a.x) and b (still filters on it) by
  // Baseline node position; d stopped naming the column.
  EXPECT_EQ(kinds(findings), (std::vector<FindingKind>{f("model.p.e", "z"), f("model.p.c", "x"),
                                                       f("model.p.b", "x")}));
  EXPECT_EQ(findings[2].severity, Severity::Error);
  // Models the change deleted name nothing any more; their lost value edges still count.
  Project only_a;
  only_a.node("model.p.a", {});
  // With only a left, e and c lose their nodes, so both value edges report; b and d name nothing
  // now, so no reference Findings.
  EXPECT_EQ(kinds(run(baseline, only_a, {Change::ColumnRemoved{kA, kX}})),
            (std::vector<FindingKind>{f("model.p.e", "z"), f("model.p.c", "z")}));
}

TEST(Rules, ActiveReferenceUsesFirstCurrentNodeOfAnId) {
  Project baseline;
  baseline.col_edge("model.p.a", "x", "model.p.b", "y");
  Project current;
  // Two nodes share id b; only the first, without y, is consulted, so the Baseline edge counts as
  // active.
  current.node("model.p.b", {"other"}).node("model.p.b", {"y"});
  EXPECT_EQ(run(baseline, current, {Change::ColumnRemoved{kA, kX}}).size(), 1u);
}

TEST(Rules, WidelyReadNodeGivesTheSameOrder) {
  // More readers than a short scan handles: the per-column lookup must keep edge order.
  Project baseline;
  Project current;
  current.node("model.p.hub", {});
  std::vector<FindingKind> expected_walk{
      FindingKind::ColumnExpressionChanged{NodeId("model.p.hub"), kX, NodeId("model.p.hub"), kX}};
  std::vector<FindingKind> expected_removed;
  // One edge in three reads x: 50 of the 150, each to a different reader, with distinct downstream
  // columns; the rest use other columns and must not appear.
  for (int i = 0; i < 150; ++i) {
    const std::string down = numbered("model.p.r", i % 50);
    const std::string col = (i % 3 == 0) ? "x" : numbered("other", i);
    const std::string down_col = numbered("c", i);
    baseline.col_edge("model.p.hub", col, down, down_col);
    current.col_edge("model.p.hub", col, down, down_col);
    // No reader column feeds anything further, so the walk is hub.x then each x edge in insertion
    // order.
    if (col == "x") {
      expected_walk.push_back(FindingKind::ColumnExpressionChanged{
          NodeId("model.p.hub"), kX, NodeId(down), ColumnName(down_col)});
      expected_removed.push_back(FindingKind::ColumnRemovedWithActiveReferences{
          NodeId("model.p.hub"), kX, NodeId(down), ColumnName(down_col)});
    }
  }
  EXPECT_EQ(kinds(run(baseline, current,
                      {Change::ColumnExpressionChanged{NodeId("model.p.hub"), kX, "a", "b"}})),
            expected_walk);
  // Every x edge is in both projects, so removal reports each once, in edge order.
  EXPECT_EQ(kinds(run(baseline, current, {Change::ColumnRemoved{NodeId("model.p.hub"), kX}})),
            expected_removed);
}

TEST(Rules, FindingsKeepChangeOrder) {
  Project empty;
  auto findings = run(empty, empty,
                      {Change::ColumnAdded{kA, ColumnName("n")},
                       Change::ColumnTypeChanged{kA, kX, "int", "bigint"},  // widening: nothing
                       Change::ColumnExpressionChanged{kA, kX, "a", "b"},
                       Change::JoinChanged{kB, 0, J::Inner, J::Full}});
  // The widening change gives no Finding, so four changes give three.
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].kind.rule(), RuleId::ColumnAdded);
  EXPECT_EQ(findings[1].kind.rule(), RuleId::ColumnExpressionChanged);
  EXPECT_EQ(findings[2].kind.rule(), RuleId::JoinCardinalityLoosened);
  // evaluate_change gives the same for one change.
  EXPECT_EQ(evaluate_change(empty.get(), empty.get(), Change::ColumnAdded{kA, ColumnName("n")},
                            DefaultPreset{}),
            std::vector<Finding>{findings[0]});
}

}  // namespace
}  // namespace tovu::rules
