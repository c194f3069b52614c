// A commit checked out into a temporary detached worktree, removed again when the guard goes.
#pragma once

#include <filesystem>
#include <string>

#include "core/git/git.h"
#include "lib/process/interrupt.h"

namespace tovu::git {

class Worktree {
 public:
  Worktree(std::filesystem::path path, std::filesystem::path repo,
           std::filesystem::path private_dir);
  Worktree(Worktree&& other) noexcept;
  Worktree& operator=(Worktree&& other) noexcept;
  Worktree(const Worktree&) = delete;
  Worktree& operator=(const Worktree&) = delete;
  // Best effort: runs `git -C <repo> worktree remove --force <path>`, then removes the private
  // directory that held the worktree. When git could not remove it, the files go anyway and git
  // forgets the checkout (`git worktree prune`). Nothing is reported. An interrupted process
  // ends only after this.
  ~Worktree();

  // Removes the checkout now, as the destructor would. The process stays held (an interrupted
  // run does not end) until the guard goes, so that a caller can first say the removal is over.
  void remove() { release(); }

  // The checkout's directory, inside a directory only this user can enter.
  const std::filesystem::path& path() const { return path_; }
  // The repository root the worktree was created from.
  const std::filesystem::path& repo() const { return repo_; }

 private:
  void release() noexcept;

  std::filesystem::path path_;
  std::filesystem::path repo_;
  std::filesystem::path private_dir_;
  bool active_ = true;
  process::InterruptHold hold_;
};

// Checks `commit` out, detached, into a new worktree of `repo` under the system's temporary
// directory.
GitResult<Worktree> create_worktree(const std::filesystem::path& repo, const std::string& commit);

// Removes the checkouts that tovu processes no longer running left behind (a process killed
// outright cannot remove its own): those in the system's temporary directory, from whichever
// repository they were made, and those in `repo`'s list of worktrees. Best effort and silent.
void remove_abandoned_worktrees(const std::filesystem::path& repo);

}  // namespace tovu::git
