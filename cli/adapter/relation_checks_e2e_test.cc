// --check-relations end to end: the built binary settles the bundled example's schema-evolution
// warnings through a fake dbt's run-operation.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <iostream>

#include "cli/adapter/relation_checks.h"
#include "lib/process/process.h"
#include "lib/test_support/background.h"
#include "lib/test_support/files.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/tovu_binary.h"

namespace {
namespace fs = std::filesystem;
using tovu::test_support::BackgroundProgram;
using tovu::test_support::Outcome;
using tovu::test_support::read_file;
using tovu::test_support::run_program;
using tovu::test_support::TempDir;
using tovu::test_support::write_executable;
using tovu::test_support::write_file;

const fs::path kSource = TOVU_SOURCE_DIR;
const fs::path kExample = kSource / "examples" / "shop";
// The golden report's wording before settling, which survives in warnings that were kept but not
// confirmed.
const std::string kConditional =
    "if this incrementally-materialized model already exists in your target environment, this "
    "change";
// The wording apply_check_relations writes once a relation is found to exist.
const std::string kDefinitive =
    "this incrementally-materialized model exists in your target environment; this change";

// Resumes after the inserted text so that a `to` containing `from` is not replaced again: "ab"
// with "a" to "aa" gives "aab".
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Counts non-overlapping matches, so "aaa" holds "aa" once.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Read once and cached for the whole test binary.
const std::string& golden() {
  static const std::string text = read_file(kExample / "expected" / "diff.txt");
  return text;
}

// The golden report without its schema-evolution section.
std::string golden_without_warnings() {
  // Cuts at the newline before the section header; a report without the section comes back whole,
  // since find returns npos.
  return golden().substr(0, golden().find("\nSchema evolution:\n"));
}

class RelationChecks : public testing::Test {
 protected:
  void SetUp() override {
    project_ = tmp_.path() / "shop";
    fs::copy(kExample, project_, fs::copy_options::recursive);
    fs::remove_all(project_ / "target" / "tovu");  // left by a local run of the example
    // Removing macros lets the tests see whether tovu creates the folder: present and empty after
    // queries, absent when no query ran.
    fs::remove_all(project_ / "macros");
    // `dbt` on PATH is the fake, so the recommended command reads as in the golden report.
    bin_ = tmp_.path() / "bin";
    // Wrapper that passes every argument on to the fake dbt, so both the recommended command and
    // the queries use plain `dbt`.
    write_executable(bin_ / "dbt", "#!/bin/sh\nexec python3 '" +
                                       (kSource / "tools" / "fake_dbt.py").string() + "' \"$@\"\n");
  }

  // Runs tovu in the project with a chosen environment for the fake dbt.
  Outcome tovu(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return run_program(tovu_command(args, env));
  }

  tovu::process::Command tovu_command(const std::vector<std::string>& args,
                                      const std::vector<std::string>& env) {
    // Clears the fake's control variables so nothing leaks in from the parent environment, puts
    // the fake first on PATH, and logs every dbt call to calls_log.
    tovu::test_support::TovuRun run{
        .cwd = project_,
        .unset = {"FAKE_DBT_FAIL", "FAKE_DBT_EXISTING", "FAKE_DBT_RUN_OPERATION"},
        .set = {"PATH=" + bin_.string() + ":" + std::getenv("PATH"),
                "FAKE_DBT_LOG=" + calls_log().string()}};
    // Per-test settings are appended after the defaults.
    run.set.insert(run.set.end(), env.begin(), env.end());
    return tovu::test_support::tovu_command(args, run);
  }

  // --check-relations stays last, so a caller can pop_back to drop it.
  std::vector<std::string> diff_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "diff",       "--state",          "baseline/manifest.json", "--allow-stale-manifest",
        "--no-color", "--check-relations"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  fs::path calls_log() const { return tmp_.path() / "calls.log"; }

  // Each query appears in the log as a quoted "run-operation" argument, so the count equals the
  // number of queries made. The log is not reset between runs in one test.
  std::size_t run_operations() { return count(read_file(calls_log()), "\"run-operation\""); }

  // No relation-existence macro is left in the project.
  void expect_no_macro_left() {
    // A missing macros folder also counts as no macro left.
    if (!fs::exists(project_ / "macros")) return;
    for (const auto& e : fs::directory_iterator(project_ / "macros")) {
      ADD_FAILURE() << "left behind: " << e.path();
    }
  }

  TempDir tmp_{"tovu-relations-"};
  fs::path project_;
  fs::path bin_;
};

// With orders existing, every warning is confirmed, so the report is the golden one with every
// conditional phrase made definitive and nothing warned.
TEST_F(RelationChecks, ExistingModelRewordsEveryWarning) {
  const fs::path snapshot = tmp_.path() / "seen";
  Outcome r = tovu(diff_args(),
                   {"FAKE_DBT_EXISTING=orders", "FAKE_DBT_MACRO_SNAPSHOT=" + snapshot.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, replace_all(golden(), kConditional, kDefinitive));
  EXPECT_EQ(count(r.err, "warning: "), 0u) << r.err;
  // One query per warning, each with the macro in place and the relation's parts as arguments.
  EXPECT_EQ(run_operations(), 6u);
  const std::string calls = read_file(calls_log());
  EXPECT_EQ(
      count(calls, R"("--args", "{\"relation_database\":\"analytics\",\"relation_identifier\":)"
                   R"(\"orders\",\"relation_schema\":\"main\"}")"),
      6u)
      << calls;
  // The fake copies the macros folder it sees into the snapshot while it runs; exactly one
  // generated macro must be there.
  ASSERT_TRUE(fs::is_directory(snapshot));
  std::vector<fs::path> seen;
  for (const auto& e : fs::directory_iterator(snapshot)) seen.push_back(e.path());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].filename().string().starts_with("__tovu_relation_exists_"));
  // Pins the generated macro's exact size.
  EXPECT_EQ(read_file(seen[0]).size(), 351u);
  // The macros folder was created for the call and stays, empty.
  EXPECT_TRUE(fs::is_directory(project_ / "macros"));
  expect_no_macro_left();
  // The run log mirrors the settled report.
  for (const auto& e : fs::directory_iterator(project_ / "target/tovu/logs")) {
    EXPECT_EQ(read_file(e.path()), r.out);
  }
}

// Only other models exist, so every warning for orders is dropped, and the diff equals the golden
// report cut before its schema-evolution section.
TEST_F(RelationChecks, MissingModelDropsItsWarningsAndCheckStillGates) {
  Outcome d = tovu(diff_args(), {"FAKE_DBT_EXISTING=customers,stg_orders"});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out, golden_without_warnings());
  EXPECT_EQ(run_operations(), 6u);
  expect_no_macro_left();

  std::vector<std::string> check = diff_args({"--format", "json"});
  check[0] = "check";
  // An empty existence list means no relation exists, so no warning remains, yet check still fails
  // on its findings.
  Outcome c = tovu(check, {"FAKE_DBT_EXISTING="});
  EXPECT_EQ(c.status, 1) << c.err;  // the Findings still decide
  EXPECT_NE(c.out.find("\"schema_evolution_warnings\": []"), std::string::npos) << c.out;
  const std::string metadata = read_file(project_ / "target/tovu/run-metadata.json");
  EXPECT_NE(metadata.find("\"schema_evolution_warnings\": []"), std::string::npos);
  expect_no_macro_left();
}

// Answers are used in order, one per query. Only true confirms; false drops the warning; "TRUE",
// no result line and a failed run each keep the warning and warn.
TEST_F(RelationChecks, EachAnswerSettlesItsOwnWarning) {
  const fs::path answers = tmp_.path() / "answers.json";
  write_file(answers, R"([
    "12:00:01  Running with dbt=1.8.0\n12:00:02  TOVU_RELATION_EXISTS_RESULT:true\n",
    "TOVU_RELATION_EXISTS_RESULT:false",
    "12:00:02  TOVU_RELATION_EXISTS_RESULT:TRUE\n",
    "12:00:01  Running with dbt=1.8.0\n",
    {"stdout": "Encountered an error\n", "stderr": "Database Error\n  permission denied\n", "exit": 1},
    "\t12:00:02 \u00a0TOVU_RELATION_EXISTS_RESULT:\t true \u3000\r\nTOVU_RELATION_EXISTS_RESULT:false\n"
  ])");
  // The sixth answer pads true with tabs, a no-break space, an ideographic space and CRLF, then
  // adds a false line, and it must still confirm.
  Outcome r = tovu(diff_args(), {"FAKE_DBT_RUN_OPERATION_ANSWERS=" + answers.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_operations(), 6u);
  expect_no_macro_left();

  const std::string section = r.out.substr(r.out.find("Schema evolution:\n"));
  const std::string prefix = "  model model.shop.orders: ";
  const std::string tail = " requires manual schema evolution: ";
  EXPECT_EQ(section, "Schema evolution:\n" + prefix + kDefinitive + tail +
                         "~ column type changed: amount (bigint -> int)\n" +
                         // the second warning's model does not exist: dropped
                         prefix + kConditional + tail + "~ column expression changed: summary\n" +
                         prefix + kConditional + tail +
                         "~ struct field type changed: summary.total (BIGINT -> INTEGER)\n" +
                         prefix + kConditional + tail + "+ struct field added: summary.currency\n" +
                         prefix + kDefinitive + tail + "- struct field removed: summary.status\n");
  EXPECT_EQ(r.out.substr(0, r.out.find("\nSchema evolution:\n")), golden_without_warnings());

  const std::string head = "warning: --check-relations: could not check model.shop.orders: ";
  // Three warnings: one each for the third, fourth and fifth answers, in that order.
  EXPECT_EQ(count(r.err, "warning: "), 3u) << r.err;
  const std::size_t garbage =
      r.err.find(head + "could not interpret the existence check's result for orders: \"TRUE\"\n");
  const std::size_t silent = r.err.find(
      head +
      "could not determine whether orders exists: dbt run-operation tovu_relation_exists "
      "produced no parseable result:\n12:00:01  Running with dbt=1.8.0\n\n");
  const std::size_t failed = r.err.find(
      head +
      "could not determine whether orders exists: dbt run-operation tovu_relation_exists "
      "failed:\nDatabase Error\n  permission denied\n\n");
  EXPECT_NE(garbage, std::string::npos) << r.err;
  EXPECT_NE(silent, std::string::npos) << r.err;
  EXPECT_NE(failed, std::string::npos) << r.err;
  EXPECT_LT(garbage, silent);
  EXPECT_LT(silent, failed);
}

// When every query fails, every warning is kept unchanged and warned about once, and diff still
// exits 0.
TEST_F(RelationChecks, FailingDbtOnlyWarns) {
  Outcome d = tovu(diff_args(), {"FAKE_DBT_FAIL=run-operation"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out, golden());
  EXPECT_EQ(count(d.err,
                  "warning: --check-relations: could not check model.shop.orders: could not "
                  "determine whether orders exists: dbt run-operation tovu_relation_exists "
                  "failed:\nrun-operation failed on purpose\n\n"),
            6u)
      << d.err;
  expect_no_macro_left();

  // A dbt command that cannot be started fails each query in the same non-fatal way, while check's
  // exit status still comes from the findings.
  std::vector<std::string> check = diff_args({"--dbt-command", (tmp_.path() / "nowhere").string()});
  check[0] = "check";
  Outcome c = tovu(check);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.out,
            replace_all(golden(), "dbt build", (tmp_.path() / "nowhere").string() + " build"));
  EXPECT_EQ(count(c.err, "could not determine whether orders exists: could not run \"" +
                             (tmp_.path() / "nowhere").string() +
                             "\": No such file or directory (os error 2)\n"),
            6u)
      << c.err;
  expect_no_macro_left();
}

// Each stream gets four million bytes before the final result line; the run must finish and still
// read false, dropping every warning.
TEST_F(RelationChecks, DbtPrintingMegabytes) {
  write_executable(tmp_.path() / "loud-dbt",
                   "#!/bin/sh\n"
                   "head -c 4000000 /dev/zero | tr '\\0' 'x'\n"
                   "head -c 4000000 /dev/zero | tr '\\0' 'y' >&2\n"
                   "printf '\\n12:00:00  TOVU_RELATION_EXISTS_RESULT:false\\n'\n");
  Outcome r = tovu(diff_args({"--dbt-command", (tmp_.path() / "loud-dbt").string()}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, replace_all(golden_without_warnings(), "dbt build",
                               (tmp_.path() / "loud-dbt").string() + " build"));
  EXPECT_EQ(count(r.err, "warning: "), 0u);
  expect_no_macro_left();
}

// Three manifests that cannot be checked: an unsupported adapter type, the same type with
// different capitals, and no adapter type at all.
TEST_F(RelationChecks, WarehouseWithoutExistenceCheck) {
  const fs::path manifest = project_ / "target" / "manifest.json";
  const std::string original = read_file(manifest);
  ASSERT_NE(original.find("\"adapter_type\": \"duckdb\","), std::string::npos);

  write_file(manifest, replace_all(original, "\"adapter_type\": \"duckdb\"",
                                   "\"adapter_type\": \"postgres\""));
  Outcome postgres = tovu(diff_args(), {"FAKE_DBT_EXISTING=orders"});
  EXPECT_EQ(postgres.status, 0);
  EXPECT_EQ(postgres.out, golden());
  EXPECT_NE(
      postgres.err.find("warning: --check-relations: \"postgres\" isn't a supported warehouse "
                        "yet, so live existence checks aren't available\n"),
      std::string::npos)
      << postgres.err;
  EXPECT_EQ(count(postgres.err, "warning: "), 1u);

  write_file(manifest,
             replace_all(original, "\"adapter_type\": \"duckdb\"", "\"adapter_type\": \"DuckDB\""));
  Outcome capitals = tovu(diff_args(), {"FAKE_DBT_EXISTING=orders"});
  // Capitalised DuckDB gets the unsupported warning too, so the adapter type is matched
  // case-sensitively.
  EXPECT_NE(capitals.err.find("warning: --check-relations: \"DuckDB\" isn't a supported"),
            std::string::npos);

  write_file(manifest, replace_all(original, "\"adapter_type\": \"duckdb\",", ""));
  Outcome unrecorded = tovu(diff_args(), {"FAKE_DBT_EXISTING=orders"});
  EXPECT_EQ(unrecorded.status, 0) << unrecorded.err;
  EXPECT_EQ(unrecorded.out, golden());
  EXPECT_NE(unrecorded.err.find("warning: --check-relations: the compiled manifest doesn't record "
                                "which warehouse it targets, so live existence checks aren't "
                                "available\n"),
            std::string::npos)
      << unrecorded.err;

  // Across all three runs no query ran and the macros folder was never created.
  EXPECT_EQ(run_operations(), 0u);
  EXPECT_FALSE(fs::exists(project_ / "macros"));
}

TEST_F(RelationChecks, NoQueriesWithoutWarningsOrWithoutTheFlag) {
  // No schema-evolution warnings: the manifest is read but nothing is asked.
  Outcome same = tovu(
      {"diff", "--state", "target/manifest.json", "--allow-stale-manifest", "--check-relations"},
      {"FAKE_DBT_EXISTING=orders"});
  EXPECT_EQ(same.status, 0) << same.err;
  std::vector<std::string> plain = diff_args();
  plain.pop_back();  // without --check-relations
  Outcome without = tovu(plain, {"FAKE_DBT_EXISTING=orders"});
  EXPECT_EQ(without.out, golden());
  EXPECT_EQ(run_operations(), 0u);
  EXPECT_FALSE(fs::exists(project_ / "macros"));
}

// Called directly: a warning whose model has no relation identity is kept without a query, and
// an unreadable manifest only warns.
TEST_F(RelationChecks, WarningsWithoutIdentityAndUnreadableManifest) {
  tovu::cli::Report report;
  report.schema_evolution_warnings = {{"model.shop.not_in_manifest", "kept as is", "line"},
                                      {"model.shop.orders", "asked", "+ column added: x"}};
  const std::string dbt = "python3 " + (kSource / "tools" / "fake_dbt.py").string();
  const std::vector<std::string> no_args;
  ::setenv("FAKE_DBT_EXISTING", "orders", 1);
  ::setenv("FAKE_DBT_LOG", calls_log().c_str(), 1);
  testing::internal::CaptureStderr();
  tovu::cli::Report settled = tovu::cli::apply_check_relations(
      report, project_, project_ / "target" / "manifest.json", dbt, no_args);
  // A missing manifest only warns and returns both warnings unchanged.
  tovu::cli::Report unreadable = tovu::cli::apply_check_relations(
      report, project_, project_ / "target" / "missing.json", dbt, no_args);
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("FAKE_DBT_EXISTING");
  ::unsetenv("FAKE_DBT_LOG");

  ASSERT_EQ(settled.schema_evolution_warnings.size(), 2u);
  EXPECT_EQ(settled.schema_evolution_warnings[0].message, "kept as is");
  EXPECT_EQ(settled.schema_evolution_warnings[1].message,
            kDefinitive + " requires manual schema evolution: + column added: x");
  // Only the warning with an identity was queried.
  EXPECT_EQ(run_operations(), 1u);
  expect_no_macro_left();

  ASSERT_EQ(unreadable.schema_evolution_warnings.size(), 2u);
  EXPECT_EQ(unreadable.schema_evolution_warnings[1].message, "asked");
  EXPECT_TRUE(err.starts_with("warning: --check-relations: could not read the compiled manifest: "))
      << err;
  EXPECT_NE(err.find("missing.json"), std::string::npos) << err;
}

// Cancelled while dbt runs the existence macro: dbt gets the signal once, the macro file goes,
// no further query runs and no report is printed; the run ends with 128 + the signal.
TEST_F(RelationChecks, InterruptionRemovesTheMacro) {
  // Each signal is sent once, either to the process group or to tovu alone.
  struct Case {
    int sig;
    bool to_group;  // a terminal's Ctrl-C, else a CI cancel sent to tovu alone
  };
  for (const Case c : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, false}}) {
    SCOPED_TRACE(c.sig);
    const fs::path run_dir = tmp_.path() / ("run" + std::to_string(c.sig));
    const fs::path signals = run_dir / "signals";
    fs::create_directories(run_dir);
    // Removes the call log so each case counts only its own queries.
    fs::remove(calls_log());
    // The fake hangs in run-operation and records the signals it receives, which keeps tovu
    // waiting inside the first query.
    BackgroundProgram tovu(tovu_command(diff_args(), {"FAKE_DBT_HANG=run-operation",
                                                      "FAKE_DBT_SIGNALS=" + signals.string()}),
                           run_dir);
    // Waits until the fake reports that run-operation started, so the signal arrives mid-query.
    ASSERT_TRUE(tovu.wait_for_text(signals, "started run-operation")) << tovu.wait().err;
    ASSERT_EQ(std::distance(fs::directory_iterator(project_ / "macros"), fs::directory_iterator()),
              1);  // the macro is in place while dbt runs
    if (c.to_group) {
      tovu.signal_group(c.sig);
    } else {
      tovu.signal(c.sig);
    }
    Outcome r = tovu.wait();
    // Exit status is 128 plus the signal, with no report and a single error line.
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: interrupted by signal " + std::to_string(c.sig) + "\n");
    // dbt saw the signal exactly once, whether it came through the group or was passed on by tovu.
    EXPECT_EQ(read_file(signals), "started run-operation\nsignal " + std::to_string(c.sig) + "\n");
    EXPECT_EQ(run_operations(), 1u);
    expect_no_macro_left();
    // The interrupted run writes no run metadata.
    EXPECT_FALSE(fs::exists(project_ / "target/tovu/run-metadata.json"));
  }
}

}  // namespace
