// Child processes without a shell: run to completion with captured output, or in the
// foreground with the terminal inherited.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace tovu::process {

struct Command {
  // A program name without '/' is looked up on PATH, as execvp does.
  std::string program;
  std::vector<std::string> args;
  // Working directory of the child; empty keeps the parent's.
  std::filesystem::path cwd;
  // Variables of the inherited environment that the child does not get.
  std::span<const std::string_view> unset_env = {};
};

// The variables through which git tells its own children which repository, index and object
// store to use (what `git rev-parse --local-env-vars` prints). git sets them for hooks and in
// linked worktrees; a git child that inherits them works there instead of in the repository it
// finds from its working directory, so children that run git on another checkout leave them out.
std::span<const std::string_view> git_repository_env();

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code && *code == 0; }
};

struct Captured {
  ExitStatus status;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
};

// Runs the command with an empty standard input and both outputs captured completely (drained
// together, so a child filling both pipes cannot deadlock). The environment is inherited, less
// `unset_env`; the child leads a process group of its own and gets interrupting signals through
// this process (interrupt.h). Fails only when the child could not be started (the error is the
// exec/fork errno), or with std::errc::interrupted when this process was interrupted and the
// command is not part of a clean-up.
tl::expected<Captured, std::error_code> run_captured(const Command& command);

// While it lives, run_captured calls `tick` about every `interval` as it waits for a child, so
// that a command can show the time a long dbt run takes without a thread of its own. Scopes
// nest: the innermost one ticks, and the outer one again once it is gone.
class WaitTicker {
 public:
  WaitTicker(std::chrono::milliseconds interval, std::function<void()> tick);
  WaitTicker(const WaitTicker&) = delete;
  WaitTicker& operator=(const WaitTicker&) = delete;
  ~WaitTicker();

  std::chrono::milliseconds interval() const { return interval_; }
  void tick() const { tick_(); }

 private:
  std::chrono::milliseconds interval_;
  std::function<void()> tick_;
  WaitTicker* outer_;
};

// Runs the command with standard input, output and error inherited and waits for it.
tl::expected<ExitStatus, std::error_code> run_inherited(const Command& command);

}  // namespace tovu::process
