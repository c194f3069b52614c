/*
 * Builds each GitError kind through a named factory that fills only the fields its message reads,
 * and `message()` turns the kind back into one user-facing sentence. The place, reference and
 * detail fields are shared across kinds with different meanings (directory or repository, ref or
 * commit, git's text or an I/O error), so `message()` is where each field's meaning is fixed. A
 * NoMergeBase error picks one of three endings from its hint: a remote branch first, then a
 * shallow clone, then the general case.
 */
#include "core/git/git_error.h"

#include "lib/shell/shell_words.h"
#include "lib/text/text.h"

namespace tovu::git {
namespace {

// Follows the sentence directly: nothing when git said nothing.
std::string parenthesised(const std::string& git_stderr) {
  // An empty stderr yields an empty string, so the sentence ends at its last word; otherwise the
  // text is wrapped, e.g. "fatal: bad ref" becomes " (fatal: bad ref)".
  return git_stderr.empty() ? std::string() : " (" + git_stderr + ")";
}

}  // namespace

GitError GitError::no_such_directory(std::string directory) {
  GitError e(Kind::NoSuchDirectory);
  e.place_ = std::move(directory);
  return e;
}

GitError GitError::not_a_repository(std::string directory, std::string git_stderr) {
  GitError e(Kind::NotARepository);
  e.place_ = std::move(directory);
  e.detail_ = std::move(git_stderr);
  return e;
}

GitError GitError::no_merge_base(std::string directory, std::string reference,
                                 std::string git_stderr, MergeBaseHint hint) {
  GitError e(Kind::NoMergeBase);
  e.place_ = std::move(directory);
  e.reference_ = std::move(reference);
  e.detail_ = std::move(git_stderr);
  e.hint_ = std::move(hint);
  return e;
}

GitError GitError::worktree_failed(std::string repository, std::string commit, std::string detail) {
  GitError e(Kind::WorktreeFailed);
  e.place_ = std::move(repository);
  e.reference_ = std::move(commit);
  e.detail_ = std::move(detail);
  return e;
}

GitError GitError::git_unavailable(std::string io_error) {
  GitError e(Kind::GitUnavailable);
  e.detail_ = std::move(io_error);
  return e;
}

GitError GitError::unresolved_ref(std::string directory, std::string reference,
                                  std::string git_stderr) {
  GitError e(Kind::UnresolvedRef);
  e.place_ = std::move(directory);
  e.reference_ = std::move(reference);
  e.detail_ = std::move(git_stderr);
  return e;
}

std::string GitError::message() const {
  switch (kind_) {
    case Kind::NoSuchDirectory: return place_ + ": no such directory";
    case Kind::NotARepository: return place_ + ": not inside a git repository (" + detail_ + ")";
    case Kind::NoMergeBase: {
      const std::string ref = text::quoted(reference_);
      const std::string start =
          "could not find a merge-base between HEAD and " + ref + " in " + place_;
      // The remote-branch ending wins when both hint fields are set, and the remote ref appears
      // twice: quoted as display text, and as a shell word the user can paste after --against.
      if (!hint_.remote_ref.empty()) {
        return start + " -- " + ref + " does not exist here, but " +
               text::quoted(hint_.remote_ref) + " does: pass --against " +
               shell::quote(hint_.remote_ref) + parenthesised(detail_);
      }
      if (hint_.shallow) {
        return start +
               " -- this is a shallow clone, so the commits that join the two histories may not "
               "have been fetched: fetch the whole history (for example `fetch-depth: 0` in the "
               "CI checkout step, or `git fetch --unshallow`), or pass --state with a manifest "
               "to compare against" +
               parenthesised(detail_);
      }
      return start + " -- the histories may be unrelated, or " + ref + " may not exist" +
             parenthesised(detail_);
    }
    case Kind::WorktreeFailed:
      return "could not create a git worktree for commit " + reference_ + " in " + place_ + ": " +
             detail_;
    case Kind::GitUnavailable:
      return "could not run git -- is it installed and on PATH? (" + detail_ + ")";
    case Kind::UnresolvedRef:
      return place_ + ": " + text::quoted(reference_) + " does not resolve to a commit" +
             parenthesised(detail_);
  }
  // Reached only if `kind_` holds a value outside the enumerators, since every named Kind returns
  // from the switch.
  return {};
}

}  // namespace tovu::git
