#include "core/git/worktree.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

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

// A checkout git did not remove (its directory went missing, or `worktree add` was cut short):
// its files go, and git drops its record of every checkout whose directory is gone, so that
// they do not pile up in `git worktree list`.
void forget_checkout(const fs::path& repo, const fs::path& private_dir) {
  std::error_code ignored;
  if (!private_dir.empty()) fs::remove_all(private_dir, ignored);
  process::Command command;
  command.program = "git";
  command.args = {"-C", repo.string(), "worktree", "prune"};
  command.unset_env = process::git_repository_env();
  (void)process::run_captured(command);
}

constexpr std::string_view kPrefix = "tovu-baseline-";

// The process that made a checkout directory named "tovu-baseline-<pid>-XXXXXX", or 0 for any
// other name.
pid_t owner_of(std::string_view name) {
  if (!name.starts_with(kPrefix)) return 0;
  name.remove_prefix(kPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || name.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash || pid <= 0) return 0;
  return pid;
}

// A checkout directory whose tovu process is gone: killed outright, it could not remove it.
// A process id in use again keeps the directory until a later run.
bool abandoned(std::string_view name) {
  const pid_t pid = owner_of(name);
  return pid != 0 && pid != ::getpid() && !process::process_exists(pid);
}

void remove_checkout(const fs::path& repo, const fs::path& checkout) {
  process::Command command;
  command.program = "git";
  command.args = {"-C", repo.string(), "worktree", "remove", "--force", checkout.string()};
  command.unset_env = process::git_repository_env();
  (void)process::run_captured(command);
  std::error_code ignored;
  fs::remove_all(checkout.parent_path(), ignored);
}

}  // namespace

void remove_abandoned_worktrees(const fs::path& repo) {
  // In the temporary directory: each checkout knows its repository, so git run inside it
  // unregisters it there, whichever repository that is.
  std::error_code error;
  const fs::path temp = temp_directory();
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
    const fs::path dir = it->path();
    if (!abandoned(dir.filename().native())) continue;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    const fs::path checkout = dir / "worktree";
    if (::lstat((checkout / ".git").c_str(), &st) == 0) {
      remove_checkout(checkout, checkout);
    } else {
      std::error_code ignored;
      fs::remove_all(dir, ignored);  // cut short before git made the checkout
    }
  }
  // In git's list: checkouts made under another temporary directory.
  auto listed = run_git(repo, {"worktree", "list", "--porcelain"});
  if (!listed || !listed->status.success()) return;
  std::string_view lines = listed->out;
  while (!lines.empty()) {
    const std::size_t eol = lines.find('\n');
    std::string_view line = lines.substr(0, eol);
    lines = eol == std::string_view::npos ? std::string_view() : lines.substr(eol + 1);
    if (!line.starts_with("worktree ")) continue;
    const fs::path checkout(line.substr(sizeof "worktree " - 1));
    if (checkout.filename() != "worktree" ||
        !abandoned(checkout.parent_path().filename().native())) {
      continue;
    }
    remove_checkout(repo, checkout);
  }
}

Worktree::Worktree(fs::path path, fs::path repo, fs::path private_dir)
    : path_(std::move(path)), repo_(std::move(repo)), private_dir_(std::move(private_dir)) {}

Worktree::Worktree(Worktree&& other) noexcept
    : path_(std::move(other.path_)),
      repo_(std::move(other.repo_)),
      private_dir_(std::move(other.private_dir_)),
      active_(other.active_),
      hold_(std::move(other.hold_)) {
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
    hold_ = std::move(other.hold_);
  }
  return *this;
}

Worktree::~Worktree() { release(); }

void Worktree::release() noexcept {
  if (!active_) return;
  active_ = false;
  try {
    const process::CleanupScope cleanup;
    process::Command command;
    command.program = "git";
    command.args = {"-C", repo_.string(), "worktree", "remove", "--force", path_.string()};
    command.unset_env = process::git_repository_env();
    auto removed = process::run_captured(command);
    if (removed && removed->status.success()) {
      if (!private_dir_.empty()) ::rmdir(private_dir_.c_str());
    } else {
      forget_checkout(repo_, private_dir_);
    }
  } catch (...) {
    // Removal is best effort and a destructor must not throw.
  }
}

GitResult<Worktree> create_worktree(const fs::path& repo, const std::string& commit) {
  const std::string repo_text = text::lossy_utf8(repo.native());
  // Held from before the directory exists until the Worktree guards it.
  const process::InterruptHold hold;

  // A fresh directory that only this user can enter (mkdtemp creates it 0700), with git
  // creating the checkout inside it: no other local user can plant a directory at the path
  // between choosing the name and git filling it.
  // The name holds this process's id, so that a later run can tell the checkout of a process
  // that was killed outright (and could not remove it) from one still in use.
  std::string pattern =
      (temp_directory() / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return tl::unexpected(GitError::worktree_failed(repo_text, commit, text::os_error_text(errno)));
  }
  const fs::path private_dir = pattern;
  const fs::path path = private_dir / "worktree";

  // git gets the path as UTF-8 text; one that is not valid UTF-8 becomes empty and git refuses.
  const std::string path_arg = text::is_valid_utf8(path.native()) ? path.native() : std::string();
  auto run = run_git(repo, {"worktree", "add", "--detach", path_arg, commit});
  if (!run || !run->status.success()) {
    const process::CleanupScope cleanup;
    if (run && (run->status.signal || process::interrupt_signal() != 0)) {
      // git was cut short and may have left its record of the checkout.
      forget_checkout(repo, private_dir);
    } else {
      std::error_code ignored;
      fs::remove_all(private_dir, ignored);
    }
    if (!run) return tl::unexpected(std::move(run.error()));
    return tl::unexpected(GitError::worktree_failed(repo_text, commit, trimmed_output(run->err)));
  }
  return Worktree(path, repo, private_dir);
}

}  // namespace tovu::git
