// What run_captured tells the interrupt handlers about the child it waits for.
#pragma once

#include <signal.h>

namespace tovu::process::detail {

// Blocks the interrupting signals while it lives, so that a handler never sees the running
// child half registered.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;
  ~InterruptsBlocked();

 private:
  sigset_t previous_;
};

// Whether a CleanupScope is open.
bool in_cleanup();

// The child whose process group interrupting signals are passed on to; 0 when none.
void set_running_child(int pid);

// Ends the process when it was interrupted and nothing holds it any more.
void end_if_interrupted();

}  // namespace tovu::process::detail
