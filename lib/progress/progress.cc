#include "lib/progress/progress.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/process/interrupt.h"

namespace tovu::progress {
namespace {

using Clock = std::chrono::steady_clock;

// A ref or selector typed by the user may hold control characters; on a terminal they would
// move the cursor or change colours.
std::string printable(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}

// The width of a terminal's "^C" echo.
constexpr std::size_t kEchoColumns = 2;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Characters, not bytes: each UTF-8 sequence takes one column (wide characters are rare in
// refs and model names, and only make the line shorter than it could be).
std::size_t width_of(std::string_view text) {
  std::size_t width = 0;
  for (char c : text) width += is_continuation_byte(c) ? 0 : 1;
  return width;
}

std::string_view cut_to_width(std::string_view text, std::size_t width) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    if (seen == width) return text.substr(0, i);
    ++seen;
  }
  return text;
}

}  // namespace

// Calls `tick` once a second until it goes.
class TickThread {
 public:
  explicit TickThread(std::function<void()> tick) : tick_(std::move(tick)) {
    // Signals stay with the main thread: the interrupt handling expects to run there.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to spare: the line keeps the time it started with.
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;
  ~TickThread() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
      // An interrupted run is on its way out, and its exit blanks the line: drawing it again
      // could put it back after the message.
      if (process::interrupt_signal() == 0) tick_();
    }
  }

  std::function<void()> tick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

std::string format_duration(std::chrono::nanoseconds duration, bool whole_seconds) {
  const long long tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 100;
  const long long seconds = tenths / 10;
  char buf[64];
  if (seconds >= 60) {
    std::snprintf(buf, sizeof buf, "%lld min %02lld s", seconds / 60, seconds % 60);
  } else if (seconds >= 10 || whole_seconds) {
    std::snprintf(buf, sizeof buf, "%lld s", seconds);
  } else {
    std::snprintf(buf, sizeof buf, "%lld.%lld s", seconds, tenths % 10);
  }
  return buf;
}

Progress::Progress(Style style, int fd) : style_(style), fd_(fd) {}

Progress Progress::for_standard_error() {
  return Progress(::isatty(STDERR_FILENO) ? Style::StatusLine : Style::Lines, STDERR_FILENO);
}

void Progress::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // closed or full: progress is not worth an error
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Progress::show(std::string_view text) {
  winsize size{};
  // The last three columns stay free: a line that fills the width wraps on some terminals, and a
  // Ctrl-C's "^C" echo lands after the line, where it must not wrap either.
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > kEchoColumns + 1) {
    text = cut_to_width(text, size.ws_col - kEchoColumns - 1u);
  }
  const std::size_t width = width_of(text);
  std::string line = "\r";
  line += text;
  // Blanks rather than an erase sequence, which a dumb terminal would print as it is.
  if (width < shown_width_) line.append(shown_width_ - width, ' ');
  // Until the write is over, either line may be on screen.
  publish(std::max(width, shown_width_));
  write(line);
  shown_width_ = width;
  publish(width);
}

void Progress::clear() {
  if (shown_width_ == 0) return;
  std::string line = "\r";
  line.append(columns_to_blank(shown_width_), ' ');
  line += '\r';
  write(line);
  shown_width_ = 0;
  publish(0);
}

std::size_t Progress::columns_to_blank(std::size_t width) {
  // A Ctrl-C typed at the terminal is echoed as "^C" after the line; it goes with the line.
  return width == 0 ? 0 : width + kEchoColumns;
}

void Progress::publish(std::size_t width) const {
  if (fd_ == STDERR_FILENO) process::set_columns_to_blank(columns_to_blank(width));
}

Step::Step(Progress& progress, std::string label, Ticking ticking)
    : progress_(progress), label_(printable(std::move(label))), start_(Clock::now()) {
  switch (progress_.style()) {
    case Style::Silent: return;
    case Style::Lines: progress_.write("tovu: " + label_ + " ...\n"); return;
    case Style::StatusLine: break;
  }
  refresh();
  if (ticking == Ticking::OnAThread) {
    tick_thread_ = std::make_unique<TickThread>([this] { refresh(); });
  } else {
    ticker_.emplace(std::chrono::seconds(1), [this] { refresh(); });
  }
}

Step::~Step() {
  if (!finished_) failed();
}

void Step::refresh() {
  progress_.show(label_ + " ... " + format_duration(Clock::now() - start_, true));
}

void Step::done(std::string_view outcome) {
  finish(outcome.empty() ? label_ + " done" : printable(std::string(outcome)));
}

void Step::failed() { finish(label_ + " failed"); }

void Step::finish(const std::string& outcome) {
  if (finished_) return;
  finished_ = true;
  ticker_.reset();
  tick_thread_.reset();  // joined: from here on only this thread draws
  if (progress_.style() == Style::Silent) return;
  if (progress_.style() == Style::StatusLine) {
    progress_.clear();
    return;
  }
  progress_.write("tovu: " + outcome + " (" + format_duration(Clock::now() - start_) + ")\n");
}

}  // namespace tovu::progress
