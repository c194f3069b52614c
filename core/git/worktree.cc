#include "core/git/worktree.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/text/text.h"

namespace tovu::git {
namespace {

namespace fs = std::filesystem;

// git runs in the repository and dbt in the checkout, so a relative TMPDIR would mean a
// different place to each of them: it is taken from the directory this process started in.
fs::path temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir == nullptr || *tmpdir == '\0') return "/tmp";
  std::error_code error;
  fs::path absolute = fs::absolute(tmpdir, error);
  return error ? fs::path("/tmp") : absolute;
}

}  // namespace

Worktree::Worktree(fs::path path, fs::path repo, fs::path private_dir)
    : path_(std::move(path)), repo_(std::move(repo)), private_dir_(std::move(private_dir)) {}

Worktree::Worktree(Worktree&& other) noexcept
    : path_(std::move(other.path_)),
      repo_(std::move(other.repo_)),
      private_dir_(std::move(other.private_dir_)),
      active_(other.active_) {
  other.active_ = false;
}

Worktree& Worktree::operator=(Worktree&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    repo_ = std::move(other.repo_);
    private_dir_ = std::move(other.private_dir_);
    active_ = other.active_;
    other.active_ = false;
  }
  return *this;
}

Worktree::~Worktree() { release(); }

void Worktree::release() noexcept {
  if (!active_) return;
  active_ = false;
  try {
    process::Command command;
    command.program = "git";
    command.args = {"-C", repo_.string(), "worktree", "remove", "--force", path_.string()};
    command.unset_env = process::git_repository_env();
    (void)process::run_captured(command);
    if (!private_dir_.empty()) ::rmdir(private_dir_.c_str());
  } catch (...) {
    // Removal is best effort and a destructor must not throw.
  }
}

GitResult<Worktree> create_worktree(const fs::path& repo, const std::string& commit) {
  const std::string repo_text = text::lossy_utf8(repo.native());

  // A fresh directory that only this user can enter (mkdtemp creates it 0700), with git
  // creating the checkout inside it: no other local user can plant a directory at the path
  // between choosing the name and git filling it.
  std::string pattern = (temp_directory() / "tovu-baseline-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return tl::unexpected(GitError::worktree_failed(repo_text, commit, text::os_error_text(errno)));
  }
  const fs::path private_dir = pattern;
  const fs::path path = private_dir / "worktree";

  // git gets the path as UTF-8 text; one that is not valid UTF-8 becomes empty and git refuses.
  const std::string path_arg = text::is_valid_utf8(path.native()) ? path.native() : std::string();
  auto run = run_git(repo, {"worktree", "add", "--detach", path_arg, commit});
  if (!run || !run->status.success()) {
    std::error_code ignored;
    fs::remove_all(private_dir, ignored);
    if (!run) return tl::unexpected(std::move(run.error()));
    return tl::unexpected(GitError::worktree_failed(repo_text, commit, trimmed_output(run->err)));
  }
  return Worktree(path, repo, private_dir);
}

}  // namespace tovu::git
