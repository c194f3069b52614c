// What a command is doing while a child program runs (or a large manifest loads), shown on
// standard error: dbt can work for minutes while its output is captured, and silence that long
// reads as a hang.
//
// On a terminal, one status line names the step and the time spent on it, rewritten in place
// while the step runs and blanked out when the step ends or the run is interrupted, so nothing of
// it stays on screen before a report, a warning or an error. Elsewhere (CI logs), one line when
// a step starts and one when it ends with its duration, each beginning "tovu: ". Write errors
// are ignored: progress is never worth failing a command for.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/process/process.h"

namespace tovu::progress {

enum class Style {
  Lines,       // a line as each step starts and ends
  StatusLine,  // one line rewritten in place
  Silent,      // nothing, for a run that starts no child (--state): it prints what it always did
};

// What moves a step's time on along the status line.
enum class Ticking {
  WhileAChildRuns,  // the wait for a child (process::WaitTicker): dbt, git
  OnAThread,        // a thread of the step's own, for work done in this process (a manifest
                    // load), where no wait would tick until the work is over
};

// "0.4 s" under ten seconds, "41 s" under a minute, "2 min 05 s" beyond; `whole_seconds` drops
// the tenths (the status line, which changes once a second).
std::string format_duration(std::chrono::nanoseconds duration, bool whole_seconds = false);

class Progress {
 public:
  Progress(Style style, int fd);
  // The status line when standard error is a terminal, plain lines otherwise.
  static Progress for_standard_error();

  Style style() const { return style_; }

 private:
  friend class Step;
  void write(std::string_view bytes) const;
  // Replaces the status line by `text`, cut to the terminal's width so that it never wraps.
  void show(std::string_view text);
  void clear();
  // The columns that blanking a status line of `width` characters covers.
  static std::size_t columns_to_blank(std::size_t width);
  // Tells an interrupted exit which columns to blank (process::set_columns_to_blank).
  void publish(std::size_t width) const;

  Style style_;
  int fd_;
  std::size_t shown_width_ = 0;  // characters of the status line on screen now
};

class TickThread;

// One step, from construction to done() or failed(); a step left unfinished counts as failed.
class Step {
 public:
  Step(Progress& progress, std::string label, Ticking ticking = Ticking::WhileAChildRuns);
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  ~Step();

  // `outcome` replaces "<label> done" in the closing line, for a step whose result is news (the
  // commit it found).
  void done(std::string_view outcome = {});
  void failed();

 private:
  void finish(const std::string& outcome);
  void refresh();

  Progress& progress_;
  std::string label_;
  std::chrono::steady_clock::time_point start_;
  std::optional<process::WaitTicker> ticker_;
  std::unique_ptr<TickThread> tick_thread_;
  bool finished_ = false;
};

}  // namespace tovu::progress

namespace tovu::progress {

// Runs `work` as one step: done when its result (an expected or optional) holds a value,
// failed otherwise.
template <class Work>
auto run_step(Progress& progress, std::string label, Ticking ticking, Work&& work) {
  Step step(progress, std::move(label), ticking);
  auto result = std::forward<Work>(work)();
  if (result) step.done();
  return result;
}

// A step that runs a child.
template <class Work>
auto run_step(Progress& progress, std::string label, Work&& work) {
  return run_step(progress, std::move(label), Ticking::WhileAChildRuns, std::forward<Work>(work));
}

}  // namespace tovu::progress
