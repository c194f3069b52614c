/*
 * Unit tests for building and rendering reports. Small builders make ReportChange, ReportFinding
 * and LineageEdge values with only the fields a test needs, and the dbt vocabulary turns full ids
 * into display names. The assembly tests chain the report functions in the order a caller does:
 * staleness, impacted models, defer plan, recommended command. The rendering tests compare the
 * whole text or JSON output, so any change to wording, key order or spacing fails them.
 */
#include "cli/report/report.h"

#include <gtest/gtest.h>

#include "cli/report/json_report.h"
#include "cli/report/text_report.h"
#include "core/adapters/adapter.h"

namespace tovu::cli {
namespace {

using rules::RuleId;
using rules::Severity;

// Every type-specific field is left empty or zero; each test sets the ones it checks.
ReportChange change(ChangeType type, std::string node, std::string column = "") {
  ReportChange c;
  c.type = type;
  c.node = std::move(node);
  c.column = std::move(column);
  return c;
}

// reached and reached_column default to empty, as for rules with no lineage target.
ReportFinding finding(RuleId rule, Severity severity, std::string node, std::string column,
                      std::string reached = "", std::string reached_column = "") {
  ReportFinding f;
  f.rule = rule;
  f.severity = severity;
  f.node = std::move(node);
  f.column = std::move(column);
  f.reached = std::move(reached);
  f.reached_column = std::move(reached_column);
  return f;
}

// With origin set, the upstream is an origin (a source) rather than a node, which the defer plan
// must ignore.
model::LineageEdge edge(std::string up, std::string down, bool origin = false) {
  return {origin ? model::Upstream::origin(model::OriginId(up))
                 : model::Upstream::node(model::NodeId(up)),
          model::NodeId(down), std::nullopt};
}

// Shared vocabulary; the expected names show it maps model.p.orders to orders.
const adapters::DbtVocabulary kVocab;

// A join with no from_kind prints none, and its position defaults to 0.
TEST(ChangeLine, EveryType) {
  ReportChange join = change(ChangeType::JoinChanged, "model.p.a");
  join.to_kind = "left";
  ReportChange type = change(ChangeType::ColumnTypeChanged, "model.p.a", "id");
  type.from_type = "bigint";
  type.to_type = "int";
  ReportChange field = change(ChangeType::StructFieldTypeChanged, "model.p.a", "s");
  field.field = "x";
  field.from_type = "INT64";
  field.to_type = "STRING";
  EXPECT_EQ(change_line(join), "~ join changed at position 0: none -> left");
  EXPECT_EQ(change_line(type), "~ column type changed: id (bigint -> int)");
  EXPECT_EQ(change_line(field), "~ struct field type changed: s.x (INT64 -> STRING)");
  EXPECT_EQ(change_line(change(ChangeType::ColumnRemoved, "n", "c")), "- column removed: c");
}

TEST(ReportAssembly, ImpactedDeferAndRecommended) {
  Report r;
  // One removal in orders that reaches customers, plus a pass finding whose node must not become
  // impacted.
  r.changes = {change(ChangeType::ColumnRemoved, "model.p.orders", "x")};
  r.findings = {
      finding(RuleId::ColumnRemovedWithActiveReferences, Severity::Error, "model.p.orders", "x",
              "model.p.customers", "x"),
      finding(RuleId::ColumnAdded, Severity::Pass, "model.p.pass_only", "y"),
  };
  model::ParsedProject current;
  // stg_b feeds orders and customers, seed_a feeds stg_b, a source feeds orders, and orders feeds
  // customers.
  current.edges = {edge("model.p.stg_b", "model.p.orders"), edge("seed.p.seed_a", "model.p.stg_b"),
                   edge("source.p.raw.t", "model.p.orders", true),
                   edge("model.p.orders", "model.p.customers"),
                   edge("model.p.stg_b", "model.p.customers")};
  r = set_staleness_warning(std::move(r), true);
  r = set_impacted_models(std::move(r), kVocab);
  // orders comes from the change and customers from the finding's reached node; pass_only is left
  // out.
  EXPECT_EQ(r.impacted_models, (std::vector<std::string>{"orders", "customers"}));
  // Walking up from orders and customers reaches stg_b, then seed_a; orders, though upstream of
  // customers, is already being built.
  r = build_defer_plan(std::move(r), current, kVocab, std::string("prod"), std::nullopt);
  ASSERT_TRUE(r.defer_plan);
  EXPECT_EQ(r.defer_plan->build, (std::vector<std::string>{"orders", "customers"}));
  // Sorted by full id (model.* before seed.*), sources never deferred, orders not deferred.
  EXPECT_EQ(r.defer_plan->defer, (std::vector<std::string>{"stg_b", "seed_a"}));
  // Relies on impacted_models having been set above; the target goes after the selected models.
  r = build_recommended_command(std::move(r), std::string("build"), "uv run dbt",
                                std::string("prod"));
  EXPECT_EQ(r.recommended_command, "uv run dbt build --select orders customers --target prod");
  // Without a subcommand the command is cleared, even though the report already held one.
  EXPECT_EQ(build_recommended_command(r, std::nullopt, "dbt", std::nullopt).recommended_command,
            std::nullopt);
}

// Of four changes, only the two non-join changes to the incremental node warn; model.p.view is not
// in the project at all.
TEST(ReportAssembly, SchemaEvolutionOnlyForIncrementalNonJoinChanges) {
  model::ParsedProject current;
  model::Node inc;
  inc.id = model::NodeId("model.p.inc");
  inc.materialization = model::Materialization::incremental();
  current.nodes.push_back(inc);
  Report r;
  r.changes = {change(ChangeType::ColumnAdded, "model.p.inc", "a"),
               change(ChangeType::JoinChanged, "model.p.inc"),
               change(ChangeType::ColumnRemoved, "model.p.inc", "b"),
               change(ChangeType::ColumnAdded, "model.p.view", "c")};
  r = build_schema_evolution_warnings(std::move(r), current);
  ASSERT_EQ(r.schema_evolution_warnings.size(), 2u);
  // Warnings follow change order: index 0 is the added column and index 1 the removed one.
  EXPECT_EQ(r.schema_evolution_warnings[1].line, "- column removed: b");
  EXPECT_EQ(r.schema_evolution_warnings[0].message,
            "if this incrementally-materialized model already exists in your target environment, "
            "this change requires manual schema evolution: + column added: a");
}

// An empty report gives a fixed text; a staleness warning comes first, followed by a blank line.
TEST(TextReport, EmptyReport) {
  Report r;
  EXPECT_EQ(render_text_report(r, kVocab, false), "No changes detected.\n");
  r.staleness_warning = "analysis may be stale, consider rebasing";
  EXPECT_EQ(render_text_report(r, kVocab, true),
            "warning: analysis may be stale, consider rebasing\n\nNo changes detected.\n");
}

TEST(TextReport, FullReport) {
  Report r;
  ReportChange type = change(ChangeType::ColumnTypeChanged, "model.p.a", "id");
  type.from_type = "bigint";
  type.to_type = "int";
  ReportChange join = change(ChangeType::JoinChanged, "model.p.b");
  join.from_kind = "inner";
  join.to_kind = "left";
  // Changes are grouped by node in first-seen order, so a's removal and type change print together
  // even though b's join change lies between them.
  r.changes = {change(ChangeType::ColumnRemoved, "model.p.a", "x"), join, type};
  ReportFinding narrowed = finding(RuleId::ColumnTypeNarrowed, Severity::Warn, "model.p.a", "id");
  narrowed.from_type = "bigint";
  narrowed.to_type = "int";
  ReportFinding loosened =
      finding(RuleId::JoinCardinalityLoosened, Severity::Error, "model.p.b", "");
  loosened.from_kind = "inner";
  loosened.to_kind = "left";
  // Covers both lineage rules, whose impact lands on the reached node, an expression change that
  // reaches its own node, and a pass finding that must not be printed.
  r.findings = {
      finding(RuleId::ColumnRemovedWithActiveReferences, Severity::Error, "model.p.a", "x",
              "model.p.c", "x2"),
      loosened,
      narrowed,
      finding(RuleId::ColumnExpressionChanged, Severity::Warn, "model.p.a", "e", "model.p.a", "e"),
      finding(RuleId::ColumnExpressionChanged, Severity::Warn, "model.p.a", "e", "model.p.c", "f"),
      finding(RuleId::ColumnAdded, Severity::Pass, "model.p.a", "new"),
  };
  r.impacted_models = {"a", "b", "c"};
  r.defer_plan = DeferPlan{{"a", "b", "c"}, {}, std::nullopt, std::string("prod-state")};
  r.recommended_command = "dbt build --select a b c";
  r.schema_evolution_warnings = {{"model.p.a", "msg", "line"}};
  // Impact groups follow the first appearance of each impact node: c, then b, then a. The summary
  // counts 2 models, 2 columns because a join is not a column, 2 error findings and 3 warn
  // findings, with pass left out; an empty defer list prints as none, and an unset target prints
  // no line.
  const std::string expected =
      "Changed:\n"
      "  model model.p.a:\n"
      "    - column removed: x\n"
      "    ~ column type changed: id (bigint -> int)\n"
      "  model model.p.b:\n"
      "    ~ join changed at position 0: inner -> left\n"
      "\nDownstream impact:\n"
      "  model model.p.c:\n"
      "    [\x1b[1;31mBREAKING\x1b[0m] x removed from model model.p.a breaks reference via x2 "
      "(column-removed-with-active-references)\n"
      "    [\x1b[1;33mWARN\x1b[0m] f derives from e, whose expression changed in model model.p.a "
      "(column-expression-changed)\n"
      "  model model.p.b:\n"
      "    [\x1b[1;31mBREAKING\x1b[0m] join at position 0 loosened from inner to left "
      "(join-cardinality-loosened)\n"
      "  model model.p.a:\n"
      "    [\x1b[1;33mWARN\x1b[0m] id type narrowed from bigint to int (column-type-narrowed)\n"
      "    [\x1b[1;33mWARN\x1b[0m] expression of e changed (column-expression-changed)\n"
      "\nSummary: 2 model(s) changed, 2 column(s) changed, 2 breaking, 3 warning\n"
      "\nImpacted models: a, b, c\n"
      "\nDefer plan:\n"
      "  Build: a, b, c\n"
      "  Defer (assumed available): none\n"
      "  State: prod-state\n"
      "\nRecommended command: dbt build --select a b c\n"
      "\nSchema evolution:\n"
      "  model model.p.a: msg\n";
  EXPECT_EQ(render_text_report(r, kVocab, true), expected);
  // Without color the labels are bare, and no escape character appears anywhere.
  const std::string plain = render_text_report(r, kVocab, false);
  EXPECT_NE(plain.find("    [BREAKING] join at position 0"), std::string::npos);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
}

TEST(TextReport, SectionsAndSummaryCounts) {
  ReportChange join = change(ChangeType::JoinChanged, "model.p.a");
  join.to_kind = "left";
  ReportChange field = change(ChangeType::StructFieldAdded, "model.p.b", "s");
  field.field = "f";
  struct Case {
    std::vector<ReportChange> changes;
    std::vector<ReportFinding> findings;
    std::string expected;
  };
  // Each case is rendered without color and compared whole; nothing follows the summary because
  // these reports leave those sections unset.
  const Case cases[] = {
      // A join change alone changes no column.
      {{join},
       {},
       "Changed:\n  model model.p.a:\n    ~ join changed at position 0: none -> left\n"
       "\nSummary: 1 model(s) changed, 0 column(s) changed, 0 breaking, 0 warning\n"},
      // Only `pass` findings: no impact section, nothing counted; struct fields count as columns.
      {{field, change(ChangeType::ColumnAdded, "model.p.b", "c")},
       {finding(RuleId::ColumnAdded, Severity::Pass, "model.p.b", "c")},
       "Changed:\n  model model.p.b:\n    + struct field added: s.f\n    + column added: c\n"
       "\nSummary: 1 model(s) changed, 2 column(s) changed, 0 breaking, 0 warning\n"},
      // Findings without changes still get the full layout.
      {{},
       {finding(RuleId::ColumnAdded, Severity::Warn, "model.p.c", "x"),
        finding(RuleId::ColumnAdded, Severity::Warn, "model.p.c", "y")},
       "Changed:\n\nDownstream impact:\n  model model.p.c:\n"
       "    [WARN] x added (column-added)\n    [WARN] y added (column-added)\n"
       "\nSummary: 0 model(s) changed, 0 column(s) changed, 0 breaking, 2 warning\n"},
  };
  for (const Case& c : cases) {
    Report r;
    r.changes = c.changes;
    r.findings = c.findings;
    EXPECT_EQ(render_text_report(r, kVocab, false), c.expected);
  }
}

// A pass-only finding impacts nothing, so there is neither a plan nor a command, even though a
// target, state and subcommand are given.
TEST(ReportAssembly, NoImpactedModelNoPlanNoCommand) {
  Report r;
  r.findings = {finding(RuleId::ColumnAdded, Severity::Pass, "model.p.a", "x")};
  r = set_impacted_models(std::move(r), kVocab);
  r = build_defer_plan(std::move(r), model::ParsedProject{}, kVocab, std::string("prod"),
                       std::string("state"));
  r = build_recommended_command(std::move(r), std::string("build"), "dbt", std::string("prod"));
  EXPECT_TRUE(r.impacted_models.empty());
  EXPECT_FALSE(r.defer_plan.has_value());
  EXPECT_FALSE(r.recommended_command.has_value());
  r.findings.clear();
  // The empty list sections are still written, while the optional sections are left out.
  EXPECT_EQ(report_to_json(r),
            "{\n  \"changes\": [],\n  \"findings\": [],\n  \"impacted_models\": [],\n"
            "  \"schema_evolution_warnings\": []\n}");
}

// Checks the key set of each type, null for absent optional values, that a pass finding is still
// written, and that a warning's line is never serialized.
TEST(JsonReport, KeyOrderNullsAndOmissions) {
  Report r;
  ReportChange expr = change(ChangeType::ColumnExpressionChanged, "model.p.a", "e");
  expr.to_expression = "upper(\"x\")";
  ReportChange join = change(ChangeType::JoinChanged, "model.p.a");
  join.position = 1;
  join.from_kind = "left";
  r.changes = {expr, join};
  ReportFinding loosened =
      finding(RuleId::JoinCardinalityLoosened, Severity::Pass, "model.p.a", "");
  loosened.position = 3;
  loosened.from_kind = "inner";
  loosened.to_kind = "full";
  r.findings = {loosened};
  r.schema_evolution_warnings = {{"model.p.a", "m", "never written"}};
  EXPECT_EQ(report_to_json(r),
            R"j({
  "changes": [
    {
      "type": "column_expression_changed",
      "node": "model.p.a",
      "column": "e",
      "from_expression": null,
      "to_expression": "upper(\"x\")"
    },
    {
      "type": "join_changed",
      "node": "model.p.a",
      "position": 1,
      "from_kind": "left",
      "to_kind": null
    }
  ],
  "findings": [
    {
      "rule": "join-cardinality-loosened",
      "severity": "pass",
      "node": "model.p.a",
      "position": 3,
      "from_kind": "inner",
      "to_kind": "full"
    }
  ],
  "impacted_models": [],
  "schema_evolution_warnings": [
    {
      "node": "model.p.a",
      "message": "m"
    }
  ]
})j");
}

}  // namespace
}  // namespace tovu::cli
