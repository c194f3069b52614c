// Every command that prints a report, run by the built binary into standard outputs that cannot
// take it: a full device, a closed descriptor and a pipe whose reader has gone.
#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/test_support/files.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/tovu_binary.h"

namespace {
namespace fs = std::filesystem;
using tovu::test_support::Outcome;
using tovu::test_support::read_file;
using tovu::test_support::run_tovu;
using tovu::test_support::TempDir;
using tovu::test_support::without_progress;

const fs::path kSource = TOVU_SOURCE_DIR;

struct Sink {
  const char* name;
  // A bash script that runs "$@" with standard output set up.
  const char* script;
  const char* error;
};

// The pipe's read end is closed before tovu starts, so the first write meets no reader whatever
// the timing; python restores the default SIGPIPE disposition for its child, as a shell does.
const Sink kSinks[] = {
    {"full device", R"("$@" >/dev/full)", "No space left on device (os error 28)"},
    {"closed descriptor", R"("$@" >&-)", "Bad file descriptor (os error 9)"},
    {"pipe without reader",
     R"(exec python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
code = subprocess.run(sys.argv[1:], stdout=w).returncode
sys.exit(code if code >= 0 else 128 - code)' "$@")",
     "Broken pipe (os error 32)"},
};

struct Case {
  const char* name;
  std::vector<std::string> args;
};

const std::string kFakeDbt = "python3 " + (kSource / "tools" / "fake_dbt.py").string();

const std::vector<Case> kCommands = {
    {"diff json",
     {"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest", "--format", "json"}},
    {"diff text", {"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest"}},
    {"check text", {"check", "--state", "baseline/manifest.json", "--allow-stale-manifest"}},
    {"lineage text", {"lineage", "--text", "orders"}},
    {"lineage page", {"lineage", "orders"}},
    {"show relay", {"show", "orders", "--dbt-command", kFakeDbt}},
    {"show json", {"show", "orders", "--output", "json", "--dbt-command", kFakeDbt}},
    // Help and version are the output asked for, as much as a report is.
    {"help", {"--help"}},
    {"version", {"--version"}},
    {"help subcommand", {"help", "check"}},
    {"subcommand help", {"lineage", "-h"}},
};

Outcome run_into(const Sink& sink, const fs::path& project, const std::vector<std::string>& args) {
  return run_tovu(args, {.cwd = project,
                         .set = {"GIT_CEILING_DIRECTORIES=" + project.parent_path().string(),
                                 "FAKE_DBT_SHOW={\"show\": [{\"id\": 1}]}"},
                         .launcher = {"bash", "-c", sink.script, "bash"}});
}

TEST(UnwritableOutput, EveryReportFailsWithOneErrorLine) {
  TempDir tmp;
  const fs::path project = tmp.path() / "shop";
  fs::copy(kSource / "examples" / "shop", project, fs::copy_options::recursive);
  fs::remove_all(project / "target" / "tovu");
  for (const Sink& sink : kSinks) {
    for (const Case& c : kCommands) {
      SCOPED_TRACE(std::string(c.name) + " into a " + sink.name);
      const Outcome r = run_into(sink, project, c.args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(without_progress(r.err),
                std::string("error: could not write to standard output: ") + sink.error + "\n");
    }
  }
}

TEST(UnwritableOutput, RunLogStillKeepsTheReport) {
  TempDir tmp;
  const fs::path project = tmp.path() / "shop";
  fs::copy(kSource / "examples" / "shop", project, fs::copy_options::recursive);
  fs::remove_all(project / "target" / "tovu");
  const Outcome r = run_into(kSinks[0], project, kCommands[1].args);
  ASSERT_EQ(r.status, 2);
  std::string log;
  for (const auto& e : fs::directory_iterator(project / "target/tovu/logs"))
    log = read_file(e.path());
  EXPECT_EQ(log, read_file(kSource / "examples" / "shop" / "expected" / "diff.txt"));
  // A failed report ends the command before the run metadata.
  EXPECT_FALSE(fs::exists(project / "target/tovu/run-metadata.json"));
}

TEST(UnwritableOutput, ChildrenStartWithTheDefaultBrokenPipeAction) {
  // tovu itself ignores SIGPIPE; dbt and addons must not inherit that, or a dbt writing into a
  // closed pipe of its own would go on instead of stopping as it expects.
  TempDir tmp;
  const fs::path project = tmp.path() / "shop";
  fs::copy(kSource / "examples" / "shop", project, fs::copy_options::recursive);
  const char* script = "#!/bin/sh\nawk '/^SigIgn/ { print $2 }' /proc/self/status\n";
  tovu::test_support::write_executable(tmp.path() / "bin" / "dbt-sigign", script);
  tovu::test_support::write_executable(tmp.path() / "bin" / "tovu-sigign", script);
  const std::string path = "PATH=" + (tmp.path() / "bin").string() + ":" + std::getenv("PATH");
  const std::vector<std::vector<std::string>> commands = {
      {"show", "orders", "--dbt-command", "dbt-sigign"},
      {"sigign"},
  };
  for (const auto& args : commands) {
    const Outcome r = run_tovu(args, {.cwd = project, .set = {path}});
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    const unsigned long ignored = std::stoul(r.out, nullptr, 16);
    EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0u) << args[0] << ": " << r.out;
  }
}

}  // namespace
