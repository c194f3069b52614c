// Reading a gzip-compressed tar archive held in memory, one entry after another.
//
// Understands the tar forms archivers write today: POSIX ustar (with its name prefix), pax
// extended headers (path, linkpath, size) and GNU long names. Data of entries that are skipped
// is decompressed and thrown away, never kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tovu::tar_gz {

enum class EntryType { regular, hard_link, symbolic_link, directory, other };

struct Entry {
  std::string path;
  EntryType type = EntryType::other;
  std::uint64_t size = 0;  // bytes of data that follow the header
};

class Reader {
 public:
  // Fails (with the error's text) when the bytes do not start a gzip stream.
  static tl::expected<Reader, std::string> open(std::string_view gzip_bytes);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The next entry's header, or nothing at the end of the archive. Any data of the previous
  // entry that was not read is skipped first.
  tl::expected<std::optional<Entry>, std::string> next();

  // The current entry's whole data; refused, before anything is read, when it is larger than
  // `max_bytes`.
  tl::expected<std::string, std::string> read_data(std::uint64_t max_bytes);

 private:
  struct State;
  explicit Reader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The last component of a tar path as a file system would see it: trailing slashes and "."
// components ignored; nothing for a path that ends in ".." or is only slashes.
std::string_view last_component(std::string_view path);

}  // namespace tovu::tar_gz
