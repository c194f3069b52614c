/*
 * Runs a program on a new pseudo-terminal and gathers every byte it writes. Once a watched file
 * holds the given text, it types the given keys once. The loop ends on end of output, a read error
 * or a deadline, and the child is then reaped for its exit code. screen_lines replays that output
 * the way a terminal lays it out.
 */
#include "lib/test_support/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "lib/test_support/files.h"

namespace tovu::test_support {

TerminalOutcome run_in_terminal(const std::vector<std::string>& argv,
                                const std::filesystem::path& cwd, unsigned short columns,
                                std::optional<TypedKeys> typed) {
  std::vector<char*> args;
  // The strings stay owned by argv until the child execs. The list ends in a null pointer as
  // execvp requires.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = columns;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    // In the child, a failed chdir or exec exits with 127 and never returns into the test's code.
    if (::chdir(cwd.c_str()) == 0) ::execvp(args[0], args.data());
    ::_exit(127);
  }
  TerminalOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  char buf[4096];
  for (;;) {
    // The file is reread on each pass. The keys are written once and then dropped, so the wait
    // below goes back to 1000 ms.
    if (typed && read_file(typed->file).find(typed->text) != std::string::npos) {
      if (::write(master, typed->keys.data(), typed->keys.size()) !=
          static_cast<ssize_t>(typed->keys.size())) {
        ADD_FAILURE() << "could not type at the terminal: " << std::strerror(errno);
      }
      typed.reset();
    }
    pollfd fd{master, POLLIN, 0};
    // A short 50 ms wait while keys are pending keeps the file check frequent. An interrupted poll
    // loops again.
    if (::poll(&fd, 1, typed ? 50 : 1000) < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << argv[0] << " still runs; killed";
      ::kill(pid, SIGKILL);
      break;
    }
    // A wait with no data goes back to the file and deadline checks.
    if (fd.revents == 0) continue;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      outcome.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // EIO once the last holder of the terminal's other side is gone
    }
  }
  ::close(master);
  int status = 0;
  // Retried only on EINTR, so an interrupt cannot leave the child unreaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::vector<std::string> screen_lines(std::string_view output) {
  // Starts with one empty line, so characters before any line feed have a line to go in.
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (char c : output) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        // Overwrites what a carriage return moved back over: "abc\rX" leaves "Xbc".
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  // For an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
  // is erased.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace tovu::test_support
