#include "lib/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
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

// How a child is set up between fork and exec.
struct ChildSetup {
  // The child leads a new process group, so that signals reach it only through this process
  // (see interrupt.h).
  bool own_group = false;
  // Descriptors for the child's standard output and error; -1 keeps this process's.
  int out_fd = -1;
  int err_fd = -1;
  // Standard input from /dev/null.
  bool null_input = false;
};

// The paths execvp would try for `program`, in order. Found here, where allocating is safe,
// rather than in the child; like posix_spawnp, and unlike execvp, a file that is not an
// executable format is not handed to /bin/sh.
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty entry is the working directory.
    out.push_back(dir.empty() ? program : std::string(dir) + "/" + program);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return out;
}

// Reports `error` through the pipe the parent waits on, and ends the child.
[[noreturn]] void child_failed(int report_fd, int error) {
  while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Runs in the vforked child, sharing this process's memory: only system calls from here to
// exec, nothing that allocates or changes what the parent will see.
[[noreturn]] void exec_child(const ChildSetup& setup, pid_t parent, int report_fd,
                             const std::filesystem::path& cwd,
                             const std::vector<std::string>& candidates, char* const* argv,
                             char* const* envp) {
  // The child ends with this process, also when this process is killed outright and can pass
  // nothing on (dbt leads its own process group and would otherwise run on, unseen). The parent
  // may have died before the request was made: then it is too late to be told.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);

  if (setup.own_group) ::setpgid(0, 0);
  // Default dispositions, whatever this process changed (an ignored SIGPIPE would otherwise leak
  // into dbt and git); a SIGHUP ignored since start-up stays ignored, as under nohup. Handlers are
  // reset before the mask is cleared, so none of this process's runs in the child.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM}) ::signal(sig, SIG_DFL);
  struct sigaction hup {};
  if (::sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN)
    ::signal(SIGHUP, SIG_DFL);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);

  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) child_failed(report_fd, errno);
  if (setup.null_input) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0) child_failed(report_fd, errno);
    if (null_fd != STDIN_FILENO) {
      if (::dup2(null_fd, STDIN_FILENO) < 0) child_failed(report_fd, errno);
      ::close(null_fd);
    }
  }
  if (setup.out_fd >= 0 && ::dup2(setup.out_fd, STDOUT_FILENO) < 0) child_failed(report_fd, errno);
  if (setup.err_fd >= 0 && ::dup2(setup.err_fd, STDERR_FILENO) < 0) child_failed(report_fd, errno);

  // As execvp searches: a permission problem is remembered while later entries are tried, a
  // missing file moves on, anything else ends the search.
  int error = ENOENT;
  bool denied = false;
  for (const std::string& candidate : candidates) {
    ::execve(candidate.c_str(), argv, envp);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
               error != ETIMEDOUT) {
      break;
    }
  }
  child_failed(report_fd, denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

// vfork, as posix_spawn does: this process waits, its memory unshared and uncopied, until the
// child has exec'd or failed. A function of its own, so that no local of the caller lives across
// the vfork.
[[gnu::noinline]] pid_t vfork_exec(const ChildSetup& setup, pid_t parent, int report_fd,
                                   const std::filesystem::path& cwd,
                                   const std::vector<std::string>& candidates, char* const* argv,
                                   char* const* envp) {
  const pid_t pid = ::vfork();
  if (pid == 0) exec_child(setup, parent, report_fd, cwd, candidates, argv, envp);
  return pid;
}

// This process's environment without the named variables; points into `environ`.
std::vector<char*> child_environment(std::span<const std::string_view> unset) {
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::string_view name(*entry, equals != nullptr
                                            ? static_cast<std::size_t>(equals - *entry)
                                            : std::strlen(*entry));
    if (std::find(unset.begin(), unset.end(), name) == unset.end()) env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

// vfork and exec rather than posix_spawn, for the parent-death signal that only the child can
// ask for. A child that never ran is an error here (the errno of its set-up or exec), never an
// exit status 127.
tl::expected<pid_t, std::error_code> spawn(const Command& command, const ChildSetup& setup) {
  if (command.program.empty()) return tl::unexpected(errno_code(ENOENT));
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  if (!command.unset_env.empty()) env = child_environment(command.unset_env);
  char* const* envp = env.empty() ? environ : env.data();
  const std::vector<std::string> candidates = exec_candidates(command.program);

  // The child reports a failed set-up or exec here; a successful exec closes it empty.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return tl::unexpected(errno_code(errno));
  Fd report_read(report[0]);
  Fd report_write(report[1]);

  const pid_t pid =
      vfork_exec(setup, ::getpid(), report_write.get(), command.cwd, candidates, argv.data(), envp);
  if (pid < 0) return tl::unexpected(errno_code(errno));
  report_write.reset();
  int child_error = 0;
  ssize_t n;
  while ((n = ::read(report_read.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return tl::unexpected(errno_code(child_error));
  }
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
      timeout_ms =
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next_tick - now).count());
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

  ChildSetup setup;
  setup.own_group = true;
  setup.null_input = true;
  setup.out_fd = out_write.get();
  setup.err_fd = err_write.get();

  // A clean-up child runs whatever happened; any other is signalled along with this process.
  const bool forward = !detail::in_cleanup();
  tl::expected<pid_t, std::error_code> pid;
  {
    const detail::InterruptsBlocked blocked;
    if (forward && interrupt_signal() != 0) {
      return tl::unexpected(std::make_error_code(std::errc::interrupted));
    }
    pid = spawn(command, setup);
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

bool process_exists(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

tl::expected<ExitStatus, std::error_code> run_inherited(const Command& command) {
  // It keeps the terminal's process group: the terminal's signals reach it directly.
  auto pid = spawn(command, ChildSetup{});
  if (!pid) return tl::unexpected(pid.error());
  return wait_for(*pid);
}

}  // namespace tovu::process
