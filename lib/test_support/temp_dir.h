// A scratch directory for one test.
#pragma once

#include <filesystem>
#include <string_view>

namespace tovu::test_support {

// Created fresh and unique under the system's temporary directory; removed with everything in it
// when the object goes away. The path is canonical, so it compares equal to the paths that the
// code under test resolves.
class TempDir {
 public:
  // The directory's name is `prefix` followed by six random characters.
  explicit TempDir(std::string_view prefix = "tovu-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovu::test_support
