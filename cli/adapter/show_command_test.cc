// `tovu show` end to end: the built binary against a fake dbt that records its command line and
// prints a chosen output.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/test_support/files.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/tovu_binary.h"

namespace tovu::cli {
namespace {

namespace fs = std::filesystem;

// The fake dbt records its working directory and each argument on its own line under FAKE_DBT_DIR.
// ": >" truncates the args file first, so only the latest run is kept. It then prints the chosen
// stdout file, writes one line to standard error and exits with the status read from the status
// file.
constexpr std::string_view kFakeDbt = R"sh(#!/bin/sh
pwd > "$FAKE_DBT_DIR/cwd"
: > "$FAKE_DBT_DIR/args"
for arg in "$@"; do printf '%s\n' "$arg" >> "$FAKE_DBT_DIR/args"; done
cat "$FAKE_DBT_DIR/stdout"
printf 'dbt stderr line\n' >&2
exit "$(cat "$FAKE_DBT_DIR/status")"
)sh";

using test_support::read_file;
using test_support::without_progress;
using test_support::write_file;

class ShowCommandTest : public ::testing::Test {
 protected:
  // Each test starts with a minimal dbt project, an executable fake dbt and empty output with
  // status 0. FAKE_DBT_DIR is exported so the child tovu, and through it the fake dbt, inherit it.
  void SetUp() override {
    write_file(project_ / "dbt_project.yml", "name: shop\n");
    write_file(fake_ / "dbt", kFakeDbt);
    // owner_all sets the script's mode so its owner can execute it; without execute permission the
    // fake could not be run as a command.
    fs::permissions(fake_ / "dbt", fs::perms::owner_all);
    set_dbt_output("", 0);
    setenv("FAKE_DBT_DIR", fake_.c_str(), 1);
  }
  // The fake reads both files on every run, so a test may change them between invocations.
  void set_dbt_output(std::string_view out, int status) {
    write_file(fake_ / "stdout", out);
    write_file(fake_ / "status", std::to_string(status));
  }

  // Runs `tovu show` in the project with the fake dbt unless the arguments name another.
  test_support::Outcome show(std::vector<std::string> args, bool with_fake_dbt = true) {
    // The subcommand goes first and --project-dir and --dbt-command go last, so the caller's
    // arguments keep their order in between.
    args.insert(args.begin(), "show");
    args.push_back("--project-dir");
    args.push_back(project_.string());
    if (with_fake_dbt) {
      args.push_back("--dbt-command");
      args.push_back((fake_ / "dbt").string());
    }
    return test_support::run_tovu(args);
  }

  // Reads back the arguments the fake recorded on its last run, one per line.
  std::vector<std::string> dbt_args() const { return test_support::read_lines(fake_ / "args"); }

  // dir_ is declared before project_ and fake_, which are built from its path, so it is
  // initialised first.
  test_support::TempDir dir_{"tovu-show-test-"};
  const fs::path project_ = dir_.path() / "project";
  const fs::path fake_ = dir_.path() / "fake";
};

using Args = std::vector<std::string>;

// Text mode must write dbt's stdout unchanged, including escape codes, multibyte UTF-8 and a
// missing final newline. dbt's own stderr line must not reach tovu's standard error, which holds
// only the two progress lines.
TEST_F(ShowCommandTest, TextOutputIsRelayedByteForByte) {
  const std::string table =
      "\x1b[0m12:00:01  Running with dbt=1.8.0\n"
      "| id | name |\n| -- | ---- |\n|  1 | \xc3\xa9    |\n no final newline";
  set_dbt_output(table, 0);
  auto r = show({"orders"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, table);
  EXPECT_THAT(
      r.err,
      ::testing::MatchesRegex(
          "tovu: dbt show of orders \\.\\.\\.\ntovu: dbt show of orders done \\([0-9.]+ s\\)\n"));
  // dbt's output is decoded as UTF-8 with invalid bytes replaced, like every captured stream.
  set_dbt_output("a\xff b\n", 0);
  r = show({"orders"});
  // The 0xff byte is replaced by U+FFFD, whose UTF-8 encoding is EF BF BD.
  EXPECT_EQ(r.out, "a\xef\xbf\xbd b\n");
  EXPECT_EQ(without_progress(r.err), "");
  EXPECT_EQ(dbt_args(), (Args{"show", "--select", "orders", "--limit", "50"}));
  // The recorded pwd ends with a newline, which is cut off before canonicalising; dbt must have
  // run in the project directory.
  EXPECT_EQ(fs::canonical(read_file(fake_ / "cwd").substr(0, read_file(fake_ / "cwd").size() - 1)),
            fs::canonical(project_));
}

// The command-line limit beats tovu.yml's default_limit, which beats 50. A zero from either source
// reaches dbt as 1, and the uint32 maximum passes unchanged.
TEST_F(ShowCommandTest, LimitResolution) {
  struct Case {
    std::string config;  // tovu.yml, empty for none
    Args args;
    std::string limit;
  };
  const Case cases[] = {
      {"", {}, "50"},
      {"", {"--limit", "0"}, "1"},
      {"", {"--limit", "4294967295"}, "4294967295"},
      {"show:\n  default_limit: 0\n", {}, "1"},
      {"show:\n  default_limit: 7\n", {}, "7"},
      {"show:\n  default_limit: 7\n", {"--limit", "5"}, "5"},
      {"show:\n  default_limit: 7\n", {"--limit", "0"}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " " + (c.args.empty() ? "" : c.args[1]));
    // tovu.yml is removed before each case so one case's config never leaks into the next.
    fs::remove(project_ / "tovu.yml");
    if (!c.config.empty()) write_file(project_ / "tovu.yml", c.config);
    Args args = c.args;
    args.insert(args.begin(), "orders");
    auto r = show(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dbt_args(), (Args{"show", "--select", "orders", "--limit", c.limit}));
  }
}

// Arguments reach dbt in a fixed order: --select, then --limit, then --output json, then the
// --dbt-arg values in the order they were given.
TEST_F(ShowCommandTest, PackageSelectorAndExtraArgumentsInOrder) {
  set_dbt_output(R"({"show": []})", 0);
  auto r = show({"orders", "--package", "shop", "--output", "json", "--dbt-arg", "--target",
                 "--dbt-arg", "ci", "--limit", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dbt_args(), (Args{"show", "--select", "package:shop,orders", "--limit", "3", "--output",
                              "json", "--target", "ci"}));

  // --dbt-args is split into words with quoting honoured: the single quotes keep the JSON, space
  // included, as one argument.
  r = show({"orders", "--dbt-args", "--vars '{\"key\": \"a b\"}' --target ci"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dbt_args(), (Args{"show", "--select", "orders", "--limit", "50", "--vars",
                              "{\"key\": \"a b\"}", "--target", "ci"}));
}

// The log lines around the JSON are skipped, and a closing brace inside a string does not end the
// value. 2.50 prints as 2.5, and the columns list every key in first-seen order across the rows,
// even though the rows have different keys.
TEST_F(ShowCommandTest, JsonOutputIsNormalised) {
  set_dbt_output(
      "12:00:01  Running with dbt=1.8.0\n"
      R"({"show": [{"id": 1, "amount": 2.50}, {"id": 2, "note": "}"}]})"
      "\n12:00:02  Done.\n",
      0);
  auto r = show({"orders", "--output", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"columns\": [\n"
            "    \"id\",\n"
            "    \"amount\",\n"
            "    \"note\"\n"
            "  ],\n"
            "  \"rows\": [\n"
            "    {\n"
            "      \"id\": 1,\n"
            "      \"amount\": 2.5\n"
            "    },\n"
            "    {\n"
            "      \"id\": 2,\n"
            "      \"note\": \"}\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(without_progress(r.err), "");
  EXPECT_EQ(dbt_args(), (Args{"show", "--select", "orders", "--limit", "50", "--output", "json"}));
}

// Each failure exits 2 with its error on standard error and nothing on standard output.
TEST_F(ShowCommandTest, Errors) {
  // A log line and an unclosed object contain no complete JSON value, so the parse fails and the
  // raw output follows the message.
  const std::string logs = "12:00:01  Running with dbt=1.8.0\n{\"info\": 1\n";
  set_dbt_output(logs, 0);
  auto r = show({"orders", "--output", "json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(without_progress(r.err),
            "error: dbt show ran successfully but its output couldn't be parsed as the expected "
            "JSON shape: no JSON value found in dbt's output\n\nraw dbt output:\n" +
                logs + "\n");

  // A non-zero dbt exit reports the selector, the project, dbt's stdout and then its stderr.
  set_dbt_output("Compilation Error\n", 1);
  r = show({"orders"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(without_progress(r.err), "error: dbt show failed for orders in " + project_.string() +
                                         ":\nCompilation Error\n\ndbt stderr line\n\n");

  // with_fake_dbt is false, so only this --dbt-command is passed. A command path containing a
  // space must be reported quoted as one command.
  r = show({"orders", "--dbt-command", "/nonexistent/dbt wrapper"}, false);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(without_progress(r.err),
              ::testing::StartsWith("error: could not run \"/nonexistent/dbt wrapper\" "
                                    "-- is dbt installed and on PATH? ("));

  // Without dbt_project.yml the project's tool cannot be determined, and the command stops before
  // running dbt.
  fs::remove(project_ / "dbt_project.yml");
  r = show({"orders"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(
      without_progress(r.err),
      ::testing::StartsWith("error: could not determine this project's transformation tool"));

  write_file(project_ / "dbt_project.yml", "name: shop\n");
  // An unknown preset in tovu.yml fails setup; the message quotes the offending value.
  write_file(project_ / "tovu.yml", "preset: loose\n");
  r = show({"orders"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(without_progress(r.err), ::testing::HasSubstr("\"loose\""));
  EXPECT_EQ(r.out, "");
}

// About 4 MiB (4u << 20 bytes) of log lines with unbalanced braces, quotes and brackets must still
// end in the plain no-JSON error.
TEST_F(ShowCommandTest, HugeOutputWithoutJsonFailsCleanly) {
  std::string logs;
  while (logs.size() < (4u << 20)) logs += "12:00:01 [WARN] {unclosed \"quote [\n";
  set_dbt_output(logs, 0);
  auto r = show({"orders", "--output", "json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(
      without_progress(r.err),
      ::testing::StartsWith("error: dbt show ran successfully but its output couldn't be parsed as "
                            "the expected JSON shape: no JSON value found in dbt's output\n"));
}

}  // namespace
}  // namespace tovu::cli
