// check and diff end to end: the built binary, real git, and the fake dbt of tools/.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "lib/process/process.h"
#include "lib/test_support/background.h"
#include "lib/test_support/files.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using tovu::process::Command;
using tovu::test_support::BackgroundProgram;
using tovu::test_support::Outcome;
using tovu::test_support::read_file;
using tovu::test_support::run_program;
using tovu::test_support::TempDir;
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

Outcome tovu(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
         const fs::path& cwd = {}) {
  std::vector<std::string> argv = {std::getenv("TOVU_BIN")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(env, argv, cwd);
}

void git(const fs::path& repo, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-C", repo.string(), "-c", "user.name=t", "-c",
                                   "user.email=t@example.com", "-c", "commit.gpgsign=false"};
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

std::string today_log(const fs::path& project) {
  for (const auto& e : fs::directory_iterator(project / "target/tovu/logs")) return read_file(e.path());
  return {};
}

TEST(CheckExample, TextReportMatchesGolden) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  // Outside any git repository: the staleness question fails quietly, so no warning.
  Outcome r = tovu({"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest", "--no-color"},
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
  Outcome diff = tovu({"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest",
                   "--format", "json"},
                  {"GITHUB_ACTIONS="}, project);
  EXPECT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(diff.out, read_file(kExample / "expected" / "diff.json"));
  EXPECT_EQ(diff.out.find('\x1b'), std::string::npos);
  Outcome check = tovu({"check", "--state", "baseline/manifest.json", "--allow-stale-manifest",
                    "--format", "json"},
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
  Outcome r = tovu({"check", "--state", "baseline/manifest.json", "--allow-stale-manifest"}, {},
                   project);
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
  EXPECT_TRUE(with({}, {"GITHUB_ACTIONS="}));           // empty value still counts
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
    EXPECT_EQ(r.err, "error: ./target/manifest.json: could not read manifest at "
                     "./target/manifest.json: No such file or directory (os error 2)\n");
  }
}

TEST(CheckErrors, StaleManifestGate) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  const auto manifest_time = fs::last_write_time(project / "target/manifest.json");
  for (const auto& e : fs::recursive_directory_iterator(project)) {
    if (e.is_regular_file()) fs::last_write_time(e.path(), manifest_time);
  }
  // A link back up the tree is followed, but not round and round.
  fs::create_directory_symlink("..", project / "models/marts/loop");
  Outcome ok = tovu({"diff", "--state", "baseline/manifest.json"}, {}, project);
  EXPECT_EQ(ok.status, 0) << ok.err;  // an equal time passes
  write_file(project / "models/.hidden/new.sql", "select 1 as x");
  fs::last_write_time(project / "models/.hidden/new.sql", manifest_time + std::chrono::nanoseconds(1));
  Outcome stale = tovu({"diff", "--state", "baseline/manifest.json", "--project-dir", project.string()});
  EXPECT_EQ(stale.status, 2);
  const std::string p = project.string();
  EXPECT_EQ(stale.err,
            "error: " + p + "/target/manifest.json looks stale: a dbt source file under " + p +
                " was modified more recently than the compiled manifest. This usually means the "
                "manifest was compiled from a different branch or an older commit -- run `dbt "
                "compile` in " + p +
                " and try again. Pass --allow-stale-manifest to skip this check (not "
                "recommended).\n");
}

TEST(CheckExample, CatalogColumnsOnlyWhenBothSidesHaveACatalog) {
  TempDir tmp;
  const fs::path project = copy_example(tmp.path() / "shop");
  // A model whose columns only the catalog knows: the seed's columns come from catalog.json.
  write_file(project / "models/marts/country_copy.sql", "select * from {{ ref('country_codes') }}\n");
  Outcome compiled = run({}, {"python3", (kSource / "tools/fake_dbt.py").string(), "compile"}, project);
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
    if (c.baseline_catalog != nullptr) write_file(project / "same/catalog.json", c.baseline_catalog);
    Outcome r = tovu({"diff", "--state", "same/manifest.json", "--allow-stale-manifest"}, {}, project);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.changed == nullptr) {
      EXPECT_EQ(r.out, "No changes detected.\n");
    } else {
      EXPECT_EQ(r.out.rfind(c.changed, 0), 0u) << r.out;
    }
  }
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
                         "customer_emails stg_payments orders customers --target " + c.target +
                         "\n"),
              std::string::npos)
        << r.out;
  }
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
    fs::copy(kExample / "dbt_project.yml", project_ / "dbt_project.yml", fs::copy_options::overwrite_existing);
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
    Outcome compiled = run({}, {"python3", (kSource / "tools/fake_dbt.py").string(), "compile"}, project_);
    ASSERT_EQ(compiled.status, 0) << compiled.err;
  }

  std::vector<std::string> check_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"check", "--project-dir", project_.string(), "--dbt-command",
                                     fake_dbt_command(), "--allow-stale-manifest", "--no-color"};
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

  // tovu started as a shell job: its own process group, so that a test can signal the group.
  std::unique_ptr<BackgroundProgram> start_tovu(const std::vector<std::string>& args,
                                                const std::vector<std::string>& env,
                                                const fs::path& output_dir) {
    fs::create_directories(output_dir);
    Command command{"env", {"-u", "NO_COLOR", "-u", "GITHUB_ACTIONS", "-u", "FAKE_DBT_FAIL"}, {}};
    command.args.insert(command.args.end(), env.begin(), env.end());
    command.args.push_back(std::getenv("TOVU_BIN"));
    command.args.insert(command.args.end(), args.begin(), args.end());
    return std::make_unique<BackgroundProgram>(command, output_dir);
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
  Outcome compiled = run({}, {"python3", (kSource / "tools/fake_dbt.py").string(), "compile",
                              "--target-path", "elsewhere"}, project_);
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
  EXPECT_EQ(r.err.rfind("error: dbt compile failed in ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("compile failed on purpose"), std::string::npos);
  EXPECT_NE(today_log(project_).find("compile failed on purpose"), std::string::npos);
  EXPECT_EQ(worktree_count(), 1u);
  EXPECT_FALSE(fs::exists(project_ / "target/tovu/run-metadata.json"));
}

TEST_F(GitBaseline, StalenessWarningWhenMasterMovedOn) {
  git(repo_, {"checkout", "-q", "master"});
  write_file(repo_ / "README", "moved on\n");
  git(repo_, {"add", "-A"});
  git(repo_, {"commit", "-q", "-m", "later"});
  git(repo_, {"checkout", "-q", "feature"});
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
  Outcome compiled = run({}, {"python3", (kSource / "tools/fake_dbt.py").string(), "compile",
                              "--target-path=elsewhere"}, project_);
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
  EXPECT_EQ(r.err, run_log +  // the compile transcript
                       "warning: could not create " + dir +
                       " to capture the baseline manifest: " + no_dir + "\n" +
                       run_log +  // the report
                       "warning: could not write run metadata: could not create " + dir + ": " +
                       no_dir + "\n");
  EXPECT_EQ(read_file(project_ / "target/tovu"), "in the way\n");
}

TEST_F(GitBaseline, MissingManifestIsReportedAfterTheBaseline) {
  fs::remove(project_ / "target/manifest.json");
  Outcome r = tovu(check_args());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const std::string manifest = (project_ / "target/manifest.json").string();
  EXPECT_EQ(r.err, "error: " + manifest + ": could not read manifest at " + manifest +
                       ": No such file or directory (os error 2)\n");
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
      {"deps", SIGINT, true},     {"deps", SIGTERM, false}, {"deps", SIGHUP, false},
      {"compile", SIGINT, true},  {"compile", SIGTERM, false}, {"compile", SIGHUP, false},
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
    EXPECT_EQ(r.err, "error: interrupted by signal " + std::to_string(c.sig) + "\n");
    EXPECT_EQ(read_file(signals), "started " + c.hang + "\nsignal " + std::to_string(c.sig) + "\n");
    expect_no_checkout_left(tmpdir);
    EXPECT_FALSE(fs::exists(project_ / "target/tovu/run-metadata.json"));
    // The run log tells what dbt printed as it was stopped.
    const std::string log = today_log(project_);
    EXPECT_NE(log.find("$ dbt " + c.hang + " (in "), std::string::npos) << log;
    EXPECT_NE(log.find(c.hang + " interrupted"), std::string::npos) << log;
    EXPECT_EQ(log.find("$ dbt compile", log.find("$ dbt " + c.hang)  + 1), std::string::npos)
        << "nothing runs after the interruption:\n" << log;
  }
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
                     "'" + real_git + "' \"$@\"\n"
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
  EXPECT_EQ(r.err, "error: interrupted by signal 15\n");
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
  EXPECT_EQ(r.err, "error: interrupted by signal 1\n");
  EXPECT_EQ(read_file(marker()), "paused 0\n");  // git's wrapper got the signal
  EXPECT_FALSE(fs::exists(signals));              // dbt never ran
  expect_no_checkout_left(tmpdir);
}

}  // namespace
