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
  if (!captured) return tl::unexpected(GitError::git_unavailable(text::os_error_text(captured.error())));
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
    return tl::unexpected(GitError::not_a_repository(text::display_path(directory), trimmed_output(run->err)));
  }
  return fs::path(trimmed_output(run->out));
}

GitResult<std::string> resolve_ref(const fs::path& directory, const std::string& reference) {
  if (auto refused = option_like_ref(directory, reference)) return tl::unexpected(std::move(*refused));
  // An annotated tag names a tag object; the commit it points at is what a merge-base is.
  auto run = run_git(directory, {"rev-parse", reference + "^{commit}"});
  if (!run) return tl::unexpected(std::move(run.error()));
  if (!run->status.success()) {
    return tl::unexpected(
        GitError::unresolved_ref(text::display_path(directory), reference, trimmed_output(run->err)));
  }
  return trimmed_output(run->out);
}

GitResult<std::string> resolve_merge_base(const fs::path& directory,
                                          const std::string& reference) {
  if (auto refused = option_like_ref(directory, reference)) return tl::unexpected(std::move(*refused));
  auto run = run_git(directory, {"merge-base", "HEAD", reference});
  if (!run) return tl::unexpected(std::move(run.error()));
  if (!run->status.success()) {
    return tl::unexpected(
        GitError::no_merge_base(text::display_path(directory), reference, trimmed_output(run->err)));
  }
  return trimmed_output(run->out);
}

GitResult<bool> merge_base_is_stale(const fs::path& directory, const std::string& reference) {
  auto base = resolve_merge_base(directory, reference);
  if (!base) return tl::unexpected(std::move(base.error()));
  auto tip = resolve_ref(directory, reference);
  if (!tip) return tl::unexpected(std::move(tip.error()));
  return *base != *tip;
}

}  // namespace tovu::git
