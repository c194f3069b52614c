#include "cli/lineage_html/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/atomic_file/atomic_file.h"

namespace tovu::lineage_html {

namespace {

namespace fs = std::filesystem;

// Straight into what stands at `path`: for a destination that is no regular file.
std::error_code write_through(const fs::path& path, std::string_view text) {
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

}  // namespace

std::error_code write_text_file(const fs::path& path, std::string_view text) {
  // A symbolic link is written through, to the file it names, as an open() would.
  fs::path dest = path;
  std::error_code link_error;
  if (fs::is_symlink(path, link_error)) {
    const fs::path target = fs::canonical(path, link_error);
    if (!link_error) dest = target;
  }
  struct stat st {};
  if (::stat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return write_through(dest, text);
  // The whole text under a temporary name beside it, then one rename: a run cut short leaves the
  // previous file as it was, never an empty or partial one.
  const fs::path dir = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
  auto temp = atomic_file::TempFile::create_in(dir, 0666);
  if (!temp) return temp.error();
  if (std::error_code error = temp->write_all(text)) return error;
  return temp->persist(dest);
}

std::error_code make_directories(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return error;
}

}  // namespace tovu::lineage_html
