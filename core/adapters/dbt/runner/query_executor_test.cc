/*
 * Tests the dbt query executor end to end against a shell script that plays dbt. The script
 * records the arguments it got and a copy of the macros folder as it stood during the call, then
 * runs whatever each test gives it. Each fixture test gets its own temporary directory with a
 * `project` folder inside. The executor is built per call from the fixture's fields, so a test
 * sets dbt_command_ or extra_args_ before calling run. Besides the answer, most tests check that
 * the macro file is gone afterwards, whether the call succeeded or failed.
 */
#include "core/adapters/dbt/runner/query_executor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/adapters/dbt/dbt_adapter.h"
#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::adapters::dbt {
namespace {

namespace fs = std::filesystem;
using Args = std::map<std::string, std::string>;

using test_support::read_file;
using test_support::read_lines;
using test_support::TempDir;

class QueryExecutorTest : public ::testing::Test {
 protected:
  // Only the project is made; `macros` is left to the executor, so tests can see whether it was
  // created.
  void SetUp() override { fs::create_directories(project_); }

  // A fake dbt: records its arguments one per line and the macro folder as it stood during the
  // call, then runs `body`.
  void fake_dbt(const std::string& body) {
    // Each fake_dbt call rewrites the script, so one test can switch dbt's behaviour between runs.
    dbt_command_ = (tmp_ / "dbt").string();
    std::ofstream script(dbt_command_);
    // printf writes one argument per line, so a line feed inside an argument splits it. cp's
    // errors are discarded because a failing dbt's standard error is compared exactly.
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$@\" > '" << (tmp_ / "args").string() << "'\n"
           << "mkdir -p '" << (tmp_ / "seen").string() << "'\n"
           << "cp macros/*.sql '" << (tmp_ / "seen").string() << "/' 2>/dev/null\n"
           << body << "\n";
    // Closed before chmod, so the whole script is on disk when the executor starts it.
    script.close();
    ::chmod(dbt_command_.c_str(), 0755);
  }

  tl::expected<std::string, std::string> run(const Args& args = {{"relation_identifier", "orders"}},
                                             const std::string& name = "tovu_relation_exists") {
    DbtQueryExecutor executor(project_, dbt_command_, extra_args_);
    return executor.run_macro(name, args);
  }

  std::vector<std::string> recorded_args() { return read_lines(tmp_ / "args"); }

  fs::path macro_file() const { return relation_exists_macro_path(project_); }

  // scratch_ is declared first, so it is built before tmp_ and project_ read its path.
  TempDir scratch_{"tovu-query-executor-"};
  const fs::path tmp_ = scratch_.path();
  const fs::path project_ = tmp_ / "project";
  std::string dbt_command_;
  std::vector<std::string> extra_args_;
};

// Pins the macro text's length and line count, so any edit to the template shows here, and pins
// the per-process file name.
TEST(RelationExistsMacro, TextAndFileName) {
  EXPECT_EQ(RELATION_EXISTS_MACRO.size(), 351u);
  EXPECT_EQ(std::count(RELATION_EXISTS_MACRO.begin(), RELATION_EXISTS_MACRO.end(), '\n'), 4);
  EXPECT_TRUE(RELATION_EXISTS_MACRO.starts_with(
      "{% macro tovu_relation_exists(relation_database=none, relation_schema=none, "
      "relation_identifier=none) %}\n  {% set relation = adapter.get_relation("));
  EXPECT_TRUE(RELATION_EXISTS_MACRO.ends_with("info=True) }}\n{% endmacro %}\n"));
  EXPECT_EQ(RELATION_EXISTS_MARKER.size(), 28u);
  EXPECT_EQ(relation_exists_macro_path("/p"),
            fs::path("/p/macros/__tovu_relation_exists_" + std::to_string(::getpid()) + ".sql"));
}

TEST(RelationExistsMarker, FindsTheAnswer) {
  struct Case {
    std::string output;
    std::optional<std::string> result;
  };
  // The first marker line wins, and the answer ends at a second marker. Unicode spaces are
  // trimmed, a CR inside the answer stays, and the words themselves are not judged.
  const std::vector<Case> cases = {
      {"TOVU_RELATION_EXISTS_RESULT:true\n", "true"},
      {"12:00:01  Running with dbt=1.8.0\n12:00:02  TOVU_RELATION_EXISTS_RESULT:false\r\n",
       "false"},
      {"TOVU_RELATION_EXISTS_RESULT:true", "true"},  // last line without a line feed
      {"TOVU_RELATION_EXISTS_RESULT: \t true \t\r\n", "true"},
      {"TOVU_RELATION_EXISTS_RESULT:\u00a0\u3000false\u2028\n", "false"},
      {"a\nTOVU_RELATION_EXISTS_RESULT:false\nTOVU_RELATION_EXISTS_RESULT:true\n", "false"},
      {"TOVU_RELATION_EXISTS_RESULT: true TOVU_RELATION_EXISTS_RESULT:false\n", "true"},
      {"TOVU_RELATION_EXISTS_RESULT:\n", ""},
      {"TOVU_RELATION_EXISTS_RESULT:TRUE\n", "TRUE"},  // the caller judges the word
      {"TOVU_RELATION_EXISTS_RESULT:maybe so\n", "maybe so"},
      {"TOVU_RELATION_EXISTS_RESULT:true\rx\n", "true\rx"},  // only a CR before the LF is dropped
      {"", std::nullopt},
      {"\n\n\r\n", std::nullopt},
      {"TOVU_RELATION_EXISTS_RESULT true\ntovu_relation_exists_result:true\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_marker_result(c.output), c.result) << c.output;
}

// Neither the macros folder nor the recorded arguments may exist after a refused name.
TEST_F(QueryExecutorTest, RefusesOtherMacrosBeforeTouchingTheProject) {
  fake_dbt("echo TOVU_RELATION_EXISTS_RESULT:true");
  auto result = run({}, "tovu_relation_exists2");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "DbtQueryExecutor only knows how to run \"tovu_relation_exists\", not "
            "\"tovu_relation_exists2\"");
  EXPECT_FALSE(fs::exists(project_ / "macros"));
  EXPECT_FALSE(fs::exists(tmp_ / "args"));
  // The refused name appears quoted, with its quotes and line feed escaped.
  auto quoted = run({}, "say \"hi\"\n");
  ASSERT_FALSE(quoted.has_value());
  EXPECT_TRUE(quoted.error().ends_with(", not \"say \\\"hi\\\"\\n\"")) << quoted.error();
}

TEST_F(QueryExecutorTest, WritesTheMacroForTheCallAndRemovesIt) {
  fake_dbt("echo '12:00:00  TOVU_RELATION_EXISTS_RESULT:true'");
  extra_args_ = {"--target", "prod"};
  auto result = run({{"relation_identifier", "orders"}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "true");
  // The folder was created and stays; the macro file is gone.
  EXPECT_TRUE(fs::is_directory(project_ / "macros"));
  EXPECT_FALSE(fs::exists(macro_file()));
  // Nothing else is left beside the removed file.
  EXPECT_TRUE(fs::is_empty(project_ / "macros"));
  // During the call dbt saw exactly the macro's bytes under the process's name.
  EXPECT_EQ(read_file(tmp_ / "seen" / macro_file().filename()), RELATION_EXISTS_MACRO);
  // extra_args_ come after the JSON argument.
  EXPECT_EQ(recorded_args(),
            (std::vector<std::string>{"run-operation", "tovu_relation_exists", "--args",
                                      R"({"relation_identifier":"orders"})", "--target", "prod"}));
}

TEST_F(QueryExecutorTest, KeepsOtherMacrosAndPrefixArguments) {
  fs::create_directories(project_ / "macros");
  std::ofstream(project_ / "macros" / "mine.sql") << "{% macro mine() %}{% endmacro %}";
  fake_dbt("echo TOVU_RELATION_EXISTS_RESULT:false");
  // The quoted path is taken as the program and the word after it as a first argument, which gives
  // five recorded arguments.
  dbt_command_ = "'" + dbt_command_ + "' --no-write-json";  // a command with a prefix argument
  auto result = run({{"relation_database", "analytics"},
                     {"relation_schema", "main"},
                     {"relation_identifier", "orders"}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "false");
  const std::vector<std::string> args = recorded_args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "--no-write-json");
  EXPECT_EQ(args[1], "run-operation");
  // std::map sorts the keys: written as database, schema, identifier, they reach dbt as database,
  // identifier, schema.
  EXPECT_EQ(
      args[4],
      R"({"relation_database":"analytics","relation_identifier":"orders","relation_schema":"main"})");
  EXPECT_TRUE(fs::exists(project_ / "macros" / "mine.sql"));
  EXPECT_FALSE(fs::exists(macro_file()));
}

TEST_F(QueryExecutorTest, ArgumentsAreEscapedJsonStrings) {
  fake_dbt("echo TOVU_RELATION_EXISTS_RESULT:false");
  // Values that would break out of a template or a statement stay inert JSON string data.
  auto result = run({{"relation_identifier", "o\"r\\d\ne\tr's {{ x }} %} é\x01"}});
  ASSERT_TRUE(result.has_value()) << result.error();
  // The recorder splits at the line feed, which reaches dbt escaped.
  std::string json = read_file(tmp_ / "args");
  // "--args\n" is 7 characters, so the JSON argument and the recorder's line feed remain.
  json = json.substr(json.find("--args\n") + 7);
  EXPECT_EQ(json, "{\"relation_identifier\":\"o\\\"r\\\\d\\ne\\tr's {{ x }} %} é\\u0001\"}\n");
}

TEST_F(QueryExecutorTest, DbtFailureKeepsOnlyStandardError) {
  // "stdout noise" must not reach the error.
  fake_dbt("echo 'stdout noise'; echo 'Runtime Error' >&2; echo '  no profile' >&2; exit 1");
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "dbt run-operation tovu_relation_exists failed:\nRuntime Error\n  no profile\n");
  EXPECT_FALSE(fs::exists(macro_file()));

  // Nothing on standard error still gives the failure line.
  fake_dbt("exit 3");
  auto silent = run();
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), "dbt run-operation tovu_relation_exists failed:\n");

  // The script kills itself, so no exit code is read.
  fake_dbt("kill -9 $$");  // death by a signal is a failure too
  EXPECT_FALSE(run().has_value());
  EXPECT_FALSE(fs::exists(macro_file()));
}

TEST_F(QueryExecutorTest, NoMarkerGivesTheWholeOutput) {
  // The \377 byte is not valid UTF-8 and comes back as the replacement character.
  fake_dbt("printf 'Running with dbt=1.8.0\\n\\377done'");
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "dbt run-operation tovu_relation_exists produced no parseable result:\nRunning with "
            "dbt=1.8.0\n\xef\xbf\xbd"
            "done");
  EXPECT_FALSE(fs::exists(macro_file()));
}

TEST_F(QueryExecutorTest, MegabytesOfOutputOnBothStreams) {
  // 3,000,000 bytes go to standard error and 40000 lines of 42 bytes (1,680,000) to standard
  // output, with the marker last.
  fake_dbt(
      "head -c 3000000 /dev/zero | tr '\\0' 'e' >&2\n"
      "i=0; while [ $i -lt 40000 ]; do echo '12:00:00  some log line with padding text'; "
      "i=$((i+1)); done\n"
      "echo '12:00:00  TOVU_RELATION_EXISTS_RESULT:true'");
  auto result = run();
  // Only 200 characters are printed, since a failure would carry megabytes.
  ASSERT_TRUE(result.has_value()) << result.error().substr(0, 200);
  EXPECT_EQ(*result, "true");
}

TEST_F(QueryExecutorTest, CannotStartDbt) {
  // The error names the command as given. The file, already written before dbt is looked up, is
  // gone again.
  dbt_command_ = (tmp_ / "missing" / "dbt").string();
  auto missing = run();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "could not run \"" + dbt_command_ + "\": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(macro_file()));

  // A command of only spaces resolves to nothing and gives the adapter's spawn error.
  dbt_command_ = "  ";
  auto blank = run();
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error(),
            DbtAdapterError::spawn("  ", "dbt-command resolved to an empty command").message());
  EXPECT_FALSE(fs::exists(macro_file()));

  // An opening quote without its end is refused when the command is resolved.
  dbt_command_ = "\"dbt";
  auto unclosed = run();
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_TRUE(unclosed.error().ends_with("(missing closing quote)")) << unclosed.error();
  EXPECT_FALSE(fs::exists(macro_file()));
}

TEST_F(QueryExecutorTest, FileSystemFailures) {
  fake_dbt("echo TOVU_RELATION_EXISTS_RESULT:true");
  // The macro's own name taken by a directory: nothing to write, and the directory is left.
  fs::create_directories(macro_file());
  auto blocked = run();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "could not write temporary macro at " + macro_file().string() +
                                 ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(macro_file()));
  EXPECT_FALSE(fs::exists(tmp_ / "args"));
  fs::remove_all(project_ / "macros");

  // A symbolic link under the macro's name is not followed: its target keeps its content.
  fs::create_directories(project_ / "macros");
  std::ofstream(tmp_ / "victim") << "keep";
  // The open fails on the link instead of truncating its target.
  fs::create_symlink(tmp_ / "victim", macro_file());
  auto link = run();
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(link.error(), "could not write temporary macro at " + macro_file().string() +
                              ": Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(tmp_ / "victim"), "keep");
  EXPECT_FALSE(fs::exists(tmp_ / "args"));
  fs::remove_all(project_ / "macros");

  // `macros` is a file: the folder cannot be made.
  std::ofstream(project_ / "macros") << "not a folder";
  auto no_dir = run();
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_TRUE(
      no_dir.error().starts_with("could not create " + (project_ / "macros").string() + ": "))
      << no_dir.error();
  EXPECT_TRUE(no_dir.error().ends_with(")")) << no_dir.error();
  EXPECT_FALSE(fs::exists(tmp_ / "args"));
}

TEST_F(QueryExecutorTest, InvalidUtf8ArgumentIsRefused) {
  fake_dbt("echo TOVU_RELATION_EXISTS_RESULT:true");
  // The error names the key, dbt never runs, and the file already written is removed.
  auto result = run({{"relation_identifier", "ord\xffrs"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "could not encode macro args as JSON: the argument \"relation_identifier\" is not "
            "valid UTF-8");
  EXPECT_FALSE(fs::exists(macro_file()));
  EXPECT_FALSE(fs::exists(tmp_ / "args"));
}

// Goes through the adapter's factory instead of building the executor directly.
TEST_F(QueryExecutorTest, AdapterHandsOutTheExecutor) {
  fake_dbt("echo TOVU_RELATION_EXISTS_RESULT:true");
  const DbtAdapter adapter;
  auto executor = adapter.query_executor(project_, dbt_command_, extra_args_);
  auto result = executor->run_macro("tovu_relation_exists", {{"relation_identifier", "x"}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "true");
}

}  // namespace
}  // namespace tovu::adapters::dbt
