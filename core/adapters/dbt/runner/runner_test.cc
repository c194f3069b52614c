/*
 * Tests the dbt runner and DbtAdapter against a fake dbt shell script written into a temporary
 * directory. Each run of the fake appends its physical working directory, one line per argument
 * and an end marker to a record file. invocations() reads that file back as one Invocation per
 * run. The fake answers --version with the probe text and status from Fake; any other run prints
 * its out and err lines, runs extra_shell and exits with status. The cases cover argument order,
 * failing and unrunnable commands, Fusion probing, path resolution, removal of git variables and
 * lossy decoding of large output.
 */
#include "core/adapters/dbt/runner/runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/test_support/env_override.h"
#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::adapters::dbt {
namespace {

namespace fs = std::filesystem;

// How the fake dbt behaves.
struct Fake {
  // The default version text lacks "dbt-fusion", so a default Fake acts as dbt-core and compile
  // adds no flags.
  std::string version_out = "Core:\n  - installed: 1.8.0";
  std::string version_err;
  // Exit status of the --version probe. A non-zero value makes compile treat the program as not
  // Fusion.
  int version_status = 0;
  std::string out = "out line";
  std::string err = "err line";
  // Exit status of every run other than the probe. A non-zero value makes the adapter report its
  // *Failed error.
  int status = 0;
  std::string extra_shell;  // run before exiting, e.g. to print more
};

// Changes only the probe's answer and keeps the default output of the real run.
Fake probe_says(std::string version_out, std::string version_err = "", int version_status = 0) {
  Fake fake;
  fake.version_out = std::move(version_out);
  fake.version_err = std::move(version_err);
  fake.version_status = version_status;
  return fake;
}

// One run of the fake: its working directory and arguments.
struct Invocation {
  // Recorded through pwd -P and compared with project_.string().
  std::string cwd;
  std::vector<std::string> args;
};

class RunnerTest : public ::testing::Test {
 protected:
  // The child is started inside the project directory, so that directory must exist before any
  // run.
  void SetUp() override { fs::create_directories(project_); }

  // Writes an executable shell script that records each run, one line per item, in `record_`.
  fs::path write_fake(const Fake& fake, const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << "{ printf 'cwd=%s\\n' \"$(pwd -P)\"; for a in \"$@\"; do printf 'arg=%s\\n' "
              "\"$a\"; done; printf 'end\\n'; } >> '"
           << record_().string() << "'\n"
           << "if [ \"$1\" = --version ] || [ \"$2\" = --version ]; then\n"
           << "  printf '%s\\n' '" << fake.version_out << "'\n"
           << "  printf '%s\\n' '" << fake.version_err << "' >&2\n"
           << "  exit " << fake.version_status << "\n"
           << "fi\n"
           << "printf '%s\\n' '" << fake.out << "'\n"
           << "printf '%s\\n' '" << fake.err << "' >&2\n"
           << fake.extra_shell << "\n"
           << "exit " << fake.status << "\n";
    // Closing flushes the script to disk before its permissions change and before it is run.
    script.close();
    // owner_all replaces the file's permissions with owner read, write and execute, which makes it
    // runnable.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // Every call without a path writes the same tmp_/bin/dbt, overwriting the previous fake.
  fs::path write_fake(const Fake& fake) { return write_fake(fake, tmp_ / "bin" / "dbt"); }

  std::vector<Invocation> invocations() const {
    std::vector<Invocation> runs;
    for (const std::string& line : test_support::read_lines(record_())) {
      // A "cwd=" line starts a new run and each "arg=" line joins the latest run. The "end" lines
      // are ignored, and rfind at position 0 is a prefix test.
      if (line.rfind("cwd=", 0) == 0) runs.push_back({line.substr(4), {}});
      else if (line.rfind("arg=", 0) == 0) runs.back().args.push_back(line.substr(4));
    }
    return runs;
  }

  // The record accumulates every run within a test. Only CompileProbesForFusion clears it between
  // cases.
  fs::path record_() const { return tmp_ / "record.txt"; }

  // Declared before tmp_ and project_, which are initialised from its path; that relies on member
  // order.
  test_support::TempDir scratch_{"tovu-runner-test-"};
  const fs::path tmp_ = scratch_.path();
  const fs::path project_ = tmp_ / "project";
  DbtAdapter adapter_;
};

using Args = std::vector<std::string>;

TEST_F(RunnerTest, DepsRunsWithPrefixArgumentsInTheProject) {
  const fs::path fake = write_fake(Fake{});
  // The text with " --no-use-colors" names no file, so it is split into program and one prefix
  // argument.
  auto output = adapter_.deps(project_, fake.string() + " --no-use-colors", {"--target", "ci"});
  ASSERT_TRUE(output.has_value()) << output.error().message();
  EXPECT_EQ(output->stdout_text, "out line\n");
  EXPECT_EQ(output->stderr_text, "err line\n");
  const auto runs = invocations();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cwd, project_.string());
  EXPECT_EQ(runs[0].args, (Args{"--no-use-colors", "deps", "--target", "ci"}));
}

TEST_F(RunnerTest, FailedRunsKeepBothStreams) {
  Fake fake;
  fake.status = 3;
  const std::string command = write_fake(fake).string();
  const std::string dir = project_.string();

  auto deps = adapter_.deps(project_, command, {});
  ASSERT_FALSE(deps.has_value());
  EXPECT_EQ(deps.error().kind(), DbtAdapterError::Kind::DepsFailed);
  // The message is "out line\n", a newline separator, then "err line\n", which leaves a blank line
  // between the streams.
  EXPECT_EQ(deps.error().message(), "dbt deps failed in " + dir + ":\nout line\n\nerr line\n");

  auto compile = adapter_.compile(project_, command, {});
  ASSERT_FALSE(compile.has_value());
  EXPECT_EQ(compile.error().message(),
            "dbt compile failed in " + dir + ":\nout line\n\nerr line\n");

  auto show = adapter_.show(project_, command, "orders", 5, false, {});
  ASSERT_FALSE(show.has_value());
  EXPECT_EQ(show.error().message(),
            "dbt show failed for orders in " + dir + ":\nout line\n\nerr line\n");
}

TEST_F(RunnerTest, SilentFailureAndDeathBySignal) {
  const fs::path quiet = tmp_ / "quiet-dbt";
  // Prints nothing, so both streams are empty and the message ends with ":\n\n".
  std::ofstream(quiet) << "#!/bin/sh\nexit 1\n";
  fs::permissions(quiet, fs::perms::owner_all);
  auto deps = adapter_.deps(project_, quiet.string(), {});
  ASSERT_FALSE(deps.has_value());
  EXPECT_EQ(deps.error().message(), "dbt deps failed in " + project_.string() + ":\n\n");

  Fake killed;
  // The fake kills its own shell with SIGKILL after printing, a non-success status with no exit
  // code.
  killed.extra_shell = "kill -9 $$";
  auto run = adapter_.deps(project_, write_fake(killed).string(), {});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind(), DbtAdapterError::Kind::DepsFailed);
}

TEST_F(RunnerTest, CompileProbesForFusion) {
  struct Case {
    const char* name;
    Fake fake;
    Args extra;
    std::vector<Args> expected_runs;
  };
  // Each case lists every expected run in order; when a probe happens, its --version run comes
  // first.
  const std::vector<Case> cases = {
      {"dbt-core", Fake{}, {"--select", "m"}, {{"--version"}, {"compile", "--select", "m"}}},
      {"fusion on stdout",
       probe_says("dbt-fusion 2.0.0-preview"),
       {"--select", "m"},
       {{"--version"},
        {"compile", "--select", "m", "--write-index", "--static-analysis", "strict"}}},
      {"fusion on stderr",
       probe_says("", "dbt-fusion 2.0.0"),
       {},
       {{"--version"}, {"compile", "--write-index", "--static-analysis", "strict"}}},
      {"capitals are not fusion", probe_says("DBT-FUSION"), {}, {{"--version"}, {"compile"}}},
      {"a failing probe is not fusion",
       probe_says("dbt-fusion", "", 2),
       {},
       {{"--version"}, {"compile"}}},
      {"--write-index given: no probe, no flags",
       probe_says("dbt-fusion"),
       {"--write-index", "--x"},
       {{"compile", "--write-index", "--x"}}},
      {"--write-index=... still probes",
       probe_says("dbt-fusion"),
       {"--write-index=true"},
       {{"--version"},
        {"compile", "--write-index=true", "--write-index", "--static-analysis", "strict"}}},
  };
  for (const auto& c : cases) {
    // Clearing the record makes each case count only its own runs.
    fs::remove(record_());
    const std::string command = write_fake(c.fake).string();
    auto output = adapter_.compile(project_, command, c.extra);
    // The assertion below shows that the probe's output is discarded.
    ASSERT_TRUE(output.has_value()) << c.name << ": " << output.error().message();
    // The probe's output is not part of the result.
    EXPECT_EQ(output->stdout_text, "out line\n") << c.name;
    const auto runs = invocations();
    ASSERT_EQ(runs.size(), c.expected_runs.size()) << c.name;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].args, c.expected_runs[i]) << c.name << " run " << i;
      EXPECT_EQ(runs[i].cwd, project_.string()) << c.name;
    }
  }
}

TEST_F(RunnerTest, TheProbeKeepsThePrefixArguments) {
  const fs::path fake = write_fake(probe_says("dbt-fusion"));
  // The prefix argument must also precede --version in the probe run.
  auto output = adapter_.compile(project_, fake.string() + " --wrapped", {"--a"});
  ASSERT_TRUE(output.has_value()) << output.error().message();
  const auto runs = invocations();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, (Args{"--wrapped", "--version"}));
  EXPECT_EQ(runs[1].args,
            (Args{"--wrapped", "compile", "--a", "--write-index", "--static-analysis", "strict"}));
}

TEST_F(RunnerTest, ShowPassesSelectorLimitOutputThenExtraArguments) {
  const std::string command = write_fake(Fake{}).string();
  ASSERT_TRUE(adapter_.show(project_, command, "orders", 50, true, {"--target", "dev"}));
  ASSERT_TRUE(adapter_.show(project_, command, "source:raw.t", 1, false, {}));
  const auto runs = invocations();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, (Args{"show", "--select", "orders", "--limit", "50", "--output", "json",
                                "--target", "dev"}));
  // Without json the --output pair is omitted, and a limit of 1 is passed as "1".
  EXPECT_EQ(runs[1].args, (Args{"show", "--select", "source:raw.t", "--limit", "1"}));
}

TEST_F(RunnerTest, CommandResolution) {
  // A path with a blank that names a file is the program itself.
  const fs::path spaced = write_fake(Fake{}, tmp_ / "my tools" / "dbt");
  auto output = adapter_.deps(project_, spaced.string(), {});
  ASSERT_TRUE(output.has_value()) << output.error().message();
  ASSERT_EQ(invocations().size(), 1u);
  EXPECT_EQ(invocations()[0].args, (Args{"deps"}));

  auto resolved = resolve_dbt_command(spaced.string());
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->program, spaced.string());
  EXPECT_TRUE(resolved->prefix_args.empty());

  // The text names no file, so it is split as shell words and the quoted part stays one argument.
  resolved = resolve_dbt_command("uv run 'dbt core'");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->program, "uv");
  EXPECT_EQ(resolved->prefix_args, (Args{"run", "dbt core"}));

  // The same text naming no file is split at the blank.
  const std::string missing = (tmp_ / "no tools" / "dbt").string();
  // Split at the blank, the program becomes the nonexistent ".../no", so starting it fails. The
  // message quotes the whole configured text.
  auto spawn = adapter_.deps(project_, missing, {});
  ASSERT_FALSE(spawn.has_value());
  EXPECT_EQ(spawn.error().kind(), DbtAdapterError::Kind::Spawn);
  EXPECT_EQ(spawn.error().message(),
            "could not run \"" + missing +
                "\" -- is dbt installed and on PATH? (No such file or directory (os error 2))");
}

TEST_F(RunnerTest, RelativeProgramPathsAreTakenFromTheCurrentDirectory) {
  write_fake(Fake{}, tmp_ / "tools" / "my dbt");
  const fs::path saved = fs::current_path();
  // The test changes the process working directory, and restores it before any assertion so a
  // failing ASSERT cannot leave it changed.
  fs::current_path(tmp_);
  auto whole = adapter_.deps(project_, "tools/my dbt", {});
  // The split form also gets its relative program made absolute, since the child starts in
  // project_.
  auto split = adapter_.deps(project_, "'tools/my dbt' --flag", {});
  // A bare file name found in the current directory is run from there, not looked up on PATH.
  write_fake(Fake{}, tmp_ / "my dbt");
  auto bare = adapter_.deps(project_, "my dbt", {});
  fs::current_path(saved);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  ASSERT_TRUE(split.has_value()) << split.error().message();
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  const auto runs = invocations();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].cwd, project_.string());
  EXPECT_EQ(runs[1].args, (Args{"--flag", "deps"}));
  EXPECT_EQ(runs[2].cwd, project_.string());
  EXPECT_EQ(runs[2].args, (Args{"deps"}));
}

// The expected output shows that GIT_DIR, GIT_INDEX_FILE and GIT_PREFIX are removed for both deps
// and show, while GIT_EDITOR still reaches the child.
TEST_F(RunnerTest, DbtDoesNotInheritTheRepositoryOfAGitHook) {
  // What git exports to a pre-commit hook; dbt's own git runs (packages) must not act on it.
  test_support::EnvOverride dir("GIT_DIR", "/repo/.git");
  test_support::EnvOverride index("GIT_INDEX_FILE", "/repo/.git/index.lock");
  test_support::EnvOverride prefix("GIT_PREFIX", "sub/");
  test_support::EnvOverride editor("GIT_EDITOR", ":");
  Fake fake;
  fake.extra_shell = "env | grep -E '^GIT_(DIR|INDEX_FILE|PREFIX|EDITOR)=' | sort";
  const fs::path program = write_fake(fake);
  auto deps = adapter_.deps(project_, program.string(), {});
  ASSERT_TRUE(deps.has_value()) << deps.error().message();
  EXPECT_EQ(deps->stdout_text, "out line\nGIT_EDITOR=:\n");
  auto show = adapter_.show(project_, program.string(), "m", 1, false, {});
  ASSERT_TRUE(show.has_value()) << show.error().message();
  EXPECT_EQ(show->stdout_text, "out line\nGIT_EDITOR=:\n");
}

// Covers an empty text, a blank text, an unclosed quote and a missing program. All three methods
// must give the same Spawn message, with compile's probe failing silently first.
TEST_F(RunnerTest, CommandsThatCannotRun) {
  const struct {
    std::string command;
    std::string message;
  } cases[] = {
      {"",
       "could not run \"\" -- is dbt installed and on PATH? (dbt-command resolved to an "
       "empty command)"},
      {"   ",
       "could not run \"   \" -- is dbt installed and on PATH? (dbt-command resolved to "
       "an empty command)"},
      {"dbt \"--x",
       "could not run \"dbt \\\"--x\" -- is dbt installed and on PATH? (missing "
       "closing quote)"},
      {"tovu-no-such-dbt-program run",
       "could not run \"tovu-no-such-dbt-program run\" -- is dbt installed and on PATH? (No such "
       "file or directory (os error 2))"},
  };
  for (const auto& c : cases) {
    auto deps = adapter_.deps(project_, c.command, {});
    ASSERT_FALSE(deps.has_value()) << c.command;
    EXPECT_EQ(deps.error().message(), c.message) << c.command;
    // compile skips the probe silently and reports the same error.
    auto compile = adapter_.compile(project_, c.command, {"--x"});
    ASSERT_FALSE(compile.has_value()) << c.command;
    EXPECT_EQ(compile.error().message(), c.message) << c.command;
    auto show = adapter_.show(project_, c.command, "m", 1, false, {});
    ASSERT_FALSE(show.has_value()) << c.command;
    EXPECT_EQ(show.error().message(), c.message) << c.command;
  }
}

TEST_F(RunnerTest, OutputIsDecodedLossilyAndDrainedWhole) {
  const std::string xs(60, 'x');
  const std::string ys(60, 'y');
  Fake fake;
  // 0xE9 alone is not valid UTF-8 and must come back as the three-byte U+FFFD.
  fake.out = "caf\xe9";
  // More than a pipe buffer on both streams.
  fake.extra_shell =
      "i=0; while [ $i -lt 3000 ]; do echo " + xs + "; echo " + ys + " >&2; i=$((i+1)); done";
  auto output = adapter_.deps(project_, write_fake(fake).string(), {});
  ASSERT_TRUE(output.has_value()) << output.error().message();
  const std::string cafe = "caf\xef\xbf\xbd\n";
  EXPECT_EQ(output->stdout_text.rfind(cafe, 0), 0u);
  // Each loop line is 60 characters plus a newline, 61 bytes, so 3000 lines add 183000 bytes per
  // stream. Exact sizes show neither stream was cut short.
  EXPECT_EQ(output->stdout_text.size(), cafe.size() + 3000u * 61u);
  EXPECT_EQ(output->stderr_text.size(), std::string("err line\n").size() + 3000u * 61u);
}

TEST(DbtFusion, IsACaseSensitiveSubstringTest) {
  EXPECT_TRUE(is_dbt_fusion("dbt-fusion 2.0.0-beta"));
  EXPECT_TRUE(is_dbt_fusion("version: dbt-fusion"));
  EXPECT_FALSE(is_dbt_fusion("DBT-FUSION"));
  EXPECT_FALSE(is_dbt_fusion("dbt fusion"));
  EXPECT_FALSE(is_dbt_fusion(""));
}

}  // namespace
}  // namespace tovu::adapters::dbt
