/*
 * Writes a final message to standard error and ends the process at once with status 101.
 */
#include "lib/text/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovu::text {

void fatal(std::string_view message) {
  // Flushing stdout first puts buffered output before the message. _Exit then skips atexit
  // handlers.
  std::fflush(stdout);
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

void unreachable(std::string_view reason) {
  fatal("internal error: entered unreachable code: " + std::string(reason));
}

}  // namespace tovu::text
