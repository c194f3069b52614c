// Files replaced whole: write a private temporary file beside the destination, then move it
// over the destination with one rename. A temporary file that was not moved is removed.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "lib/process/interrupt.h"

namespace tovu::atomic_file {

class TempFile {
 public:
  // Creates `dir`/".tmp" + six random alphanumerics exclusively with `mode` (before the
  // file-creation mask; another name is tried on a collision). The file keeps it once moved.
  static tl::expected<TempFile, std::error_code> create_in(const std::filesystem::path& dir,
                                                           unsigned mode = 0600);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes and removes the file unless it was persisted. An interrupted process ends only once
  // its temporary files are gone.
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

  // Writes all bytes (EINTR retried; a write accepting no bytes is an error).
  std::error_code write_all(std::string_view bytes);
  // Renames over `dest`. On failure the temporary file stays owned (and is removed later).
  std::error_code persist(const std::filesystem::path& dest);

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void release();
  std::filesystem::path path_;
  int fd_ = -1;
  bool persisted_ = false;
  process::InterruptHold hold_;
};

}  // namespace tovu::atomic_file
