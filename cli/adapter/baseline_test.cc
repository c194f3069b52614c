// Where the Baseline's worktree project sits: the project's place inside the repository.
#include "cli/adapter/baseline.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovu::cli {
namespace {
namespace fs = std::filesystem;

TEST(ProjectPlace, StrippedComponentByComponent) {
  // None of these paths exists, so each project directory is used as it was given.
  struct Case {
    fs::path root;
    fs::path project;
    fs::path place;
  };
  const Case cases[] = {
      {"/nonexistent-repo", "/nonexistent-repo/analytics/dbt", "analytics/dbt"},
      {"/nonexistent-repo", "/nonexistent-repo", ""},
      {"/nonexistent-repo", "/nonexistent-repo/", ""},
      {"/nonexistent-repo/", "/nonexistent-repo/analytics", "analytics"},
      {"/nonexistent-repo", "/nonexistent-repo-2/analytics", "."},  // not a string prefix
      {"/nonexistent-repo/analytics", "/nonexistent-repo", "."},
      // Relative and impossible to canonicalize: the repository's top.
      {"/nonexistent-repo", "does-not-exist/analytics", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(project_place_in_repository(c.root, c.project), c.place)
        << c.root << " " << c.project;
  }
}

TEST(ProjectPlace, SymbolicLinkIntoTheRepositoryIsResolved) {
  std::string tmpl = (fs::temp_directory_path() / "tovu-place-XXXXXX").string();
  const fs::path tmp = fs::canonical(::mkdtemp(tmpl.data()));
  fs::create_directories(tmp / "repo" / "analytics");
  fs::create_directory_symlink(tmp / "repo", tmp / "link");
  EXPECT_EQ(project_place_in_repository(tmp / "repo", tmp / "link" / "analytics"), "analytics");
  fs::remove_all(tmp);
}

}  // namespace
}  // namespace tovu::cli
