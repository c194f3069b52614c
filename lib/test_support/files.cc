/*
 * Reads and writes whole files in binary mode, so bytes such as \r and \0 pass through unchanged.
 * Failures are not reported: reads give empty results.
 */
#include "lib/test_support/files.h"

#include <fstream>
#include <sstream>

namespace tovu::test_support {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A stream that failed to open yields no bytes, so an unreadable file gives an empty string.
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  // getline splits only on \n. A \r\n file keeps \r on each line, and a last line without \n still
  // counts.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // The temporary stream truncates any existing file and closes at the end of the statement.
  std::ofstream(path, std::ios::binary) << content;
}

void write_executable(const fs::path& path, std::string_view content) {
  write_file(path, content);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace tovu::test_support
