// Why a git question about the Baseline could not be answered; `message()` is the complete
// user-facing text.
#pragma once

#include <cstdint>
#include <string>

namespace tovu::git {

// What a failed merge-base search found out besides git's own complaint.
struct MergeBaseHint {
  // The repository is a shallow clone and the ref exists: the commits joining the two
  // histories may not have been fetched.
  bool shallow = false;
  // The ref does not exist, but the remote's branch of that name does ("origin/<ref>").
  std::string remote_ref;
};

class GitError {
 public:
  enum class Kind : std::uint8_t {
    NoSuchDirectory = 0,
    NotARepository = 1,
    NoMergeBase = 2,
    WorktreeFailed = 3,
    GitUnavailable = 4,
    UnresolvedRef = 5,
  };

  // Directories and repositories are display texts. `git_stderr` is git's trimmed standard
  // error; for NoMergeBase and UnresolvedRef an empty one adds nothing to the message.
  static GitError no_such_directory(std::string directory);
  static GitError not_a_repository(std::string directory, std::string git_stderr);
  static GitError no_merge_base(std::string directory, std::string reference,
                                std::string git_stderr, MergeBaseHint hint = {});
  // `detail` is git's trimmed standard error, or the I/O error around the temporary directory.
  static GitError worktree_failed(std::string repository, std::string commit, std::string detail);
  static GitError git_unavailable(std::string io_error);
  static GitError unresolved_ref(std::string directory, std::string reference,
                                 std::string git_stderr);

  Kind kind() const { return kind_; }
  std::string message() const;

 private:
  explicit GitError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string place_;      // directory or repository
  std::string reference_;  // reference or commit
  std::string detail_;     // git's text or the I/O error
  MergeBaseHint hint_;
};

}  // namespace tovu::git
