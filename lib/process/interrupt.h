// Interrupting signals: SIGINT (Ctrl-C), SIGTERM and SIGHUP (a cancelled CI job). A run that
// gets one passes it on to the child it is waiting for, waits for that child, removes what it
// made (a checkout, a file in the user's project, a temporary file), and only then ends, with
// exit status 128 + the signal number.
//
// Children of run_captured run in a process group of their own, so a signal sent to this
// process's group (a terminal's Ctrl-C, a CI runner killing the job's group) reaches them once,
// through this process, never twice.
#pragma once

#include <cstddef>

namespace tovu::process {

// Installs the handlers. A signal that was ignored when the program started stays ignored, as a
// shell leaves it for a background job or under nohup.
void install_interrupt_handlers();

// The first interrupting signal received since the handlers were installed; 0 when none.
int interrupt_signal();

// How many columns of standard error's current line an interrupted exit blanks, from its start,
// before the "error: interrupted by signal N" message; 0 (the default) for none. A status line
// drawn in place ends in no line feed: without this, an exit while it is on screen would leave
// it there, the message after it. Set it before such a line is drawn and back to 0 once the line
// is gone. A number rather than text, so that the signal handler can act on it too.
void set_columns_to_blank(std::size_t columns);

// Something made on disk that must be removed before the process may end. While any hold lives,
// an interrupting signal is only recorded (and passed on to a running child); once the last hold
// goes, an interrupted process ends. With no hold and no child, a signal ends the process at
// once. Children started after the signal are refused (run_captured fails with
// std::errc::interrupted), so an interrupted run goes no further than its clean-up.
class InterruptHold {
 public:
  InterruptHold();
  InterruptHold(InterruptHold&& other) noexcept;
  InterruptHold& operator=(InterruptHold&& other) noexcept;
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
  ~InterruptHold();

 private:
  void release() noexcept;
  bool active_ = true;
};

// Marks the children started while it lives as clean-up: they start even after an interrupting
// signal, and no signal is passed on to them, so that a second Ctrl-C cannot cut a removal short.
// It holds the process as an InterruptHold does.
class CleanupScope {
 public:
  CleanupScope();
  CleanupScope(const CleanupScope&) = delete;
  CleanupScope& operator=(const CleanupScope&) = delete;
  ~CleanupScope();

 private:
  InterruptHold hold_;
};

}  // namespace tovu::process
