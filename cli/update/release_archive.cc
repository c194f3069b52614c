#include "cli/update/release_archive.h"

#include <memory>

#include <archive.h>
#include <archive_entry.h>

namespace tovu::update {
namespace {

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveDeleter>;

// The real binary is tens of MiB; anything far beyond is a decompression bomb, not a release.
constexpr la_int64_t kMaxBinaryBytes = la_int64_t{1} << 30;

std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

// The last component of a tar path as a file system would see it: trailing slashes and "."
// components ignored; nothing for a path that ends in ".." or is only slashes.
std::string_view last_component(std::string_view path) {
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      path.remove_suffix(last.size());
      if (path.empty()) return {};
      continue;
    }
    if (last == "..") return {};
    return last;
  }
}

tl::expected<std::string, std::string> read_entry_data(archive* a, archive_entry* entry) {
  std::string data;
  if (archive_entry_size_is_set(entry) != 0) {
    const la_int64_t size = archive_entry_size(entry);
    if (size > kMaxBinaryBytes) {
      return tl::unexpected("could not read the tovu binary from the archive: the entry is " +
                            std::to_string(size) + " bytes, more than the 1 GiB limit");
    }
    if (size > 0) data.reserve(static_cast<std::size_t>(size));
  }
  char buffer[64 * 1024];
  while (true) {
    const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n < 0) {
      return tl::unexpected("could not read the tovu binary from the archive: " +
                            archive_error(a));
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxBinaryBytes)) {
      return tl::unexpected(std::string(
          "could not read the tovu binary from the archive: the entry is larger than the 1 GiB "
          "limit"));
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

tl::expected<std::string, std::string> extract_tovu_binary(std::string_view archive_bytes,
                                                           std::string_view target_triple) {
  const std::string triple(target_triple);
  ArchiveHandle handle(archive_read_new());
  if (!handle) {
    return tl::unexpected("could not read " + triple + "'s release archive: out of memory");
  }
  archive* a = handle.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
    return tl::unexpected("could not read " + triple + "'s release archive: " + archive_error(a));
  }
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning (for example an unusual header field) still yields a usable entry.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return tl::unexpected("could not read a release archive entry: " + archive_error(a));
    }
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) {
      return tl::unexpected(
          std::string("could not read a release archive entry's path: the entry has no path"));
    }
    // Only a regular file with its own data can be the executable: a directory named tovu or a
    // link to elsewhere is not.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      continue;
    }
    if (last_component(path) != "tovu") continue;
    return read_entry_data(a, entry);
  }
  return tl::unexpected("the " + triple + " release archive doesn't contain a `tovu` binary");
}

}  // namespace tovu::update
