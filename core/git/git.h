// The only code that runs git: the repository root, commits named by refs, the merge-base of
// HEAD and a ref and whether it lags behind the ref. Every call runs git to completion with
// an empty standard input and both output streams captured.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/git/git_error.h"
#include "lib/process/process.h"

namespace tovu::git {

template <typename T>
using GitResult = tl::expected<T, GitError>;

// Runs "git" from PATH with `args` in `cwd` (empty: the current directory). Fails only when git
// cannot be started; the exit status is the caller's to judge.
GitResult<process::Captured> run_git(const std::filesystem::path& cwd,
                                     const std::vector<std::string>& args);

// Lossy UTF-8 with leading and trailing Unicode white space removed.
std::string trimmed_output(std::string_view bytes);

GitResult<std::filesystem::path> repo_root(const std::filesystem::path& directory);
// The commit a ref names, an annotated tag peeled to the commit it points at. A ref that
// begins with "-" is refused here and in resolve_merge_base, before git could take it for an
// option.
GitResult<std::string> resolve_ref(const std::filesystem::path& directory,
                                   const std::string& reference);
GitResult<std::string> resolve_merge_base(const std::filesystem::path& directory,
                                          const std::string& reference);
// True when the merge-base of HEAD and `reference` is not the commit `reference` names, i.e.
// the ref has moved on since the branch left it.
GitResult<bool> merge_base_is_stale(const std::filesystem::path& directory,
                                    const std::string& reference);

}  // namespace tovu::git
