// A program left running while a test acts on it: signalled, then waited for.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "lib/process/process.h"
#include "lib/test_support/run_program.h"

namespace tovu::test_support {

// Started at once, as a shell starts a job: in a process group of its own, with an empty standard
// input and its outputs sent to two files in `output_dir`. One that is still running when the
// object goes away is killed.
class BackgroundProgram {
 public:
  BackgroundProgram(const process::Command& command, const std::filesystem::path& output_dir);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Sends the signal to the program alone (a CI runner cancelling it).
  void signal(int sig) const;
  // Sends the signal to the program's process group (a terminal's Ctrl-C).
  void signal_group(int sig) const;

  // Waits until the file holds `text`: true then; false once the program has ended without
  // it, or after a generous bound.
  bool wait_for_text(const std::filesystem::path& file, std::string_view text);

  // Waits for the program to end. One still running after a generous bound is killed, failing
  // the current test.
  Outcome wait();

 private:
  bool ended();

  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace tovu::test_support
