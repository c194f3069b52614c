/*
 * Runs a command as a child process in a new process group, with stdin from /dev/null and stdout
 * and stderr in files under output_dir, so a test can inspect the output while the child runs.
 * ended() reaps the child without blocking and records its status. wait_for_text and wait poll
 * ended() every 20 ms up to a four-minute bound. If the child is still running at the end of wait,
 * or when the object is destroyed, the whole group is killed with SIGKILL.
 */
#include "lib/test_support/background.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/test_support/files.h"

extern char** environ;

namespace tovu::test_support {
namespace {

// Loaded machines start Python slowly; a bound only stops a broken test from hanging.
constexpr auto kBound = std::chrono::minutes(4);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

}  // namespace

BackgroundProgram::BackgroundProgram(const process::Command& command,
                                     const std::filesystem::path& output_dir)
    : out_path_(output_dir / "stdout"), err_path_(output_dir / "stderr") {
  // These actions run in the child before exec. The output files are created or truncated on each
  // start.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!command.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes a new group whose id is the child's pid, so kill(-pid_) reaches the child and
  // anything it starts.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // posix_spawnp searches PATH for the program, and argv[0] is the program as given.
  const int rc =
      posix_spawnp(&pid_, command.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "could not start " << command.program;
    // With pid_ at -1, signalling is a no-op, ended() returns true and wait returns a default
    // Outcome.
    pid_ = -1;
  }
}

BackgroundProgram::~BackgroundProgram() {
  // The whole group is killed, then the child is reaped so no zombie is left.
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void BackgroundProgram::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

void BackgroundProgram::signal_group(int sig) const {
  if (pid_ > 0) ::kill(-pid_, sig);
}

bool BackgroundProgram::ended() {
  if (pid_ <= 0 || reaped_) return true;
  // With WNOHANG, waitpid returns 0 while the child runs. reaped_ ensures the pid is waited for
  // only once.
  reaped_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
  return reaped_;
}

bool BackgroundProgram::wait_for_text(const std::filesystem::path& file, std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  auto found = [&] { return read_file(file).find(text) != std::string::npos; };
  while (!found()) {
    // Checks once more after exit, so text written just before the child ended is still found.
    if (ended()) return found();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

Outcome BackgroundProgram::wait() {
  Outcome outcome;
  if (pid_ <= 0) return outcome;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollInterval);
  }
  if (!reaped_) {
    ADD_FAILURE() << "the program is still running; killed";
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  // A child ended by a signal reports -1.
  outcome.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  outcome.out = read_file(out_path_);
  outcome.err = read_file(err_path_);
  return outcome;
}

}  // namespace tovu::test_support
