// The helpers every other test leans on: a scratch directory that goes away, files written with
// their directories, and environment overrides that are undone.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/test_support/env_override.h"
#include "lib/test_support/files.h"
#include "lib/test_support/numbered.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/tovu_binary.h"

namespace tovu::test_support {
namespace {

namespace fs = std::filesystem;

// Two directories with the same prefix must differ. The nested file shows that removal is
// recursive.
TEST(TempDir, FreshCanonicalAndRemovedWithItsContents) {
  fs::path kept;
  {
    const TempDir a("tovu-support-");
    const TempDir b("tovu-support-");
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_TRUE(fs::is_empty(a.path()));
    // Equal to its canonical form, so no symlink or relative part remains.
    EXPECT_EQ(a.path(), fs::canonical(a.path()));
    EXPECT_TRUE(a.path().filename().string().starts_with("tovu-support-"));
    write_file(a.path() / "deep" / "er" / "file", "x");
    kept = a.path();
  }
  // kept outlives the scope, so this checks the state after the destructor ran.
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Files, WritesWithParentsAndReadsBytesAndLines) {
  const TempDir tmp;
  const fs::path file = tmp.path() / "a" / "b.txt";
  // The length 15 is given so the embedded \0 is kept; a plain C string would stop at it.
  const std::string bytes("one\r\ntwo\n\0three", 15);
  write_file(file, bytes);
  EXPECT_EQ(read_file(file), bytes);
  // Only \n splits lines: the \r stays, and the \0 is ordinary data in a last line that has no
  // line feed.
  EXPECT_EQ(read_lines(file),
            (std::vector<std::string>{"one\r", "two", std::string("\0three", 6)}));
  write_file(file, "short");
  EXPECT_EQ(read_file(file), "short");  // replaced, not appended
  EXPECT_EQ(read_file(tmp.path() / "missing"), "");
  EXPECT_TRUE(read_lines(tmp.path() / "missing").empty());

  write_executable(tmp.path() / "bin" / "tool", "#!/bin/sh\necho hi\n");
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() / "bin" / "tool").c_str(), &st), 0);
  // Masks off the file-type bits to compare the permission bits alone.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Running the script shows the shebang and execute bit work together.
  const Outcome r = run_program({(tmp.path() / "bin" / "tool").string(), {}, {}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hi\n");
}

// Nested overrides undo in reverse order, each restoring exactly what it found.
TEST(EnvOverride, SetsOrClearsAndRestores) {
  ::setenv("TOVU_SUPPORT_TEST", "before", 1);
  {
    const EnvOverride set("TOVU_SUPPORT_TEST", "during");
    EXPECT_STREQ(std::getenv("TOVU_SUPPORT_TEST"), "during");
    {
      const EnvOverride cleared("TOVU_SUPPORT_TEST", std::nullopt);
      EXPECT_EQ(std::getenv("TOVU_SUPPORT_TEST"), nullptr);
    }
    EXPECT_STREQ(std::getenv("TOVU_SUPPORT_TEST"), "during");
  }
  EXPECT_STREQ(std::getenv("TOVU_SUPPORT_TEST"), "before");
  ::unsetenv("TOVU_SUPPORT_TEST");
  {
    // An empty value sets the variable. Leaving the scope restores its absence, not an empty
    // value.
    const EnvOverride set("TOVU_SUPPORT_TEST", "");
    EXPECT_STREQ(std::getenv("TOVU_SUPPORT_TEST"), "");
  }
  EXPECT_EQ(std::getenv("TOVU_SUPPORT_TEST"), nullptr);
}

TEST(RunProgram, ExitCodeOutputsAndSignal) {
  const Outcome r = run_program({"/bin/sh", {"-c", "printf out; printf err >&2; exit 7"}, {}});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
  // kill -9 $$ kills the shell itself, so there is no exit code and status is -1.
  EXPECT_EQ(run_program({"/bin/sh", {"-c", "kill -9 $$"}, {}}).status, -1);
}

TEST(Numbered, AppendsTheNumber) {
  EXPECT_EQ(numbered("model.p.m", 12), "model.p.m12");
  // An empty prefix and a negative number: the result is just "-3".
  EXPECT_EQ(numbered("", -3), "-3");
}

// A test binary started by hand, without ctest's TOVU_BIN, still finds tovu in its build tree;
// a path that is no executable file stops the test with a message instead of a crash.
TEST(TovuBinary, FromTheEnvironmentOrTheBuildTreeElseAClearFailure) {
  const TempDir tmp;
  write_executable(tmp.path() / "tovu", "#!/bin/sh\n");
  write_file(tmp.path() / "plain", "");
  {
    const EnvOverride bin("TOVU_BIN", (tmp.path() / "tovu").string());
    // A valid TOVU_BIN is returned exactly as given.
    EXPECT_EQ(tovu_binary(), (tmp.path() / "tovu").string());
  }
  // Three bad cases: a path that does not exist, a regular file without execute permission, and a
  // directory.
  for (const std::string& bad :
       {(tmp.path() / "missing").string(), (tmp.path() / "plain").string(), tmp.path().string()}) {
    const EnvOverride bin("TOVU_BIN", bad);
    try {
      tovu_binary();
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "no error for " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "no built tovu binary at " + bad +
                                           " (from TOVU_BIN): build the tovu target first, or set "
                                           "TOVU_BIN to the tovu binary to test");
    }
  }
  const EnvOverride unset("TOVU_BIN", std::nullopt);
  const std::string built = std::string(TOVU_BINARY_DIR) + "/cli/main/tovu";
  // The fallback depends on whether the build tree holds the binary, so either outcome is
  // accepted.
  if (std::filesystem::exists(built)) {
    EXPECT_EQ(tovu_binary(), built);
  } else {
    EXPECT_THROW(tovu_binary(), std::runtime_error);
  }
}

// What an end-to-end test's run of tovu gets: its arguments as given, the working directory,
// the environment less the variables that colour or annotate output, and a launcher in front.
TEST(RunTovu, ArgumentsDirectoryEnvironmentAndLauncher) {
  const TempDir tmp;
  // The fake tovu prints its working directory and each argument in brackets, so spaces and empty
  // arguments show. It then prints four variables or "unset", writes to stderr and exits 3.
  write_executable(tmp.path() / "tovu",
                   "#!/bin/sh\npwd\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho\n"
                   "echo \"${NO_COLOR-unset} ${GITHUB_ACTIONS-unset} ${A-unset} ${B-unset}\"\n"
                   "echo err >&2\nexit 3\n");
  const EnvOverride bin("TOVU_BIN", (tmp.path() / "tovu").string());
  const EnvOverride no_color("NO_COLOR", "1");
  const EnvOverride actions("GITHUB_ACTIONS", "true");
  const EnvOverride a("A", "inherited");
  const EnvOverride b("B", "inherited");
  fs::create_directories(tmp.path() / "project");

  // An argument with a space and an empty one pass through unchanged. NO_COLOR and GITHUB_ACTIONS
  // are removed though set here, while A and B are inherited.
  Outcome r = run_tovu({"check", "a b", ""}, {.cwd = tmp.path() / "project"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, (tmp.path() / "project").string() +
                       "\n[check][a b][]\nunset unset inherited inherited\n");
  EXPECT_EQ(r.err, "err\n");

  // Assignments come after removals, so NO_COLOR=again wins over the built-in removal, while A is
  // removed.
  r = run_tovu({"x"}, {.cwd = tmp.path(), .unset = {"A"}, .set = {"B=set", "NO_COLOR=again"}});
  EXPECT_EQ(r.out, tmp.path().string() + "\n[x]\nagain unset unset set\n");

  // The launcher runs in the chosen environment and is handed tovu's path and arguments.
  r = run_tovu({"y"}, {.cwd = tmp.path(),
                       .set = {"B=set"},
                       .launcher = {"sh", "-c", "echo \"$B $#\"; exec \"$@\" 2>&-", "sh"}});
  // The launcher sees B=set and two arguments, tovu's path and "y", since "sh" fills $0. It closes
  // stderr for tovu, so err is empty.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "set 2\n" + tmp.path().string() + "\n[y]\nunset unset inherited set\n");
  EXPECT_EQ(r.err, "");

  // env gets the fixed removals first, then the run's own, then tovu's path and the arguments.
  const process::Command command = tovu_command({"z"}, {.unset = {"A"}});
  EXPECT_EQ(command.program, "env");
  EXPECT_EQ(command.args, (std::vector<std::string>{"-u", "NO_COLOR", "-u", "GITHUB_ACTIONS", "-u",
                                                    "A", (tmp.path() / "tovu").string(), "z"}));
}

}  // namespace
}  // namespace tovu::test_support
