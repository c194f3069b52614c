#include "lib/test_support/corpus.h"

#include <cstdlib>

namespace tovu::test_support {

std::filesystem::path corpus_dir() {
  if (const char* env = std::getenv("TOVU_CORPUS_DIR"); env != nullptr && *env != '\0') return env;
  const std::filesystem::path beside =
      std::filesystem::path(TOVU_SOURCE_DIR).parent_path() / "shared" / "corpus";
  if (std::filesystem::exists(beside)) return beside;
  return "/work/shared/corpus";
}

}  // namespace tovu::test_support
