/*
 * Tests TempFile in a fresh scratch directory per test: name shape and mode, persisting over an
 * existing file, removal when not persisted or after a failed persist, ownership transfer by move,
 * distinct names and the error for a missing directory, and cleanup when a signal arrives
 * mid-write. Error codes are truthy on failure, so ASSERT_FALSE on write_all or persist expects
 * success.
 */
#include "lib/atomic_file/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "lib/process/interrupt.h"
#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::atomic_file {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

class TempFileTest : public ::testing::Test {
 protected:
  test_support::TempDir scratch_{"tovu-atomic-"};
  // Initialized after scratch_ only because it is declared after it; swapping the two would read a
  // TempDir not yet built.
  const fs::path dir_ = scratch_.path();
};

TEST_F(TempFileTest, NameModeAndPersist) {
  auto temp = TempFile::create_in(dir_);
  ASSERT_TRUE(temp.has_value()) << temp.error().message();
  fs::path path = temp->path();
  EXPECT_EQ(path.parent_path(), dir_);
  std::string name = path.filename().string();
  // Four characters for ".tmp" plus six random ones.
  ASSERT_EQ(name.size(), 10u);
  EXPECT_EQ(name.substr(0, 4), ".tmp");
  for (char c : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Assumes the process umask leaves the owner read and write bits, since the mode is applied
  // before the mask.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::ofstream(dir_ / "dest.json") << "old";
  ASSERT_FALSE(temp->write_all("new "));
  ASSERT_FALSE(temp->write_all("content"));
  ASSERT_FALSE(temp->persist(dir_ / "dest.json"));
  EXPECT_EQ(read_file(dir_ / "dest.json"), "new content");
  EXPECT_FALSE(fs::exists(path));
  temp = tl::unexpected(std::error_code());  // destroy: must not remove the destination
  EXPECT_TRUE(fs::exists(dir_ / "dest.json"));
}

TEST_F(TempFileTest, RemovedWhenNotPersisted) {
  fs::path path;
  {
    auto temp = TempFile::create_in(dir_);
    ASSERT_TRUE(temp.has_value());
    path = temp->path();
    ASSERT_FALSE(temp->write_all("partial"));
    EXPECT_TRUE(fs::exists(path));
    // A failed persist (destination directory missing) keeps ownership.
    EXPECT_TRUE(temp->persist(dir_ / "missing" / "dest"));
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
  // An empty directory also shows that the failed persist created nothing under "missing".
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(TempFileTest, MoveTransfersOwnership) {
  auto temp = TempFile::create_in(dir_);
  ASSERT_TRUE(temp.has_value());
  fs::path path = temp->path();
  TempFile moved = std::move(*temp);
  temp = tl::unexpected(std::error_code());  // the moved-from file must not remove anything
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(moved.path(), path);
  ASSERT_FALSE(moved.write_all("x"));
  ASSERT_FALSE(moved.persist(dir_ / "out"));
  EXPECT_EQ(read_file(dir_ / "out"), "x");
}

TEST_F(TempFileTest, ManyNamesAreDistinctAndMissingDirectoryFails) {
  std::vector<TempFile> files;
  std::set<fs::path> names;
  for (int i = 0; i < 50; ++i) {
    auto temp = TempFile::create_in(dir_);
    ASSERT_TRUE(temp.has_value());
    names.insert(temp->path());
    files.push_back(std::move(*temp));
  }
  // All fifty files stay alive at once, so each name had to differ from names still on disk.
  EXPECT_EQ(names.size(), 50u);
  auto missing = TempFile::create_in(dir_ / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().value(), ENOENT);
}

// A signal while the file is being written: the write goes on, the file is removed, and only
// then does the process end, with 128 + the signal.
TEST_F(TempFileTest, InterruptedProcessEndsOnlyAfterTheFileIsRemoved) {
  // The fast style forks the child without re-running the test binary.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The hold inside TempFile defers the SIGTERM raised after creation, so the write still succeeds
  // and prints; destroying temp at the end of the block unlinks the file, and only then does the
  // deferred signal end the process with 143.
  EXPECT_EXIT(
      {
        process::install_interrupt_handlers();
        auto temp = TempFile::create_in(dir_);
        ::raise(SIGTERM);
        const bool written = temp && !temp->write_all("partial");
        std::fprintf(stderr, "written: %s\n", written ? "yes" : "no");
      },
      testing::ExitedWithCode(143), "^written: yes\nerror: interrupted by signal 15\n$");
  // Checked in the parent after the child exited, which shows the child unlinked its file before
  // ending.
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace tovu::atomic_file
