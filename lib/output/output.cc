/*
 * Makes report output fail loudly instead of silently. At start-up, SIGPIPE is ignored and any
 * closed standard descriptors are held open on /dev/null. write_stdout first flushes the C++ and C
 * buffers, so earlier stdio output precedes the report, then sends the bytes with raw write calls.
 */
#include "lib/output/output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "lib/text/text.h"

namespace tovu::output {
namespace {

std::string write_error(int errno_value) {
  return "could not write to standard output: " + text::os_error_text(errno_value);
}

void hold_if_closed(int fd, int flags) {
  // Only a descriptor that fcntl reports as EBADF is replaced; any other outcome leaves it alone.
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int held = ::open("/dev/null", flags);
  // open() takes the lowest free descriptor, which is `fd` when the lower ones are open.
  if (held >= 0 && held != fd) {
    ::dup2(held, fd);
    ::close(held);
  }
}

}  // namespace

void prepare_standard_streams() {
  ::signal(SIGPIPE, SIG_IGN);
  hold_if_closed(STDIN_FILENO, O_RDONLY);
  hold_if_closed(STDOUT_FILENO, O_RDONLY);
  hold_if_closed(STDERR_FILENO, O_WRONLY);
}

tl::expected<void, std::string> write_stdout(std::string_view bytes) {
  std::cout.flush();
  if (std::fflush(stdout) != 0) return tl::unexpected(write_error(errno));
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so the loop resumes from done; an EINTR interruption
  // is simply retried.
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(write_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace tovu::output
