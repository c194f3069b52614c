// End-to-end tests of the program entry: they run the built tovu binary with a PATH made of
// temporary directories holding addon files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/main/addon.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/tovu_binary.h"

namespace tovu::cli {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch directory holding two search directories, first_ searched before
// second_, with the system directories kept after them on the search list.
class EntryTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so scratch_ already exists; the two directories must exist
  // before write_file can place addons in them.
  void SetUp() override {
    fs::create_directories(first_);
    fs::create_directories(second_);
  }

  // Sets the mode with chmod after writing, so the umask does not decide whether an addon is
  // executable; the temporary stream is closed, and so flushed, before chmod runs.
  static void write_file(const fs::path& path, const std::string& content, mode_t mode) {
    std::ofstream(path) << content;
    ::chmod(path.c_str(), mode);
  }

  // Colon-separated list: when both directories hold the same addon name, the one in first_ wins.
  std::string search_path() const {
    return first_.string() + ":" + second_.string() + ":/usr/bin:/bin";
  }

  // Runs tovu with the given PATH (none: PATH unset).
  test_support::Outcome run(const std::vector<std::string>& args,
                            const std::optional<std::string>& path_value,
                            const fs::path& cwd = {}) {
    // PATH is either set in the child's environment or removed from it; an empty optional tests
    // having no PATH at all, which differs from an empty PATH string.
    test_support::TovuRun how{.cwd = cwd};
    if (path_value) {
      how.set.push_back("PATH=" + *path_value);
    } else {
      how.unset.push_back("PATH");
    }
    return test_support::run_tovu(args, how);
  }

  // Declaration order matters: root_, first_ and second_ are built from scratch_, so scratch_ must
  // stay declared first.
  test_support::TempDir scratch_{"tovu-entry-"};
  const fs::path root_ = scratch_.path();
  const fs::path first_ = root_ / "first";
  const fs::path second_ = root_ / "second";
};

// Prints each argument in brackets, which shows how the arguments were split, and exits 3 so the
// tests can tell its status from tovu's own usage status 2.
constexpr const char* kEchoAddon =
    "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho\nexit 3\n";

// With no command, help goes to stderr with status 2; only the start of stderr is checked, so the
// command list can grow.
TEST_F(EntryTest, NoArgumentsPrintsRootHelpOnStderr) {
  auto r = run({}, search_path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("tovu: a change-review and CI engine for data transformation projects\n"
                        "\nUsage: tovu <COMMAND>\n",
                        0),
            0u)
      << r.err;
}

// Asking for help prints to stdout with status 0, unlike the no-argument case; --version is a
// root-level option only, so after a subcommand it is a usage error.
TEST_F(EntryTest, HelpAndVersionOnStdout) {
  for (const char* arg : {"--help", "-h", "help"}) {
    auto r = run({arg}, search_path());
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Commands:\n  check    Runs the breaking-change gate"), std::string::npos);
  }
  // The expected version text comes from the TOVU_VERSION build macro.
  auto v = run({"--version"}, search_path());
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "tovu " TOVU_VERSION "\n");
  auto usage = run({"check", "--version"}, search_path());
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("error: unexpected argument '--version' found"), std::string::npos);
}

// The addon exists only in the second directory; '[b c]' arriving as one bracket shows the
// arguments are passed without shell splitting, and status 3 is the addon's own.
TEST_F(EntryTest, AddonReceivesArgumentsUnsplitAndItsExitCodePassesThrough) {
  write_file(second_ / "tovu-foo", kEchoAddon, 0755);
  auto r = run({"foo", "a", "b c"}, search_path());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "[a][b c]\n");
  EXPECT_EQ(r.err, "");
}

// A directory with the addon's name is passed over for the later file, but an earlier regular file
// without execute permission is still chosen, and the failed exec gives status 2 and the OS error
// text.
TEST_F(EntryTest, DirectoryIsSkippedButFirstRegularFileWinsEvenUnexecutable) {
  fs::create_directories(first_ / "tovu-foo");
  write_file(second_ / "tovu-foo", kEchoAddon, 0755);
  EXPECT_EQ(run({"foo"}, search_path()).status, 3);

  fs::remove_all(first_ / "tovu-foo");
  write_file(first_ / "tovu-foo", kEchoAddon, 0644);
  auto r = run({"foo"}, search_path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: could not run addon " + (first_ / "tovu-foo").string() +
                       ": Permission denied (os error 13)\n");
}

// Content that is not a runnable program makes exec fail; the message names the path and the OS
// error.
TEST_F(EntryTest, AddonThatIsNotAProgram) {
  write_file(first_ / "tovu-junk",
             "\x7f"
             "ELF garbage",
             0755);
  auto r = run({"junk"}, search_path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "error: could not run addon " + (first_ / "tovu-junk").string() +
                       ": Exec format error (os error 8)\n");
}

// An addon killed by a signal has no exit code to pass on, so tovu exits 2 and prints nothing.
TEST_F(EntryTest, AddonKilledBySignalExitsTwoSilently) {
  write_file(first_ / "tovu-die", "#!/bin/sh\nkill -9 $$\n", 0755);
  auto r = run({"die"}, search_path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
}

// Addons named after built-in subcommands, and one named after an option, are planted first; each
// run must still reach the built-in parser, as its status and messages and the missing ADDON
// output show.
TEST_F(EntryTest, BuiltinNamesAndOptionsNeverRunAddons) {
  for (const char* name : {"tovu-show", "tovu-help", "tovu-check", "tovu---bogus"}) {
    write_file(first_ / name, "#!/bin/sh\necho ADDON\nexit 5\n", 0755);
  }
  auto help = run({"help"}, search_path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("ADDON"), std::string::npos);

  auto show = run({"show"}, search_path());
  EXPECT_EQ(show.status, 2);
  EXPECT_NE(show.err.find("the following required arguments were not provided"), std::string::npos);

  auto check = run({"check", "--no-such-option"}, search_path());
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.out, "");

  auto option = run({"--bogus"}, search_path());
  EXPECT_EQ(option.status, 2);
  EXPECT_NE(option.err.find("unexpected argument '--bogus' found"), std::string::npos);
}

// Names match case-sensitively: 'Check' is unknown without an addon and runs the addon once
// tovu-Check exists.
TEST_F(EntryTest, CaseSensitiveNamesAndUnknownSubcommands) {
  auto missing = run({"Check"}, search_path());
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("error: unrecognized subcommand 'Check'"), std::string::npos);

  write_file(second_ / "tovu-Check", kEchoAddon, 0755);
  auto addon = run({"Check", "x"}, search_path());
  EXPECT_EQ(addon.status, 3);
  EXPECT_EQ(addon.out, "[x]\n");

  // With PATH unset no addon is found, so the name is unknown again.
  auto unset = run({"Check"}, std::nullopt);
  EXPECT_EQ(unset.status, 2);
  EXPECT_NE(unset.err.find("unrecognized subcommand 'Check'"), std::string::npos);
}

// An empty entry between two colons makes the search look in the working directory, set here to
// root_, where tovu-here lives.
TEST_F(EntryTest, EmptyPathEntryMeansCurrentDirectory) {
  write_file(root_ / "tovu-here", kEchoAddon, 0755);
  auto r = run({"here", "1"}, "/nonexistent::/usr/bin:/bin", root_);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "[1]\n");
}

// Tests the built-in name list and find_addon_in directly; the file is empty, so no execute bit is
// needed to be found.
TEST(FindAddon, PathWalk) {
  EXPECT_TRUE(is_builtin_subcommand("help"));
  EXPECT_TRUE(is_builtin_subcommand("lineage"));
  EXPECT_FALSE(is_builtin_subcommand("Check"));
  EXPECT_FALSE(is_builtin_subcommand("checks"));

  const test_support::TempDir tmp("tovu-find-");
  const fs::path& dir = tmp.path();
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::ofstream(dir / "b" / "tovu-x") << "";
  fs::create_symlink(dir / "b" / "tovu-x", dir / "a" / "tovu-link");
  EXPECT_EQ(find_addon_in("x", (dir / "a").string() + ":" + (dir / "b").string()),
            dir / "b" / "tovu-x");
  // A symlink is returned by its own path, not its target's.
  EXPECT_EQ(find_addon_in("link", (dir / "a").string()), dir / "a" / "tovu-link");
  EXPECT_FALSE(find_addon_in("y", (dir / "a").string() + ":" + (dir / "b").string()));
  // An empty search list finds nothing.
  EXPECT_FALSE(find_addon_in("x", ""));
}

}  // namespace
}  // namespace tovu::cli
