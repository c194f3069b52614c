#include "lib/process/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "lib/process/running_child.h"

namespace tovu::process {
namespace {

// A signal handler reaches nothing but static storage, so this is process-wide state. Only the
// main thread changes it outside the handler.
std::atomic<int> g_signal{0};    // the first interrupting signal, 0 before any
std::atomic<int> g_child{0};     // the running child (and its process group), 0 when none
std::atomic<int> g_holds{0};     // live InterruptHolds
std::atomic<int> g_cleanups{0};  // open CleanupScopes
std::atomic<std::size_t> g_blank_columns{0};  // of a status line on standard error
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterruptSignals) sigaddset(&set, sig);
  return set;
}

void write_all(const char* bytes, std::size_t length) {
  for (std::size_t written = 0; written < length;) {
    const ssize_t n = ::write(STDERR_FILENO, bytes + written, length - written);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
}

// "\r", the status line's columns in blanks, "\r": the message then starts at column 0 of an
// empty line.
void blank_status_line() {
  std::size_t columns = g_blank_columns.load();
  if (columns == 0) return;
  static constexpr char kBlanks[] =
      "                                                                ";
  write_all("\r", 1);
  while (columns > 0) {
    const std::size_t chunk = columns < sizeof kBlanks - 1 ? columns : sizeof kBlanks - 1;
    write_all(kBlanks, chunk);
    columns -= chunk;
  }
  write_all("\r", 1);
}

// "error: interrupted by signal N", with nothing but write(2): it also runs inside the handler.
void write_message(int sig) {
  blank_status_line();
  char text[64] = "error: interrupted by signal ";
  std::size_t length = sizeof "error: interrupted by signal " - 1;
  char digits[12];
  std::size_t count = 0;
  for (unsigned value = static_cast<unsigned>(sig); count == 0 || value != 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  while (count > 0) text[length++] = digits[--count];
  text[length++] = '\n';
  write_all(text, length);
}

void on_signal(int sig) {
  const int saved_errno = errno;
  int none = 0;
  g_signal.compare_exchange_strong(none, sig);
  if (const int child = g_child.load(); child > 0) {
    // The whole group, as a terminal would signal it; a child that left its group still gets it.
    if (::kill(-child, sig) != 0) ::kill(child, sig);
  } else if (g_holds.load() == 0) {
    // Nothing to wait for and nothing to remove.
    const int first = g_signal.load();
    write_message(first);
    ::_exit(128 + first);
  }
  errno = saved_errno;
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_mask = interrupt_set();  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (int sig : kInterruptSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

int interrupt_signal() { return g_signal.load(); }

void set_columns_to_blank(std::size_t columns) { g_blank_columns.store(columns); }

InterruptHold::InterruptHold() { g_holds.fetch_add(1); }

InterruptHold::InterruptHold(InterruptHold&& other) noexcept : active_(other.active_) {
  other.active_ = false;
}

InterruptHold& InterruptHold::operator=(InterruptHold&& other) noexcept {
  if (this != &other) {
    // Taken over first, so that dropping our own cannot end the process while other's counts.
    const bool taken = other.active_;
    other.active_ = false;
    release();
    active_ = taken;
  }
  return *this;
}

InterruptHold::~InterruptHold() { release(); }

void InterruptHold::release() noexcept {
  if (!active_) return;
  active_ = false;
  if (g_holds.fetch_sub(1) == 1) detail::end_if_interrupted();
}

CleanupScope::CleanupScope() { g_cleanups.fetch_add(1); }

CleanupScope::~CleanupScope() { g_cleanups.fetch_sub(1); }

namespace detail {

InterruptsBlocked::InterruptsBlocked() {
  const sigset_t set = interrupt_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsBlocked::~InterruptsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool in_cleanup() { return g_cleanups.load() > 0; }

void set_running_child(int pid) { g_child.store(pid); }

void end_if_interrupted() {
  if (g_holds.load() != 0 || g_child.load() != 0) return;
  const int sig = g_signal.load();
  if (sig == 0) return;
  const InterruptsBlocked blocked;  // a later signal must not print a second message
  // Standard output is left unflushed, as the handler leaves it: the run was cut short, and a
  // reader that went away with it must not turn the exit into SIGPIPE.
  write_message(sig);
  ::_exit(128 + sig);
}

}  // namespace detail
}  // namespace tovu::process
