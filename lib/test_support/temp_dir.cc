/*
 * Creates a unique scratch directory with mkdtemp and removes it recursively when the object goes
 * away.
 */
#include "lib/test_support/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace tovu::test_support {

TempDir::TempDir(std::string_view prefix) {
  // mkdtemp rewrites the six trailing Xs in place, so the pattern must be a writable buffer.
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Nothing a test does makes sense without its directory.
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tovu::test_support
