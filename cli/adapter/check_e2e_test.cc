// check and diff end to end: the built binary, real git, and the fake dbt of tools/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "lib/process/process.h"
#include "lib/test_support/background.h"
#include "lib/test_support/files.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/terminal.h"
#include "lib/test_support/tovu_binary.h"

namespace {
namespace fs = std::filesystem;
using tovu::process::Command;
using tovu::test_support::BackgroundProgram;
using tovu::test_support::Outcome;
using tovu::test_support::read_file;
using tovu::test_support::run_program;
using tovu::test_support::run_tovu;
using tovu::test_support::TempDir;
using tovu::test_support::without_progress;
using tovu::test_support::write_executable;
using tovu::test_support::write_file;

const fs::path kSource = TOVU_SOURCE_DIR;
const fs::path kExample = kSource / "examples" / "shop";

std::string fake_dbt_command() { return "python3 " + (kSource / "tools" / "fake_dbt.py").string(); }

// Runs a program through env(1) so that each test chooses the child's environment.
Outcome run(const std::vector<std::string>& env, const std::vector<std::string>& argv,
            const fs::path& cwd = {}) {
  Command command{"env", {"-u", "NO_COLOR", "-u", "GITHUB_ACTIONS", "-u", "FAKE_DBT_FAIL"}, cwd};
  for (const auto& e : env) command.args.push_back(e);
  for (const auto& a : argv) command.args.push_back(a);
  return run_program(command);
}

// A failure the fake dbt is told to stage never leaks in from the shell that runs the tests.
tovu::test_support::TovuRun tovu_run(const std::vector<std::string>& env,
                                     const fs::path& cwd = {}) {
  return {.cwd = cwd, .unset = {"FAKE_DBT_FAIL"}, .set = env};
}

Outcome tovu(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const fs::path& cwd = {}) {
  return run_tovu(args, tovu_run(env, cwd));
}

void git(const fs::path& repo, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git",
                                   "-C",
                                   repo.string(),
                                   "-c",
                                   "user.name=t",
                                   "-c",
                                   "user.email=t@example.com",
                                   "-c",
                                   "commit.gpgsign=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  Outcome r = run({}, argv);
  ASSERT_EQ(r.status, 0) << r.err;
}

// A copy of the bundled example with its two manifests.
fs::path copy_example(const fs::path& dir) {
  fs::copy(kExample, dir, fs::copy_options::recursive);
  fs::remove_all(dir / "target" / "tovu");  // left by a local run of the example
  return dir;
}

// Gives every file of the project the manifest's modification time, which the gate passes.
fs::file_time_type settle_times(const fs::path& project) {
  const auto manifest_time = fs::last_write_time(project / "target/manifest.json");
  for (const auto& e : fs::recursive_directory_iterator(project)) {
    if (e.is_regular_file()) fs::last_write_time(e.path(), manifest_time);
  }
  return manifest_time;
}

std::string today_log(const fs::path& project) {
  for (const auto& e : fs::directory_iterator(project / "target/tovu/logs"))
    return read_file(e.path());
  return {};
}

TEST(CheckExample, TextReportMatchesGolden) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  // Outside any git repository: the staleness question fails quietly, so no warning.
  Outcome r =
      tovu({"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest", "--no-color"},
           {"GITHUB_ACTIONS=1", "GIT_CEILING_DIRECTORIES=" + tmp.path().string()}, project);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(kExample / "expected" / "diff.txt"));
  // The run log mirrors standard output; the run metadata is written.
  EXPECT_EQ(today_log(project), r.out);
  const std::string metadata = read_file(project / "target/tovu/run-metadata.json");
  EXPECT_NE(metadata.find("\"lineage_edges\": ["), std::string::npos);
  EXPECT_EQ(metadata.back(), '}');
  // --state never writes a captured Baseline manifest.
  EXPECT_FALSE(fs::exists(project / "target/tovu/baseline_manifest.json"));
}

TEST(CheckExample, JsonReportMatchesGoldenAndCheckGates) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  Outcome diff = tovu(
      {"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest", "--format", "json"},
      {"GITHUB_ACTIONS="}, project);
  EXPECT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(diff.out, read_file(kExample / "expected" / "diff.json"));
  EXPECT_EQ(diff.out.find('\x1b'), std::string::npos);
  Outcome check = tovu(
      {"check", "--state", "baseline/manifest.json", "--allow-stale-manifest", "--format", "json"},
      {}, project);
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, diff.out);
}

TEST(CheckExample, OnlyErrorFindingsFailTheCheck) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  // The example's four error findings lowered to warnings.
  write_file(project / "tovu.yml",
             "rules:\n  column-removed-with-active-references: warn\n"
             "  struct-field-type-narrowed: warn\n  struct-field-added: warn\n"
             "  struct-field-removed: warn\n");
  Outcome r =
      tovu({"check", "--state", "baseline/manifest.json", "--allow-stale-manifest"}, {}, project);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(", 0 breaking, 12 warning\n"), std::string::npos) << r.out;
}

TEST(CheckExample, ColourDecision) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  const std::vector<std::string> base = {"diff", "--state", "baseline/manifest.json",
                                         "--allow-stale-manifest"};
  auto with = [&](std::vector<std::string> extra, std::vector<std::string> env) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return tovu(args, env, project).out.find("\x1b[1;") != std::string::npos;
  };
  EXPECT_TRUE(with({}, {"GITHUB_ACTIONS="}));                 // empty value still counts
  EXPECT_FALSE(with({}, {"GITHUB_ACTIONS=1", "NO_COLOR="}));  // NO_COLOR present, even empty
  EXPECT_FALSE(with({"--no-color"}, {"GITHUB_ACTIONS=1"}));
  EXPECT_FALSE(with({}, {}));  // output is a pipe here
}

TEST(CheckErrors, OneErrorLineAndNothingOnStdout) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  Outcome r = tovu({"check", "--state", "missing.json", "--allow-stale-manifest"}, {}, project);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("error: missing.json: could not read manifest at missing.json: ", 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(project / "target/tovu/run-metadata.json"));
}

TEST(CheckErrors, MissingManifestPassesTheGateAndFailsTheLoad) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  fs::remove(project / "target/manifest.json");
  for (bool allow_stale : {false, true}) {
    std::vector<std::string> args = {"diff", "--state", "baseline/manifest.json"};
    if (allow_stale) args.push_back("--allow-stale-manifest");
    Outcome r = tovu(args, {}, project);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: ./target/manifest.json: could not read manifest at "
              "./target/manifest.json: No such file or directory (os error 2)\n");
  }
}

TEST(CheckErrors, PathsThatAreNotUtf8AreSpelledOneWay) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop\xff");
  fs::remove(project / "target/manifest.json");
  const std::string shown = (tmp.path() / "shop\xef\xbf\xbd").string();
  const std::string missing = ": could not read manifest at ";
  const std::string enoent = ": No such file or directory (os error 2)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"diff", "--state", "gone\xff.json", "--allow-stale-manifest"},
       "error: gone\xef\xbf\xbd.json" + missing + "gone\xef\xbf\xbd.json" + enoent},
      {{"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest"},
       "error: " + shown + "/target/manifest.json" + missing + shown + "/target/manifest.json" +
           enoent},
      {{"lineage", "--text", "orders"},
       "error: " + shown + "/target/manifest.json" + missing + shown + "/target/manifest.json" +
           enoent},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--project-dir", project.string()});
    Outcome r = tovu(args, {}, project);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
  // The stale gate names the manifest and the project directory the same way.
  write_file(project / "target/manifest.json", "{}");
  fs::last_write_time(project / "target/manifest.json",
                      fs::last_write_time(project / "models") - std::chrono::seconds(10));
  Outcome stale =
      tovu({"diff", "--state", "baseline/manifest.json", "--project-dir", project.string()});
  EXPECT_EQ(stale.status, 2);
  EXPECT_EQ(stale.err.rfind("error: " + shown +
                                "/target/manifest.json looks stale: a dbt source "
                                "file under " +
                                shown + " was modified",
                            0),
            0u)
      << stale.err;
  EXPECT_NE(stale.err.find("run `dbt compile` in " + shown + " and try again."), std::string::npos);
}

TEST(CheckErrors, ReaderMessagesNameTheOffendingToken) {
  TempDir tmp;
  struct Case {
    std::string file;
    std::string text;
    std::string message;  // after the file's own prefix
  };
  const std::string parse = " as a dbt manifest: ";
  const Case cases[] = {
      {"target/manifest.json", "[]",
       "invalid type: sequence, expected struct RawManifest at line 1 column 1"},
      {"target/manifest.json", R"({"nodes": 1e99999999999999})",
       "number out of range at line 1 column 22"},
      {"target/manifest.json", "{\"nodes\": \"e\xcc\x81\"}",
       "invalid type: string \"e\\u{301}\", expected a map at line 1 column 15"},
      {"tovu.yml", "preset: strict\nrules: {}\npreset: lenient\n",
       "duplicate field `preset` at line 3 column 1"},
      {"tovu.yml", "- strict\n",
       "invalid type: sequence, expected struct RawConfig at line 1 column 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path project = copy_example(tmp.path() / ("shop" + std::to_string(n++)));
    write_file(project / c.file, c.text);
    Outcome r = tovu({"diff", "--state", (project / "baseline/manifest.json").string(),
                      "--allow-stale-manifest", "--project-dir", project.string()});
    const std::string path = (project / c.file).string();
    const std::string prefix = c.file == "tovu.yml"
                                   ? "could not parse " + path + " as YAML: "
                                   : path + ": could not parse manifest at " + path + parse;
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + prefix + c.message + "\n");
  }
}

TEST(CheckErrors, StaleManifestGate) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  const auto manifest_time = settle_times(project);
  // A link back up the tree is followed, but not round and round.
  fs::create_directory_symlink("..", project / "models/marts/loop");
  Outcome ok = tovu({"diff", "--state", "baseline/manifest.json"}, {}, project);
  EXPECT_EQ(ok.status, 0) << ok.err;  // an equal time passes
  write_file(project / "models/.hidden/new.sql", "select 1 as x");
  fs::last_write_time(project / "models/.hidden/new.sql",
                      manifest_time + std::chrono::nanoseconds(1));
  Outcome stale =
      tovu({"diff", "--state", "baseline/manifest.json", "--project-dir", project.string()});
  EXPECT_EQ(stale.status, 2);
  const std::string p = project.string();
  EXPECT_EQ(stale.err,
            "error: " + p + "/target/manifest.json looks stale: a dbt source file under " + p +
                " was modified more recently than the compiled manifest. This usually means the "
                "manifest was compiled from a different branch or an older commit -- run `dbt "
                "compile` in " +
                p +
                " and try again. Pass --allow-stale-manifest to skip this check (not "
                "recommended).\n");
}

TEST(CheckErrors, StaleManifestGateWalksEachLinkedFolderOnce) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  const auto manifest_time = settle_times(project);
  // 22 levels of folders, each holding two links to the next: four million paths to the last
  // folder, which holds the one newer source file.
  constexpr int kLevels = 22;
  const fs::path nest = tmp.path() / "nest";
  for (int level = 0; level <= kLevels; ++level) {
    const fs::path dir = nest / ("l" + std::to_string(level));
    fs::create_directories(dir);
    if (level == kLevels) continue;
    const fs::path next = fs::path("..") / ("l" + std::to_string(level + 1));
    fs::create_directory_symlink(next, dir / "a");
    fs::create_directory_symlink(next, dir / "b");
  }
  fs::create_directory_symlink(nest / "l0", project / "models/nest");
  const fs::path deepest = nest / ("l" + std::to_string(kLevels)) / "new.sql";
  write_file(deepest, "select 1 as x");
  fs::last_write_time(deepest, manifest_time);
  Outcome ok = tovu({"diff", "--state", "baseline/manifest.json"}, {}, project);
  EXPECT_EQ(ok.status, 0) << ok.err;
  fs::last_write_time(deepest, manifest_time + std::chrono::nanoseconds(1));
  Outcome stale = tovu({"diff", "--state", "baseline/manifest.json"}, {}, project);
  EXPECT_EQ(stale.status, 2);
  EXPECT_NE(stale.err.find("looks stale"), std::string::npos) << stale.err;
}

TEST(CheckErrors, ConfigurationThatIsNoRegularFileOrHoldsNul) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  const std::string file = (project / "tovu.yml").string();
  const std::vector<std::vector<std::string>> commands = {
      {"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest"},
      {"lineage", "--text", "orders"},
      {"show", "orders"},
  };
  // The run is bounded: a named pipe nobody writes to must not hold it.
  auto bounded = [&](const std::vector<std::string>& args) {
    tovu::test_support::TovuRun run = tovu_run({}, project);
    run.launcher = {"timeout", "20"};
    return run_tovu(args, run);
  };
  fs::remove(project / "tovu.yml");
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  for (const auto& args : commands) {
    Outcome r = bounded(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, "error: could not read " + file + ": not a regular file\n") << args[0];
    EXPECT_EQ(r.out, "");
  }
  fs::remove(project / "tovu.yml");
  // Cut at the NUL, the command would run the fake dbt.
  write_file(project / "tovu.yml", "dbt-command: \"" + fake_dbt_command() + "\\0 --other\"\n");
  for (const auto& args : commands) {
    Outcome r = bounded(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, "error: " + file + ": dbt-command \"" + fake_dbt_command() +
                         "\\0 --other\" contains a NUL character, which no program argument "
                         "can hold\n")
        << args[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST(CheckExample, CatalogColumnsOnlyWhenBothSidesHaveACatalog) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  // A model whose columns only the catalog knows: the seed's columns come from catalog.json.
  write_file(project / "models/marts/country_copy.sql",
             "select * from {{ ref('country_codes') }}\n");
  Outcome compiled =
      run({}, {"python3", (kSource / "tools/fake_dbt.py").string(), "compile"}, project);
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  fs::create_directories(project / "same");
  fs::copy(project / "target/manifest.json", project / "same/manifest.json");
  write_file(project / "target/catalog.json",
             R"({"nodes":{"seed.shop.country_codes":{"columns":{"code":{"index":1},)"
             R"("name":{"index":2},"region":{"index":3}}}}})");
  struct Case {
    const char* baseline_catalog;  // nullptr: none beside the --state manifest
    const char* changed;
  };
  const Case cases[] = {
      // The current project is then loaded without catalog columns too: nothing differs.
      {nullptr, nullptr},
      {R"({"nodes":{"seed.shop.country_codes":{"columns":{"code":{"index":1},"name":{"index":2}}}}})",
       "Changed:\n"
       "  model model.shop.country_copy:\n"
       "    + column added: region\n"
       "  model seed.shop.country_codes:\n"
       "    + column added: region\n"},
  };
  for (const Case& c : cases) {
    if (c.baseline_catalog != nullptr)
      write_file(project / "same/catalog.json", c.baseline_catalog);
    Outcome r =
        tovu({"diff", "--state", "same/manifest.json", "--allow-stale-manifest"}, {}, project);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.changed == nullptr) {
      EXPECT_EQ(r.out, "No changes detected.\n");
    } else {
      EXPECT_EQ(r.out.rfind(c.changed, 0), 0u) << r.out;
    }
  }
}

// The unit of a date function is no column: an upstream that drops a column named like the unit
// breaks nothing downstream in the dialects that read the word as a unit, and breaks the
// reference where the word is a column.
TEST(CheckExample, DateFunctionUnitIsNoColumnReference) {
  struct Case {
    const char* adapter;
    const char* downstream;
    bool breaking;
  };
  const Case cases[] = {
      {"snowflake", "select id, dateadd(day, 7, created_at) as due from {{ ref('events') }}",
       false},
      {"redshift",
       "select id, datediff(day, created_at, current_date) as age from {{ ref('events') }}", false},
      {"sqlserver", "select id, datepart(day, created_at) as dom from {{ ref('events') }}", false},
      // PostgreSQL has no DATEADD: there the word is a column.
      {"postgres", "select id, dateadd(day, 7, created_at) as due from {{ ref('events') }}", true},
      {"snowflake", "select id, day + 1 as next_day from {{ ref('events') }}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.adapter) + ": " + c.downstream);
    TempDir tmp;
    const fs::path project = copy_example(tmp.path() / "shop");
    const std::vector<std::string> env = {std::string("FAKE_DBT_ADAPTER=") + c.adapter};
    const std::vector<std::string> compile = {"python3", (kSource / "tools/fake_dbt.py").string(),
                                              "compile"};
    write_file(project / "models/staging/events.sql",
               "select 1 as id, current_date as day, current_timestamp as created_at\n");
    write_file(project / "models/marts/event_dates.sql", std::string(c.downstream) + "\n");
    Outcome before = run(env, compile, project);
    ASSERT_EQ(before.status, 0) << before.err;
    fs::create_directories(project / "base");
    fs::copy(project / "target/manifest.json", project / "base/manifest.json");
    write_file(project / "models/staging/events.sql",
               "select 1 as id, current_timestamp as created_at\n");
    Outcome after = run(env, compile, project);
    ASSERT_EQ(after.status, 0) << after.err;

    Outcome r =
        tovu({"check", "--state", "base/manifest.json", "--allow-stale-manifest"}, {}, project);
    EXPECT_NE(r.out.find("model model.shop.events:\n    - column removed: day\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(
        r.out.find("[BREAKING] day removed from model model.shop.events") != std::string::npos,
        c.breaking)
        << r.out;
    EXPECT_EQ(r.status, c.breaking ? 1 : 0) << r.err;
  }
}

// A dbt-spark manifest: every relation has `database: null` and SQL names it schema.table; the
// mart reads the staging model through an inlined ephemeral model with a WITH of its own.
std::string spark_manifest(const std::string& adapter, const std::string& staging_columns) {
  auto model = [](const std::string& name, const std::string& sql, const std::string& dep,
                  const std::string& materialized) {
    return "\"model.lake." + name + "\": {\"unique_id\": \"model.lake." + name +
           "\", \"resource_type\": \"model\", \"name\": \"" + name +
           "\", \"database\": null, \"schema\": \"default\", \"alias\": \"" + name +
           "\", \"config\": {\"materialized\": \"" + materialized +
           "\"}, \"depends_on\": {\"nodes\": [\"" + dep + "\"]}, \"compiled_code\": \"" + sql +
           "\"}";
  };
  const std::string ephemeral_sql =
      "with s as (select * from `default`.`stg_orders`) select order_id, amount from s";
  return "{\"metadata\": {\"adapter_type\": \"" + adapter + "\"}, \"nodes\": {" +
         model("stg_orders", "select " + staging_columns + " from `raw`.`orders`",
               "source.lake.raw.orders", "view") +
         ", " + model("int_orders", ephemeral_sql, "model.lake.stg_orders", "ephemeral") + ", " +
         model("fct_orders",
               "with __dbt__cte__int_orders as (" + ephemeral_sql +
                   ") select order_id, amount * 2 as doubled from __dbt__cte__int_orders",
               "model.lake.int_orders", "table") +
         "}, \"sources\": {\"source.lake.raw.orders\": {\"unique_id\": \"source.lake.raw.orders\", "
         "\"name\": \"orders\", \"database\": null, \"schema\": \"raw\", \"identifier\": \"orders\"}}}";
}

TEST(CheckSpark, RelationsWithoutDatabaseAreComparedAndTraced) {
  TempDir tmp;
  const fs::path project = tmp.path() / "lake";
  write_file(project / "dbt_project.yml", "name: lake\nprofile: lake\n");
  const std::string breaking =
      "Changed:\n"
      "  model model.lake.stg_orders:\n"
      "    - column removed: amount\n"
      "\n"
      "Downstream impact:\n"
      "  model model.lake.int_orders:\n"
      "    [BREAKING] amount removed from model model.lake.stg_orders breaks reference via amount "
      "(column-removed-with-active-references)\n"
      "  model model.lake.fct_orders:\n"
      "    [BREAKING] amount removed from model model.lake.stg_orders breaks reference via doubled "
      "(column-removed-with-active-references)\n";
  struct Case {
    const char* adapter;
    std::string report;  // the start of the text report
    int status;
  };
  const Case cases[] = {
      {"spark", breaking, 1},
      {"Databricks", breaking, 1},  // matched ignoring letter case, as for the dialect
      // Other adapters need all three names: nothing is loaded on either side.
      {"postgres", "No changes detected.\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    write_file(project / "baseline.json", spark_manifest(c.adapter, "order_id, amount"));
    write_file(project / "target/manifest.json", spark_manifest(c.adapter, "order_id"));
    Outcome r = tovu({"check", "--state", "baseline.json", "--allow-stale-manifest", "--no-color"},
                     {"GIT_CEILING_DIRECTORIES=" + tmp.path().string()}, project);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.rfind(c.report, 0), 0u) << r.out;
  }
  // The models are lineage targets too; the column reaches the source through the inlined model.
  write_file(project / "target/manifest.json", spark_manifest("spark", "order_id, amount"));
  Outcome lineage = tovu({"lineage", "+fct_orders.doubled", "--text"}, {}, project);
  EXPECT_EQ(lineage.status, 0) << lineage.err;
  EXPECT_EQ(
      lineage.out,
      "Upstream:\n  source source.lake.raw.orders.amount\n  model model.lake.stg_orders.amount\n");
}

TEST(CheckExample, DeferOptionsOverrideTheSettingsOneByOne) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  write_file(project / "tovu.yml",
             "defer:\n  target: prod\n  state: prod-artifacts\nrecommended-command:\n"
             "  subcommand: build\n");
  struct Case {
    std::vector<std::string> options;
    std::string target;
    std::string state;
  };
  const Case cases[] = {
      {{}, "prod", "prod-artifacts"},
      {{"--defer-target", "ci"}, "ci", "prod-artifacts"},
      {{"--defer-state", "ci-artifacts"}, "prod", "ci-artifacts"},
      {{"--defer-target", "ci", "--defer-state", "ci-artifacts"}, "ci", "ci-artifacts"},
      // A path that is not UTF-8 is shown with the replacement character.
      {{"--defer-state", "ci\xff"}, "prod", "ci\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"diff", "--state", "baseline/manifest.json",
                                     "--allow-stale-manifest"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome r = tovu(args, {}, project);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n  Target: " + c.target + "\n  State: " + c.state +
                         "\n\nRecommended command: dbt build --select stg_customers "
                         "customer_emails stg_payments orders customers --target " +
                         c.target + "\n"),
              std::string::npos)
        << r.out;
  }
}

// A model node of a hand-written manifest reading the relations of `reads`.
std::string model_node(const std::string& id, const std::string& alias, const std::string& sql,
                       const std::vector<std::string>& reads) {
  std::string deps;
  for (const std::string& r : reads) deps += (deps.empty() ? "\"" : ", \"") + r + "\"";
  return "\"" + id + "\": {\"unique_id\": \"" + id + "\", \"resource_type\": \"model\", " +
         "\"name\": \"" + alias.substr(0, alias.find("_v")) + "\", \"database\": \"db\", " +
         "\"schema\": \"main\", \"alias\": \"" + alias + "\", \"compiled_code\": \"" + sql +
         "\", \"depends_on\": {\"nodes\": [" + deps + "]}}";
}

TEST(CheckExample, VersionedModelsAreListedByNameAndVersion) {
  TempDir tmp;
  const fs::path project = tmp.path() / "shop";
  write_file(project / "dbt_project.yml", "name: shop\n");
  write_file(project / "tovu.yml", "recommended-command:\n  subcommand: build\n");
  // dim_customers.v2 gains a column; it reads stg_customers.v1, which reads orders.
  const auto manifest = [](const std::string& v2_sql) {
    return "{\"nodes\": {" + model_node("model.shop.orders", "orders", "select 1 as id", {}) +
           ", " +
           model_node("model.shop.stg_customers.v1", "stg_customers_v1",
                      "select id from db.main.orders", {"model.shop.orders"}) +
           ", " +
           model_node("model.shop.dim_customers.v1", "dim_customers_v1",
                      "select id from db.main.stg_customers_v1", {"model.shop.stg_customers.v1"}) +
           ", " +
           model_node("model.shop.dim_customers.v2", "dim_customers_v2", v2_sql,
                      {"model.shop.stg_customers.v1"}) +
           "}}";
  };
  write_file(project / "baseline.json", manifest("select id from db.main.stg_customers_v1"));
  write_file(project / "target/manifest.json",
             manifest("select id, 1 as tier from db.main.stg_customers_v1"));
  Outcome r =
      tovu({"diff", "--state", "baseline.json", "--allow-stale-manifest", "--format", "json"}, {},
           project);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"node\": \"model.shop.dim_customers.v2\",\n      \"column\": \"tier\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("\"impacted_models\": [\n    \"dim_customers.v2\"\n  ],\n"
                 "  \"defer_plan\": {\n    \"build\": [\n      \"dim_customers.v2\"\n    ],\n"
                 "    \"defer\": [\n      \"orders\",\n      \"stg_customers.v1\"\n    ]\n  },\n"
                 "  \"recommended_command\": \"dbt build --select dim_customers.v2\",\n"),
      std::string::npos)
      << r.out;
}

// A git repository whose master holds the example's Baseline and whose feature branch holds the
// current models, with the project in a subdirectory.
class GitBaseline : public testing::Test {
 protected:
  void SetUp() override {
    repo_ = tmp_.path() / "repo";
    project_ = repo_ / "analytics";
    fs::create_directories(repo_);
    git(repo_, {"init", "-q", "-b", "master"});
    fs::create_directories(project_);
    fs::copy(kExample / "dbt_project.yml", project_ / "dbt_project.yml",
             fs::copy_options::overwrite_existing);
    fs::copy(kExample / "tovu.yml", project_ / "tovu.yml");
    fs::copy(kExample / "models", project_ / "models", fs::copy_options::recursive);
    fs::copy(kExample / "seeds", project_ / "seeds", fs::copy_options::recursive);
    fs::copy(kSource / "examples/shop-baseline/models", project_ / "models",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    write_file(repo_ / ".gitignore", "target/\n");
    git(repo_, {"add", "-A"});
    git(repo_, {"commit", "-q", "-m", "baseline"});
    git(repo_, {"checkout", "-q", "-b", "feature"});
    fs::copy(kExample / "models", project_ / "models",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    git(repo_, {"add", "-A"});
    git(repo_, {"commit", "-q", "-m", "change"});
    Outcome compiled =
        run({}, {"python3", (kSource / "tools/fake_dbt.py").string(), "compile"}, project_);
    ASSERT_EQ(compiled.status, 0) << compiled.err;
  }

  std::vector<std::string> check_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"check",         "--project-dir",    project_.string(),
                                     "--dbt-command", fake_dbt_command(), "--allow-stale-manifest",
                                     "--no-color"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Commits `file` on master and merges master into feature, which stays checked out.
  void merge_from_master(const fs::path& file, const std::string& content) {
    git(repo_, {"checkout", "-q", "master"});
    write_file(file, content);
    git(repo_, {"add", "-A"});
    git(repo_, {"commit", "-q", "-m", file.filename().string()});
    git(repo_, {"checkout", "-q", "feature"});
    git(repo_, {"merge", "-q", "--no-edit", "master"});
  }

  // A commit on master that feature lacks; feature stays checked out.
  void move_master_on() {
    git(repo_, {"checkout", "-q", "master"});
    write_file(repo_ / "README", "moved on\n");
    git(repo_, {"add", "-A"});
    git(repo_, {"commit", "-q", "-m", "later"});
    git(repo_, {"checkout", "-q", "feature"});
  }

  // tovu started as a shell job: its own process group, so that a test can signal the group.
  std::unique_ptr<BackgroundProgram> start_tovu(const std::vector<std::string>& args,
                                                const std::vector<std::string>& env,
                                                const fs::path& output_dir) {
    fs::create_directories(output_dir);
    return std::make_unique<BackgroundProgram>(
        tovu::test_support::tovu_command(args, tovu_run(env)), output_dir);
  }

  // Nothing of a Baseline checkout is left: not in git's list, not in git's records, not in the
  // temporary directory.
  void expect_no_checkout_left(const fs::path& tmpdir) {
    EXPECT_EQ(worktree_count(), 1u);
    const fs::path records = repo_ / ".git" / "worktrees";
    EXPECT_TRUE(!fs::exists(records) || fs::is_empty(records));
    EXPECT_TRUE(fs::is_empty(tmpdir));
  }

  std::size_t worktree_count() {
    Outcome r = run({}, {"git", "-C", repo_.string(), "worktree", "list", "--porcelain"});
    std::size_t n = 0;
    for (std::size_t at = 0; (at = r.out.find("worktree ", at)) != std::string::npos; ++at) ++n;
    return n;
  }

  TempDir tmp_;
  fs::path repo_;
  fs::path project_;
};

TEST_F(GitBaseline, CompilesTheMergeBaseInATemporaryWorktree) {
  const fs::path calls = tmp_.path() / "calls.log";
  // The current manifest goes where --target-path says; the Baseline's compile ignores it.
  Outcome compiled = run({},
                         {"python3", (kSource / "tools/fake_dbt.py").string(), "compile",
                          "--target-path", "elsewhere"},
                         project_);
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  Outcome r = tovu(check_args({"--dbt-arg", "--target-path", "--dbt-arg", "elsewhere"}),
                   {"FAKE_DBT_LOG=" + calls.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  // Same report as the example's --state run: the worktree compiled the Baseline. Only the
  // recommended command names the configured dbt command.
  std::string expected = read_file(kExample / "expected" / "diff.txt");
  const std::string dbt_build = "Recommended command: dbt build";
  expected.replace(expected.find(dbt_build), dbt_build.size(),
                   "Recommended command: " + fake_dbt_command() + " build");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(worktree_count(), 1u);
  // The system's own files stay under target/tovu whatever --target-path says.
  EXPECT_TRUE(fs::exists(project_ / "target/tovu/baseline_manifest.json"));
  EXPECT_TRUE(fs::exists(project_ / "target/tovu/run-metadata.json"));
  EXPECT_FALSE(fs::exists(project_ / "elsewhere/tovu"));
  const std::string log = today_log(project_);
  EXPECT_EQ(log.find("$ dbt deps"), std::string::npos);  // no packages file
  const auto transcript = log.find("$ dbt compile (in ");
  ASSERT_NE(transcript, std::string::npos) << log;
  EXPECT_NE(log.find("/analytics)\nRunning with dbt=1.8.0"), std::string::npos) << log;
  // The target-path options are not passed to the Baseline's compile.
  const std::string recorded = read_file(calls);
  EXPECT_NE(recorded.find("\"args\": [\"compile\"]"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("elsewhere"), std::string::npos) << recorded;
}

// Without a terminal (a CI log), each Baseline step gets a line as it starts and one as it
// ends with its duration; standard output keeps exactly the report.
TEST_F(GitBaseline, ProgressLinesInOrderWhenNotATerminal) {
  merge_from_master(project_ / "packages.yml", "packages: []\n");
  Outcome quick = tovu(check_args());
  ASSERT_EQ(quick.status, 1) << quick.err;
  Outcome r = tovu(check_args(), {"FAKE_DBT_SLOW=1"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, quick.out);
  Outcome base = run({}, {"git", "-C", repo_.string(), "merge-base", "HEAD", "master"});
  const std::string at = base.out.substr(0, 7);
  const std::string where = " at " + at + " \\(merge-base of HEAD and master\\)";
  const std::string took = " \\([0-9.]+ s\\)\n";
  const std::string slow = " \\([1-9][0-9.]* s\\)\n";  // the fake dbt sleeps for a second
  EXPECT_THAT(r.err, testing::MatchesRegex(
                         "tovu: Baseline: finding the merge-base of HEAD and master \\.\\.\\.\n"
                         "tovu: Baseline: merge-base of HEAD and master is " +
                         at + took + "tovu: Baseline: creating a worktree at " + at +
                         " \\.\\.\\.\n"
                         "tovu: Baseline: creating a worktree at " +
                         at + " done" + took + "tovu: Baseline: dbt deps" + where +
                         " \\.\\.\\.\n"
                         "tovu: Baseline: dbt deps" +
                         where + " done" + slow + "tovu: Baseline: dbt compile" + where +
                         " \\.\\.\\.\n"
                         "tovu: Baseline: dbt compile" +
                         where + " done" + slow));
  // The run log holds the report and the transcripts, no progress.
  EXPECT_EQ(today_log(project_).find("tovu: "), std::string::npos);
  // A failing step says so before the error.
  Outcome failed = tovu(check_args(), {"FAKE_DBT_FAIL=deps"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_THAT(failed.err, testing::MatchesRegex(".*\ntovu: Baseline: dbt deps" + where + " failed" +
                                                took + "error: dbt deps failed in .*"));
  // Standard error closed or full: the same report, no complaint.
  for (const std::string redirect : {"2>&-", "2>/dev/full"}) {
    tovu::test_support::TovuRun run = tovu_run({"FAKE_DBT_SLOW=0.1"});
    run.launcher = {"sh", "-c", "\"$@\" " + redirect, "sh"};
    Outcome quiet = run_tovu(check_args(), run);
    EXPECT_EQ(quiet.status, 1) << redirect << ": " << quiet.err;
    EXPECT_EQ(quiet.out, quick.out) << redirect;
    EXPECT_EQ(quiet.err, "") << redirect;
  }
}

// On a terminal the status line is rewritten in place while dbt runs and blanked out before
// the report, so the screen ends with the report alone.
TEST_F(GitBaseline, StatusLineLeavesNothingBehindOnATerminal) {
  Outcome quick = tovu(check_args());
  ASSERT_EQ(quick.status, 1) << quick.err;
  const Command command =
      tovu::test_support::tovu_command(check_args(), tovu_run({"FAKE_DBT_SLOW=1.5"}));
  std::vector<std::string> argv = {command.program};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  const tovu::test_support::TerminalOutcome r =
      tovu::test_support::run_in_terminal(argv, tmp_.path());
  EXPECT_EQ(r.status, 1) << r.output;
  // The status line was there, ticking, and not as lines of its own.
  EXPECT_NE(r.output.find("\rBaseline: dbt compile at "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("(merge-base of HEAD and master) ... 1 s"), std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("tovu: "), std::string::npos) << r.output;
  // What stays on screen is the report, line for line.
  std::vector<std::string> report;
  for (std::size_t at = 0; at < quick.out.size();) {
    const std::size_t end = quick.out.find('\n', at);
    report.push_back(quick.out.substr(at, end - at));
    at = end + 1;
  }
  while (!report.empty() && report.back().empty()) report.pop_back();
  EXPECT_EQ(tovu::test_support::screen_lines(r.output), report) << r.output;
}

TEST_F(GitBaseline, DepsRunsWhenThePackagesFileExists) {
  merge_from_master(project_ / "dependencies.yml", "packages: []\n");
  Outcome r = tovu(check_args());
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string log = today_log(project_);
  const auto deps = log.find("$ dbt deps (in ");
  ASSERT_NE(deps, std::string::npos) << log;
  EXPECT_LT(deps, log.find("$ dbt compile (in "));
  EXPECT_NE(log.find("/analytics)\nInstalling packages\n"), std::string::npos) << log;
}

TEST_F(GitBaseline, FailingCompileKeepsTranscriptAndRemovesWorktree) {
  Outcome r = tovu(check_args(), {"FAKE_DBT_FAIL=compile"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(without_progress(r.err).rfind("error: dbt compile failed in ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("compile failed on purpose"), std::string::npos);
  EXPECT_NE(today_log(project_).find("compile failed on purpose"), std::string::npos);
  EXPECT_EQ(worktree_count(), 1u);
  EXPECT_FALSE(fs::exists(project_ / "target/tovu/run-metadata.json"));
}

TEST_F(GitBaseline, StalenessWarningWhenMasterMovedOn) {
  move_master_on();
  Outcome r = tovu(check_args());
  EXPECT_EQ(r.out.rfind("warning: analysis may be stale, consider rebasing\n\nChanged:\n", 0), 0u)
      << r.out;
  // With --state the question is still asked against the ref.
  Outcome state = tovu(check_args({"--state", (kExample / "baseline/manifest.json").string()}));
  EXPECT_EQ(state.out.rfind("warning: analysis may be stale", 0), 0u) << state.out;
}

TEST_F(GitBaseline, PurgeOverridesRetention) {
  const fs::path logs = project_ / "target/tovu/logs";
  write_file(logs / "2000-01-01.log", "old\n");
  // A retention long enough to keep that log, until the option overrides it for one run.
  std::ofstream(project_ / "tovu.yml", std::ios::app) << "log:\n  retention_days: 100000\n";
  const std::string state = (kExample / "baseline/manifest.json").string();
  Outcome kept = tovu(check_args({"--state", state}));
  EXPECT_EQ(kept.status, 1) << kept.err;
  EXPECT_TRUE(fs::exists(logs / "2000-01-01.log"));
  Outcome r = tovu(check_args({"--state", state, "--purge-logs", "0"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(fs::exists(logs / "2000-01-01.log"));
  EXPECT_FALSE(today_log(project_).empty());  // today's log stays
}

TEST_F(GitBaseline, ProjectDirectoryThroughASymbolicLink) {
  // Only canonicalization puts the project in "analytics" of the worktree; taken literally the
  // link is outside the repository and dbt would compile the worktree's top, with no models.
  fs::create_directory_symlink(repo_, tmp_.path() / "link");
  const fs::path through_link = tmp_.path() / "link" / "analytics";
  Outcome r = tovu({"check", "--project-dir", through_link.string(), "--dbt-command",
                    fake_dbt_command(), "--allow-stale-manifest", "--no-color"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Summary: 4 model(s) changed, 9 column(s) changed, 4 breaking, 8 warning"),
            std::string::npos)
      << r.out;
  EXPECT_NE(today_log(project_).find("/analytics)\nRunning with dbt=1.8.0"), std::string::npos);
}

TEST_F(GitBaseline, PackagesFilesDecideDeps) {
  struct Case {
    std::vector<std::string> files;  // committed at the merge-base
    bool deps;
  };
  const Case cases[] = {
      {{"packages.yml"}, true},
      {{"packages.yml", "dependencies.yml"}, true},  // still one deps run
      {{}, false},
  };
  for (const Case& c : cases) {
    git(repo_, {"checkout", "-q", "master"});
    for (const char* name : {"packages.yml", "dependencies.yml"}) fs::remove(project_ / name);
    for (const std::string& name : c.files) write_file(project_ / name, "packages: []\n");
    git(repo_, {"add", "-A"});
    git(repo_, {"commit", "-q", "--allow-empty", "-m", "packages"});
    git(repo_, {"checkout", "-q", "feature"});
    git(repo_, {"merge", "-q", "--no-edit", "master"});
    fs::remove_all(project_ / "target/tovu/logs");
    Outcome r = tovu(check_args());
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string log = today_log(project_);
    auto count = [&](const std::string& what) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = log.find(what, at)) != std::string::npos; ++at) ++n;
      return n;
    };
    EXPECT_EQ(count("$ dbt deps (in "), c.deps ? 1u : 0u) << log;
    EXPECT_EQ(count("$ dbt compile (in "), 1u) << log;
  }
}

TEST_F(GitBaseline, TargetPathWithEqualsIsNotPassedToTheBaseline) {
  const fs::path calls = tmp_.path() / "calls.log";
  Outcome compiled = run(
      {},
      {"python3", (kSource / "tools/fake_dbt.py").string(), "compile", "--target-path=elsewhere"},
      project_);
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  Outcome r = tovu(check_args({"--dbt-args", "--target-path=elsewhere --no-partial-parse"}),
                   {"FAKE_DBT_LOG=" + calls.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string recorded = read_file(calls);
  EXPECT_NE(recorded.find("\"args\": [\"compile\", \"--no-partial-parse\"]"), std::string::npos)
      << recorded;
  EXPECT_EQ(recorded.find("elsewhere"), std::string::npos) << recorded;
}

TEST_F(GitBaseline, PlainFileAtTheToolDirectoryOnlyWarns) {
  write_file(project_ / "target/tovu", "in the way\n");
  Outcome r = tovu(check_args());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Summary: 4 model(s) changed"), std::string::npos) << r.out;
  const std::string dir = (project_ / "target/tovu").string();
  const std::string no_dir = "Not a directory (os error 20)";
  const std::string run_log = "warning: could not write to run log: " + no_dir + "\n";
  EXPECT_EQ(without_progress(r.err),
            run_log +  // the compile transcript
                "warning: could not create " + dir +
                " to capture the baseline manifest: " + no_dir + "\n" + run_log +  // the report
                "warning: could not write run metadata: could not create " + dir + ": " + no_dir +
                "\n");
  EXPECT_EQ(read_file(project_ / "target/tovu"), "in the way\n");
}

// tovu as a pre-commit hook: git exports the index being committed (and, in a linked worktree,
// its git directory) to the hook, and nothing tovu runs may act on them.
TEST_F(GitBaseline, PreCommitHookCommitsExactlyTheUsersChange) {
  const fs::path hook_out = tmp_.path() / "hook.out";
  const fs::path hook_err = tmp_.path() / "hook.err";
  const fs::path hook_status = tmp_.path() / "hook.status";
  write_executable(repo_ / ".git/hooks/pre-commit",
                   "#!/bin/sh\ncd analytics || exit 2\n'" + tovu::test_support::tovu_binary() +
                       "' check --dbt-command '" + fake_dbt_command() +
                       "' --allow-stale-manifest --no-color >'" + hook_out.string() + "' 2>'" +
                       hook_err.string() + "'\nstatus=$?\necho $status >'" + hook_status.string() +
                       "'\n[ $status -le 1 ]\n");
  struct Case {
    bool linked_worktree;  // commit from a second checkout of the repository
    bool commit_all;       // `git commit -a`, else `git add` then `git commit`
  };
  const Case cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "linked " << c.linked_worktree << ", -a " << c.commit_all);
    fs::path checkout = repo_;
    if (c.linked_worktree) {
      checkout = tmp_.path() / ("linked" + std::to_string(n));
      git(repo_,
          {"worktree", "add", "-q", "-b", "wip" + std::to_string(n), checkout.string(), "feature"});
      Outcome compiled = run({}, {"python3", (kSource / "tools/fake_dbt.py").string(), "compile"},
                             checkout / "analytics");
      ASSERT_EQ(compiled.status, 0) << compiled.err;
    }
    const std::size_t worktrees = worktree_count();
    const std::string model = "analytics/models/marts/customers.sql";
    const std::string changed =
        read_file(checkout / model) + "-- change " + std::to_string(n) + "\n";
    write_file(checkout / model, changed);
    if (c.commit_all) {
      git(checkout, {"commit", "-q", "-a", "-m", "user change"});
    } else {
      git(checkout, {"add", model});
      git(checkout, {"commit", "-q", "-m", "user change"});
    }
    ++n;

    EXPECT_EQ(read_file(hook_status), "1\n") << read_file(hook_err);
    EXPECT_NE(read_file(hook_out).find("Summary: 4 model(s) changed"), std::string::npos)
        << read_file(hook_out);
    EXPECT_EQ(without_progress(read_file(hook_err)), "");
    // The commit holds the user's change and nothing else, and the checkout is clean.
    Outcome files =
        run({}, {"git", "-C", checkout.string(), "diff", "--name-only", "HEAD~1", "HEAD"});
    EXPECT_EQ(files.out, model + "\n");
    Outcome committed = run({}, {"git", "-C", checkout.string(), "show", "HEAD:" + model});
    EXPECT_EQ(committed.out, changed);
    Outcome status = run({}, {"git", "-C", checkout.string(), "status", "--porcelain"});
    EXPECT_EQ(status.out, "");
    EXPECT_EQ(worktree_count(), worktrees);
  }
}

TEST_F(GitBaseline, RefsAreTakenAsCommits) {
  git(repo_, {"tag", "-a", "-m", "release", "v1", "master"});
  // An annotated tag at the merge-base: same comparison, and not stale.
  Outcome tagged = tovu(check_args({"--against", "v1"}));
  EXPECT_EQ(tagged.status, 1) << tagged.err;
  EXPECT_EQ(tagged.out.rfind("Changed:\n", 0), 0u) << tagged.out;
  EXPECT_NE(tagged.out.find("Summary: 4 model(s) changed"), std::string::npos) << tagged.out;
  // A ref git would read as an option is refused, not turned into a Baseline at HEAD.
  std::ofstream(project_ / "tovu.yml", std::ios::app) << "against: \"-v1\"\n";
  for (const std::string ref : {"--fork-point", "-v1"}) {
    // The option, then the setting.
    Outcome r = tovu(check_args(ref == "-v1" ? std::vector<std::string>{}
                                             : std::vector<std::string>{"--against=" + ref}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(without_progress(r.err),
              "error: " + repo_.string() + ": \"" + ref +
                  "\" does not resolve to a commit (git would read a ref beginning with "
                  "\"-\" as an option)\n");
  }
}

TEST_F(GitBaseline, ProjectAddedOnTheBranch) {
  const fs::path added = repo_ / "added";
  fs::copy(project_, added, fs::copy_options::recursive);
  git(repo_, {"add", "-A"});
  git(repo_, {"commit", "-q", "-m", "second project"});
  Outcome base = run({}, {"git", "-C", repo_.string(), "merge-base", "HEAD", "master"});
  Outcome r = tovu({"check", "--project-dir", added.string(), "--dbt-command", fake_dbt_command(),
                    "--allow-stale-manifest"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(without_progress(r.err),
            "error: the project directory \"added\" does not exist at the merge-base of "
            "HEAD and \"master\" (commit " +
                base.out.substr(0, base.out.size() - 1) +
                ") -- was the project added after it? Pass --state to compare against a "
                "manifest instead\n");
  EXPECT_EQ(worktree_count(), 1u);
}

// Relative paths in the environment and on the command line are the user's: taken from the
// directory tovu starts in, not from the repository or the project.
TEST_F(GitBaseline, RelativeTemporaryDirectoryAndDbtCommand) {
  const fs::path start = tmp_.path() / "start";
  fs::create_directories(start / "scratch");
  write_executable(start / "my dbt", "#!/bin/sh\nexec python3 '" +
                                         (kSource / "tools/fake_dbt.py").string() + "' \"$@\"\n");
  Outcome r = tovu({"check", "--project-dir", project_.string(), "--dbt-command", "my dbt",
                    "--allow-stale-manifest", "--no-color"},
                   {"TMPDIR=scratch"}, start);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Summary: 4 model(s) changed"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(start / "scratch"));
  EXPECT_FALSE(fs::exists(repo_ / "scratch"));
  Outcome status = run({}, {"git", "-C", repo_.string(), "status", "--porcelain"});
  EXPECT_EQ(status.out, "");
  EXPECT_EQ(worktree_count(), 1u);
}

TEST_F(GitBaseline, MissingManifestIsReportedAfterTheBaseline) {
  fs::remove(project_ / "target/manifest.json");
  Outcome r = tovu(check_args());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const std::string manifest = (project_ / "target/manifest.json").string();
  EXPECT_EQ(without_progress(r.err), "error: " + manifest + ": could not read manifest at " +
                                         manifest + ": No such file or directory (os error 2)\n");
  // The Baseline was built first: its transcript and captured manifest stay.
  EXPECT_NE(today_log(project_).find("$ dbt compile (in "), std::string::npos);
  EXPECT_TRUE(fs::exists(project_ / "target/tovu/baseline_manifest.json"));
  EXPECT_EQ(worktree_count(), 1u);
  EXPECT_FALSE(fs::exists(project_ / "target/tovu/run-metadata.json"));
}

// A cancelled run (Ctrl-C to the process group, or a CI cancel to tovu alone) while the Baseline
// is being built: dbt gets the signal once, tovu waits for it, removes the checkout and ends with
// 128 + the signal, without a report.
TEST_F(GitBaseline, InterruptedBaselineRemovesTheCheckout) {
  merge_from_master(project_ / "packages.yml", "packages: []\n");
  struct Case {
    std::string hang;  // the dbt subcommand that waits for the signal
    int sig;
    bool to_group;
  };
  const Case cases[] = {
      {"deps", SIGINT, true},    {"deps", SIGTERM, false},    {"deps", SIGHUP, false},
      {"compile", SIGINT, true}, {"compile", SIGTERM, false}, {"compile", SIGHUP, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hang + " " + std::to_string(c.sig));
    const fs::path run_dir = tmp_.path() / ("run" + std::to_string(++n));
    const fs::path tmpdir = run_dir / "tmp";
    const fs::path signals = run_dir / "signals";
    fs::create_directories(tmpdir);
    fs::remove_all(project_ / "target/tovu/logs");
    auto tovu = start_tovu(check_args(),
                           {"TMPDIR=" + tmpdir.string(), "FAKE_DBT_HANG=" + c.hang,
                            "FAKE_DBT_SIGNALS=" + signals.string()},
                           run_dir);
    ASSERT_TRUE(tovu->wait_for_text(signals, "started " + c.hang)) << tovu->wait().err;
    ASSERT_EQ(worktree_count(), 2u);  // the checkout is there while dbt runs
    if (c.to_group) {
      tovu->signal_group(c.sig);
    } else {
      tovu->signal(c.sig);
    }
    Outcome r = tovu->wait();
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(without_progress(r.err),
              "error: interrupted by signal " + std::to_string(c.sig) + "\n");
    EXPECT_EQ(read_file(signals), "started " + c.hang + "\nsignal " + std::to_string(c.sig) + "\n");
    expect_no_checkout_left(tmpdir);
    EXPECT_FALSE(fs::exists(project_ / "target/tovu/run-metadata.json"));
    // The run log tells what dbt printed as it was stopped.
    const std::string log = today_log(project_);
    EXPECT_NE(log.find("$ dbt " + c.hang + " (in "), std::string::npos) << log;
    EXPECT_NE(log.find(c.hang + " interrupted"), std::string::npos) << log;
    EXPECT_EQ(log.find("$ dbt compile", log.find("$ dbt " + c.hang) + 1), std::string::npos)
        << "nothing runs after the interruption:\n"
        << log;
  }
}

// As CI services check a pull request out: the branch alone at depth 1, and the base branch,
// which has moved on, fetched at depth 1 as the remote's branch.
TEST_F(GitBaseline, ShallowCloneGetsAdviceThatFits) {
  move_master_on();
  const fs::path clone = tmp_.path() / "clone";
  Outcome cloned = run({}, {"git", "clone", "-q", "--depth", "1", "--branch", "feature",
                            "file://" + repo_.string(), clone.string()});
  ASSERT_EQ(cloned.status, 0) << cloned.err;
  git(clone, {"fetch", "-q", "--depth", "1", "origin", "+master:refs/remotes/origin/master"});
  const fs::path project = clone / "analytics";
  Outcome compiled =
      run({}, {"python3", (kSource / "tools/fake_dbt.py").string(), "compile"}, project);
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  auto check = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"check",         "--project-dir",    project.string(),
                                     "--dbt-command", fake_dbt_command(), "--allow-stale-manifest",
                                     "--no-color"};
    args.insert(args.end(), extra.begin(), extra.end());
    return tovu(args);
  };
  const std::string start = "error: could not find a merge-base between HEAD and ";

  // "master" exists only as the remote's branch.
  Outcome local = check({});
  EXPECT_EQ(local.status, 2);
  EXPECT_EQ(local.out, "");
  EXPECT_EQ(without_progress(local.err).rfind(
                start + "\"master\" in " + clone.string() +
                    " -- \"master\" does not exist here, but \"origin/master\" does: "
                    "pass --against origin/master (",
                0),
            0u)
      << local.err;

  // Following that advice: the commits joining the two branches were not fetched.
  Outcome shallow = check({"--against", "origin/master"});
  EXPECT_EQ(shallow.status, 2);
  EXPECT_EQ(without_progress(shallow.err),
            start + "\"origin/master\" in " + clone.string() +
                " -- this is a shallow clone, so the commits that join the two histories may not "
                "have been fetched: fetch the whole history (for example `fetch-depth: 0` in the "
                "CI checkout step, or `git fetch --unshallow`), or pass --state with a manifest "
                "to compare against\n");

  // And following this one: the check runs.
  git(clone, {"fetch", "-q", "--unshallow", "origin", "+master:refs/remotes/origin/master"});
  Outcome full = check({"--against", "origin/master"});
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(full.out.find("Summary: 4 model(s) changed"), std::string::npos) << full.out;
}

// The id of a process that has ended.
std::string ended_process_id() {
  Outcome r = run({}, {"sh", "-c", "echo $$"});
  return r.out.substr(0, r.out.find('\n'));
}

// tovu killed outright while the Baseline compiles: dbt ends with it rather than running on in
// its own process group, and the next run removes the checkout that was left.
TEST_F(GitBaseline, KilledRunIsCleanedUpByTheNextRun) {
  const fs::path tmpdir = tmp_.path() / "tmp";
  const fs::path signals = tmp_.path() / "signals";
  fs::create_directories(tmpdir);
  const std::vector<std::string> env = {"TMPDIR=" + tmpdir.string(),
                                        "FAKE_DBT_SIGNALS=" + signals.string()};
  std::vector<std::string> hanging = env;
  hanging.push_back("FAKE_DBT_HANG=compile");
  auto killed = start_tovu(check_args(), hanging, tmp_.path() / "run");
  ASSERT_TRUE(killed->wait_for_text(signals, "started compile")) << killed->wait().err;
  killed->signal(SIGKILL);
  EXPECT_EQ(killed->wait().status, -1);
  // dbt gets the parent-death signal, a termination request it can act on.
  bool dbt_ended = false;
  for (int i = 0; i < 200 && !dbt_ended; ++i) {
    dbt_ended = read_file(signals) == "started compile\nsignal 15\n";
    if (!dbt_ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(dbt_ended) << read_file(signals);
  EXPECT_EQ(worktree_count(), 2u);  // left behind
  EXPECT_FALSE(fs::is_empty(tmpdir));

  Outcome next = tovu(check_args(), env);
  EXPECT_EQ(next.status, 1) << next.err;
  EXPECT_EQ(without_progress(next.err), "");
  expect_no_checkout_left(tmpdir);
}

// The relation check's macro file lives in the project while its run goes on, and stays there
// when that run is killed. Neither makes the manifest look stale; the killed run's file goes.
TEST_F(GitBaseline, RelationCheckMacroFilesOfOtherRuns) {
  const fs::path macros = project_ / "macros";
  const fs::path running =
      macros / ("__tovu_relation_exists_" + std::to_string(::getpid()) + ".sql");
  const fs::path ended = macros / ("__tovu_relation_exists_" + ended_process_id() + ".sql");
  const auto later = fs::last_write_time(project_ / "target/manifest.json") + std::chrono::hours(1);
  for (const fs::path& file : {running, ended}) {
    write_file(file, "{% macro tovu_relation_exists() %}{% endmacro %}\n");
    fs::last_write_time(file, later);
  }
  std::vector<std::string> args = check_args();
  args.erase(std::find(args.begin(), args.end(), "--allow-stale-manifest"));
  Outcome r = tovu(args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(without_progress(r.err),
            "warning: removed " + ended.string() +
                ", a temporary macro file left by a tovu run that has ended\n");
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running));
  // A file of the user's own under macros/ still counts.
  write_file(macros / "mine.sql", "{% macro mine() %}{% endmacro %}\n");
  fs::last_write_time(macros / "mine.sql", later);
  Outcome stale = tovu(args);
  EXPECT_EQ(stale.status, 2);
  EXPECT_NE(stale.err.find(" looks stale: "), std::string::npos) << stale.err;
}

// A NUL in the ref would cut it short and quietly run against "master".
TEST_F(GitBaseline, NulInTheRefSettingIsRefused) {
  write_file(project_ / "tovu.yml", "against: \"master\\0nope\"\n");
  Outcome r = tovu(check_args());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: " + (project_ / "tovu.yml").string() +
                       ": against \"master\\0nope\" contains a NUL character, which no program "
                       "argument can hold\n");
}

// git as the system has it, pausing after one subcommand until the test lets it go on.
class PausingGit : public GitBaseline {
 protected:
  void SetUp() override {
    GitBaseline::SetUp();
    Outcome which = run({}, {"sh", "-c", "command -v git"});
    ASSERT_EQ(which.status, 0);
    const std::string real_git = which.out.substr(0, which.out.find('\n'));
    write_executable(tmp_.path() / "bin" / "git",
                     "#!/bin/sh\n"
                     "'" +
                         real_git +
                         "' \"$@\"\n"
                         "rc=$?\n"
                         "case \"$*\" in *\"$PAUSE_AT\"*)\n"
                         "  echo \"paused $rc\" >> \"$PAUSE_MARKER\"\n"
                         "  i=0; while [ ! -e \"$PAUSE_MARKER.go\" ] && [ $i -lt 2400 ]; do\n"
                         "    sleep 0.05; i=$((i+1)); done\n"
                         "  echo finished >> \"$PAUSE_MARKER\" ;;\n"
                         "esac\n"
                         "exit $rc\n");
  }

  std::vector<std::string> env(const std::string& pause_at, const fs::path& tmpdir,
                               const fs::path& signals) {
    return {"PATH=" + (tmp_.path() / "bin").string() + ":" + std::getenv("PATH"),
            "PAUSE_AT=" + pause_at, "PAUSE_MARKER=" + marker().string(),
            "TMPDIR=" + tmpdir.string(), "FAKE_DBT_SIGNALS=" + signals.string()};
  }

  fs::path marker() const { return tmp_.path() / "git-marker"; }
};

// A second signal while the checkout is being removed neither stops the removal nor reaches git;
// the run ends with the first signal's status.
TEST_F(PausingGit, SecondSignalDuringTheRemovalIsNotPassedOn) {
  const fs::path tmpdir = tmp_.path() / "tmp";
  const fs::path signals = tmp_.path() / "signals";
  fs::create_directories(tmpdir);
  std::vector<std::string> environment = env("worktree remove", tmpdir, signals);
  environment.push_back("FAKE_DBT_HANG=compile");
  auto tovu = start_tovu(check_args(), environment, tmp_.path() / "run");
  ASSERT_TRUE(tovu->wait_for_text(signals, "started compile")) << tovu->wait().err;
  tovu->signal(SIGTERM);
  ASSERT_TRUE(tovu->wait_for_text(marker(), "paused 0\n"));
  tovu->signal_group(SIGINT);
  write_file(marker().string() + ".go", "");
  Outcome r = tovu->wait();
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_EQ(without_progress(r.err), "error: interrupted by signal 15\n");
  EXPECT_EQ(read_file(marker()), "paused 0\nfinished\n");
  EXPECT_EQ(read_file(signals), "started compile\nsignal 15\n");
  expect_no_checkout_left(tmpdir);
}

// Cut short inside `git worktree add`, after git registered the checkout: its files go and git
// forgets it.
TEST_F(PausingGit, InterruptedCheckoutIsForgotten) {
  const fs::path tmpdir = tmp_.path() / "tmp";
  const fs::path signals = tmp_.path() / "signals";
  fs::create_directories(tmpdir);
  auto tovu = start_tovu(check_args(), env("worktree add", tmpdir, signals), tmp_.path() / "run");
  ASSERT_TRUE(tovu->wait_for_text(marker(), "paused 0\n")) << tovu->wait().err;
  ASSERT_EQ(worktree_count(), 2u);
  tovu->signal(SIGHUP);
  Outcome r = tovu->wait();
  EXPECT_EQ(r.status, 129) << r.err;
  EXPECT_EQ(without_progress(r.err), "error: interrupted by signal 1\n");
  EXPECT_EQ(read_file(marker()), "paused 0\n");  // git's wrapper got the signal
  EXPECT_FALSE(fs::exists(signals));             // dbt never ran
  expect_no_checkout_left(tmpdir);
}

}  // namespace
