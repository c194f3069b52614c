/*
 * Runs real child programs through run_captured and run_inherited and checks the captured output,
 * the exit status, or the error returned when a child cannot start. Each test builds a Command
 * from a program, its arguments and an optional working directory. Some children go through sh -c,
 * so one script can write to both streams, exit with a chosen code or kill itself. Others start a
 * program directly, to show that arguments reach it as given. The environment tests set variables
 * in this process with EnvOverride, then name the ones to drop through git_repository_env.
 */
#include "lib/process/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/test_support/env_override.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::process {
namespace {

// Wraps a script in sh -c; the empty third member gives the child no working directory of its own.
Command shell(std::string script) { return Command{"sh", {"-c", std::move(script)}, {}}; }

TEST(RunCaptured, CapturesBothStreamsAndExitCode) {
  // Exit code 3 is non-zero, so success() must be false while code still holds the number and
  // signal stays empty.
  auto result = run_captured(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->out, "out");
  EXPECT_EQ(result->err, "err");
  EXPECT_EQ(result->status.code, 3);
  EXPECT_FALSE(result->status.signal.has_value());
  EXPECT_FALSE(result->status.success());
}

TEST(RunCaptured, MegabytesOnBothStreamsDoNotDeadlock) {
  // Both writers run at once, each far beyond a pipe's buffer.
  auto result = run_captured(
      shell("head -c 3000000 /dev/zero | tr '\\0' o & head -c 2500000 /dev/zero | tr '\\0' e >&2; "
            "wait"));
  // This only finishes if both pipes are drained while the child is still writing. A reader that
  // waited for the end of one stream first would leave the other writer blocked on a full pipe.
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->status.success());
  EXPECT_EQ(result->out.size(), 3000000u);
  EXPECT_EQ(result->err.size(), 2500000u);
  // npos here means each stream holds only its own letter, so nothing from the other stream was
  // mixed in.
  EXPECT_EQ(result->out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(result->err.find_first_not_of('e'), std::string::npos);
}

TEST(RunCaptured, StandardInputIsEmpty) {
  // If standard input were left open to something that never ends, cat would wait for input;
  // "done\n" alone shows cat got end of input at once and printed nothing.
  auto result = run_captured(shell("cat; echo done"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, "done\n");
}

TEST(RunCaptured, ArgumentsAreNotInterpretedByAShell) {
  // Each argument reaches printf as one word, so nothing splits the space, expands $HOME or strips
  // the quotes; the format %s| is reused for all three.
  auto result = run_captured(Command{"printf", {"%s|", "a b", "$HOME", "'q'"}, {}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, "a b|$HOME|'q'|");
}

TEST(RunCaptured, WorkingDirectory) {
  // canonical resolves symbolic links in the temporary directory path, so the expected text
  // matches the directory pwd prints.
  auto dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  auto result = run_captured(Command{"pwd", {}, dir});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, dir.string() + "\n");
}

TEST(RunCaptured, UnsetVariablesAreLeftOutOfTheChildEnvironment) {
  test_support::EnvOverride dir("GIT_DIR", "/elsewhere/.git");
  test_support::EnvOverride index("GIT_INDEX_FILE", "/elsewhere/.git/index.lock");
  test_support::EnvOverride longer("GIT_DIRECTORY_HINT", "kept");  // a longer name, not GIT_DIR
  test_support::EnvOverride other("TOVU_PROCESS_TEST", "a=b");
  // Runs env with the given names removed and returns its output, one NAME=value per line; a start
  // failure is flagged and yields an empty string.
  auto env_of = [](std::span<const std::string_view> unset) {
    Command command{"env", {}, {}};
    command.unset_env = unset;
    auto result = run_captured(command);
    EXPECT_TRUE(result.has_value());
    return result ? result->out : std::string();
  };
  // This baseline proves the overrides reach a child at all, so the absences checked below come
  // from unset_env and not from the setup.
  const std::string inherited = env_of({});
  // The line feeds on both sides make the match a whole line, so a longer name or a longer value
  // would not count.
  EXPECT_NE(inherited.find("\nGIT_DIR=/elsewhere/.git\n"), std::string::npos) << inherited;
  const std::string cleaned = env_of(git_repository_env());
  EXPECT_EQ(cleaned.find("GIT_DIR="), std::string::npos) << cleaned;
  EXPECT_EQ(cleaned.find("GIT_INDEX_FILE="), std::string::npos) << cleaned;
  // GIT_DIRECTORY_HINT shares the GIT_DIR prefix; its survival shows that names are matched whole,
  // not by prefix.
  EXPECT_NE(cleaned.find("\nGIT_DIRECTORY_HINT=kept\n"), std::string::npos) << cleaned;
  // A value that itself holds '=' is passed on intact.
  EXPECT_NE(cleaned.find("\nTOVU_PROCESS_TEST=a=b\n"), std::string::npos) << cleaned;
  // PATH survives, so removing names leaves the rest of the inherited environment in place.
  EXPECT_NE(cleaned.find("\nPATH="), std::string::npos) << cleaned;
}

TEST(GitRepositoryEnv, CoversEveryVariableTheInstalledGitNames) {
  Command command{"git", {"rev-parse", "--local-env-vars"}, {}};
  // Without this, a GIT_DIR set in the test's own environment would reach the git child too.
  command.unset_env = git_repository_env();
  auto result = run_captured(command);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->status.success()) << result->err;
  std::istringstream lines(result->out);
  std::size_t count = 0;
  for (std::string name; std::getline(lines, name); ++count) {
    const auto names = git_repository_env();
    // Every name git prints must be in git_repository_env; extra names in the list are allowed.
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // A non-zero count keeps the test from passing on empty output.
  EXPECT_GT(count, 0u);
}

TEST(RunCaptured, SignalDeath) {
  // $$ is the shell itself, so the child dies by SIGKILL with no exit code; code stays empty while
  // signal holds the number.
  auto result = run_captured(shell("kill -9 $$"));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->status.code.has_value());
  EXPECT_EQ(result->status.signal, SIGKILL);
  EXPECT_FALSE(result->status.success());
}

TEST(RunCaptured, StartFailuresAreErrors) {
  // A start failure comes back as the error side, holding the errno value, not as an exit status.
  auto missing = run_captured(Command{"tovu-test-no-such-program-xyz", {}, {}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().value(), ENOENT);

  // An absolute path is not searched for, yet it fails with the same error.
  auto missing_path = run_captured(Command{"/nonexistent/dir/prog", {}, {}});
  ASSERT_FALSE(missing_path.has_value());
  EXPECT_EQ(missing_path.error().value(), ENOENT);

  const test_support::TempDir tmp("tovu-process-test-");
  const std::filesystem::path& dir = tmp.path();
  auto file = dir / "not-executable";
  std::ofstream(file) << "#!/bin/sh\necho hi\n";
  ::chmod(file.c_str(), 0644);
  // The file has a #! line, but mode 0644 has no execute bit, so starting it fails with EACCES.
  auto not_exec = run_captured(Command{file.string(), {}, {}});
  ASSERT_FALSE(not_exec.has_value());
  EXPECT_EQ(not_exec.error().value(), EACCES);

  // A working directory that does not exist also fails at start; no particular error value is
  // checked.
  auto bad_cwd = run_captured(Command{"true", {}, dir / "missing"});
  EXPECT_FALSE(bad_cwd.has_value());
}

TEST(RunInherited, ReturnsStatus) {
  // run_inherited reports exit codes and start failures the same way run_captured does.
  auto status = run_inherited(shell("exit 7"));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 7);
  auto missing = run_inherited(Command{"tovu-test-no-such-program-xyz", {}, {}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().value(), ENOENT);
}

}  // namespace
}  // namespace tovu::process
