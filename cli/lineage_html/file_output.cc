#include "cli/lineage_html/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tovu::lineage_html {

std::error_code write_text_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code error;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = {errno, std::generic_category()};
      break;
    }
    if (n == 0) {
      error = std::make_error_code(std::errc::io_error);
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && !error) error = {errno, std::generic_category()};
  return error;
}

std::error_code make_directories(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return error;
}

}  // namespace tovu::lineage_html
