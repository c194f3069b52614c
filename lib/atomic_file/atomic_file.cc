/*
 * Implements TempFile: create_in opens a new, uniquely named file with O_EXCL in the destination's
 * directory, write_all streams bytes into it, and persist renames it over the destination. Until
 * persist succeeds, release (run by the destructor and by move assignment) closes the descriptor
 * and unlinks the path. The InterruptHold member ties the object's lifetime to interrupt handling,
 * so the process ends on a signal only once the file is gone.
 */
#include "lib/atomic_file/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tovu::atomic_file {
namespace {

std::error_code errno_code(int value) { return {value, std::system_category()}; }

std::string random_suffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  // Six bytes give six characters; a short read counts as failure, and the fallback then fills all
  // six.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No getrandom (an old kernel, a sandbox): names need only be unlikely to collide, and
    // O_EXCL settles the rest. (std::random_device would tie a static binary to a newer glibc.)
    static unsigned counter = 0;
    std::uint64_t x =
        static_cast<std::uint64_t>(::getpid()) << 32 ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        ++counter * 0x9E3779B97F4A7C15ull;
    for (unsigned char& b : bytes) {
      x ^= x >> 33;
      x *= 0xff51afd7ed558ccdull;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string out;
  // Each byte is taken modulo the 62 letters and digits, excluding the terminating NUL; byte 200
  // gives index 14, 'O'.
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

}  // namespace

tl::expected<TempFile, std::error_code> TempFile::create_in(const std::filesystem::path& dir,
                                                            unsigned mode) {
  // Collisions are vanishingly rare; a bounded retry keeps a broken directory from looping.
  constexpr int kAttempts = 1 << 16;
  // Held from before the file exists until the TempFile guards it.
  const process::InterruptHold hold;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::path candidate = dir / (".tmp" + random_suffix());
    // O_EXCL makes creation fail with EEXIST rather than open a file that already exists under the
    // same name.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile(std::move(candidate), fd);
    // A collision or an interrupted open tries a fresh name; any other error, such as ENOENT for a
    // missing directory, is returned at once.
    if (errno == EEXIST || errno == EINTR) continue;
    return tl::unexpected(errno_code(errno));
  }
  return tl::unexpected(errno_code(EEXIST));
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(other.fd_),
      persisted_(other.persisted_),
      hold_(std::move(other.hold_)) {
  other.fd_ = -1;
  other.path_.clear();
  // Marked persisted with an empty path, so the moved-from destructor neither closes nor unlinks
  // anything.
  other.persisted_ = true;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    persisted_ = other.persisted_;
    hold_ = std::move(other.hold_);
    other.fd_ = -1;
    other.path_.clear();
    other.persisted_ = true;
  }
  return *this;
}

TempFile::~TempFile() { release(); }

void TempFile::release() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!persisted_ && !path_.empty()) ::unlink(path_.c_str());
  // Clearing the path makes a second release a no-op.
  path_.clear();
}

std::error_code TempFile::write_all(std::string_view bytes) {
  if (fd_ < 0) return errno_code(EBADF);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code(errno);
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);  // WriteZero
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code TempFile::persist(const std::filesystem::path& dest) {
  if (persisted_ || path_.empty()) return errno_code(EBADF);
  // rename replaces dest in one step only within one filesystem, which is why the file is created
  // beside the destination; on failure persisted_ stays false, so the destructor still removes the
  // file.
  if (::rename(path_.c_str(), dest.c_str()) != 0) return errno_code(errno);
  persisted_ = true;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return {};
}

}  // namespace tovu::atomic_file
