#include "core/git/git.h"

#include <sys/stat.h>

#include <optional>

#include "lib/text/text.h"

namespace tovu::git {
namespace {

namespace fs = std::filesystem;

// git reads an argument that begins with "-" as an option whatever follows it: the ref
// "--fork-point" would quietly turn `merge-base HEAD <ref>` into another question. No branch or
// tag name begins with one, and a ref that does is still reachable by its full name
// (refs/heads/-x), so such a text is refused rather than passed on.
std::optional<GitError> option_like_ref(const fs::path& directory, const std::string& reference) {
  if (!reference.starts_with('-')) return std::nullopt;
  return GitError::unresolved_ref(text::display_path(directory), reference,
                                  "git would read a ref beginning with \"-\" as an option");
}

// `git merge-base HEAD <reference>`, its output unjudged.
GitResult<process::Captured> run_merge_base(const fs::path& directory,
                                            const std::string& reference) {
  if (auto refused = option_like_ref(directory, reference))
    return tl::unexpected(std::move(*refused));
  return run_git(directory, {"merge-base", "HEAD", reference});
}

// Whether `name` names a commit here; any failure to tell counts as no.
bool names_commit(const fs::path& directory, const std::string& name) {
  auto run = run_git(directory, {"rev-parse", "--verify", "--quiet", name + "^{commit}"});
  return run && run->status.success();
}

// Why no merge-base was found, when it is something other than the two histories being apart.
// A ref that only exists as the remote's tracking branch, as in a fresh clone, names that
// branch. A shallow clone, as CI services make one for a pull request, has the commits that
// join the two histories missing, not the histories unrelated.
MergeBaseHint merge_base_hint(const fs::path& directory, const std::string& reference) {
  MergeBaseHint hint;
  if (!names_commit(directory, reference)) {
    const std::string remote = "origin/" + reference;
    if (names_commit(directory, "refs/remotes/" + remote)) hint.remote_ref = remote;
    return hint;
  }
  auto shallow = run_git(directory, {"rev-parse", "--is-shallow-repository"});
  hint.shallow = shallow && shallow->status.success() && trimmed_output(shallow->out) == "true";
  return hint;
}

}  // namespace

GitResult<process::Captured> run_git(const fs::path& cwd, const std::vector<std::string>& args) {
  process::Command command;
  command.program = "git";
  command.args = args;
  command.cwd = cwd;
  // Inside a hook git names its own repository and index in the environment; the repository
  // asked about here is the one found from `cwd`.
  command.unset_env = process::git_repository_env();
  auto captured = process::run_captured(command);
  if (!captured)
    return tl::unexpected(GitError::git_unavailable(text::os_error_text(captured.error())));
  return std::move(*captured);
}

std::string trimmed_output(std::string_view bytes) {
  const std::string decoded = text::lossy_utf8(bytes);
  return std::string(text::trim_unicode_whitespace(decoded));
}

GitResult<fs::path> repo_root(const fs::path& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    return tl::unexpected(GitError::no_such_directory(text::display_path(directory)));
  }
  auto run = run_git(directory, {"rev-parse", "--show-toplevel"});
  if (!run) return tl::unexpected(std::move(run.error()));
  if (!run->status.success()) {
    return tl::unexpected(
        GitError::not_a_repository(text::display_path(directory), trimmed_output(run->err)));
  }
  return fs::path(trimmed_output(run->out));
}

GitResult<std::string> resolve_ref(const fs::path& directory, const std::string& reference) {
  if (auto refused = option_like_ref(directory, reference))
    return tl::unexpected(std::move(*refused));
  // An annotated tag names a tag object; the commit it points at is what a merge-base is.
  auto run = run_git(directory, {"rev-parse", reference + "^{commit}"});
  if (!run) return tl::unexpected(std::move(run.error()));
  if (!run->status.success()) {
    return tl::unexpected(GitError::unresolved_ref(text::display_path(directory), reference,
                                                   trimmed_output(run->err)));
  }
  return trimmed_output(run->out);
}

GitResult<std::string> resolve_merge_base(const fs::path& directory, const std::string& reference) {
  auto run = run_merge_base(directory, reference);
  if (!run) return tl::unexpected(std::move(run.error()));
  if (!run->status.success()) {
    return tl::unexpected(GitError::no_merge_base(text::display_path(directory), reference,
                                                  trimmed_output(run->err),
                                                  merge_base_hint(directory, reference)));
  }
  return trimmed_output(run->out);
}

GitResult<bool> merge_base_is_stale(const fs::path& directory, const std::string& reference) {
  // Any failure here only means "not stale" to the caller: no time is spent on telling why.
  auto base = run_merge_base(directory, reference);
  if (!base) return tl::unexpected(std::move(base.error()));
  if (!base->status.success()) {
    return tl::unexpected(GitError::no_merge_base(text::display_path(directory), reference,
                                                  trimmed_output(base->err)));
  }
  auto tip = resolve_ref(directory, reference);
  if (!tip) return tl::unexpected(std::move(tip.error()));
  return trimmed_output(base->out) != *tip;
}

}  // namespace tovu::git
