#include "lib/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "lib/process/interrupt.h"
#include "lib/process/running_child.h"

extern char** environ;

namespace tovu::process {
namespace {

std::error_code errno_code(int value) { return {value, std::system_category()}; }

// The innermost live WaitTicker. Only the main thread runs children.
WaitTicker* current_ticker = nullptr;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int* out() { return &fd_; }

 private:
  int fd_ = -1;
};

class SpawnAttributes {
 public:
  // `own_group`: the child leads a new process group, so that signals reach it only through
  // this process (see interrupt.h).
  explicit SpawnAttributes(bool own_group) {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    // The child starts with default signal dispositions and an empty mask, whatever this process
    // changed (an ignored SIGPIPE would otherwise leak into dbt and git).
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr_, &empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// This process's environment without the named variables; points into `environ`.
std::vector<char*> child_environment(std::span<const std::string_view> unset) {
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::string_view name(*entry, equals != nullptr ? static_cast<std::size_t>(equals - *entry)
                                                          : std::strlen(*entry));
    if (std::find(unset.begin(), unset.end(), name) == unset.end()) env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

// glibc's posix_spawnp reports a failed exec (missing program, no permission, bad format) as
// its return value, so a child that never ran is an error here, never an exit status 127.
tl::expected<pid_t, std::error_code> spawn(const Command& command, SpawnAttributes& spawn_attr) {
  if (!command.cwd.empty()) {
    int rc = posix_spawn_file_actions_addchdir_np(spawn_attr.actions(), command.cwd.c_str());
    if (rc != 0) return tl::unexpected(errno_code(rc));
  }
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  if (command.program.empty()) return tl::unexpected(errno_code(ENOENT));

  std::vector<char*> env;
  if (!command.unset_env.empty()) env = child_environment(command.unset_env);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, command.program.c_str(), spawn_attr.actions(), spawn_attr.attr(),
                        argv.data(), env.empty() ? environ : env.data());
  if (rc != 0) return tl::unexpected(errno_code(rc));
  return pid;
}

ExitStatus exit_status(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

tl::expected<ExitStatus, std::error_code> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return tl::unexpected(errno_code(errno));
  }
  return exit_status(status);
}

// Waits for a child that interrupting signals are passed on to. It is left unreaped until it
// is no longer registered: until then its process id, and so its group, cannot be reused by
// another process that a late signal would reach.
tl::expected<ExitStatus, std::error_code> wait_for_registered(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;  // the reaping wait below reports it
  }
  const detail::InterruptsBlocked blocked;
  detail::set_running_child(0);
  return wait_for(pid);
}

// Reads both pipes until both reach end of file; polling them together means a child that
// fills one pipe while we wait on the other cannot block forever.
std::error_code drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  using Clock = std::chrono::steady_clock;
  const WaitTicker* ticker = current_ticker;
  Clock::time_point next_tick = ticker ? Clock::now() + ticker->interval() : Clock::time_point{};
  while (open_count > 0) {
    int timeout_ms = -1;
    if (ticker) {
      const Clock::time_point now = Clock::now();
      if (now >= next_tick) {
        ticker->tick();
        next_tick = now + ticker->interval();
      }
      // Rounded up, so that the wake-up never comes just before the tick is due.
      timeout_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(next_tick - now).count());
    }
    int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno_code(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // end of file (or a broken pipe: nothing more will come)
        --open_count;
      }
    }
  }
  return {};
}

}  // namespace

// As git 2.39 prints them. A fixed list rather than one asked of git on every run: it saves a
// git start per run, and a test holds it against the git installed.
std::span<const std::string_view> git_repository_env() {
  static constexpr std::array<std::string_view, 16> names = {
      "GIT_ALTERNATE_OBJECT_DIRECTORIES",
      "GIT_CONFIG",
      "GIT_CONFIG_PARAMETERS",
      "GIT_CONFIG_COUNT",
      "GIT_OBJECT_DIRECTORY",
      "GIT_DIR",
      "GIT_WORK_TREE",
      "GIT_IMPLICIT_WORK_TREE",
      "GIT_GRAFT_FILE",
      "GIT_INDEX_FILE",
      "GIT_NO_REPLACE_OBJECTS",
      "GIT_REPLACE_REF_BASE",
      "GIT_PREFIX",
      "GIT_INTERNAL_SUPER_PREFIX",
      "GIT_SHALLOW_FILE",
      "GIT_COMMON_DIR",
  };
  return names;
}

WaitTicker::WaitTicker(std::chrono::milliseconds interval, std::function<void()> tick)
    : interval_(interval), tick_(std::move(tick)), outer_(current_ticker) {
  current_ticker = this;
}

WaitTicker::~WaitTicker() { current_ticker = outer_; }

tl::expected<Captured, std::error_code> run_captured(const Command& command) {
  Fd out_read, out_write, err_read, err_write;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return tl::unexpected(errno_code(errno));
  *out_read.out() = out_pipe[0];
  *out_write.out() = out_pipe[1];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return tl::unexpected(errno_code(errno));
  *err_read.out() = err_pipe[0];
  *err_write.out() = err_pipe[1];

  SpawnAttributes spawn_attr(true);
  posix_spawn_file_actions_addopen(spawn_attr.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(spawn_attr.actions(), out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(spawn_attr.actions(), err_write.get(), STDERR_FILENO);

  // A clean-up child runs whatever happened; any other is signalled along with this process.
  const bool forward = !detail::in_cleanup();
  tl::expected<pid_t, std::error_code> pid;
  {
    const detail::InterruptsBlocked blocked;
    if (forward && interrupt_signal() != 0) {
      return tl::unexpected(std::make_error_code(std::errc::interrupted));
    }
    pid = spawn(command, spawn_attr);
    if (pid && forward) detail::set_running_child(*pid);
  }
  if (!pid) return tl::unexpected(pid.error());
  // Our copies of the write ends must go, or the reads below never see end of file.
  out_write.reset();
  err_write.reset();

  Captured captured;
  std::error_code read_error = drain(out_read.get(), err_read.get(), captured.out, captured.err);
  auto status = forward ? wait_for_registered(*pid) : wait_for(*pid);
  // An interrupted run with nothing left to remove ends here, once its child is gone.
  detail::end_if_interrupted();
  if (read_error) return tl::unexpected(read_error);
  if (!status) return tl::unexpected(status.error());
  captured.status = *status;
  return captured;
}

tl::expected<ExitStatus, std::error_code> run_inherited(const Command& command) {
  // It keeps the terminal's process group: the terminal's signals reach it directly.
  SpawnAttributes spawn_attr(false);
  auto pid = spawn(command, spawn_attr);
  if (!pid) return tl::unexpected(pid.error());
  return wait_for(*pid);
}

}  // namespace tovu::process
