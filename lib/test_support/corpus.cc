/*
 * Finds the shared corpus folder and builds the message a test skips with when part of it is
 * missing. That message is also written to standard error.
 */
#include "lib/test_support/corpus.h"

#include <cstdlib>
#include <iostream>

namespace tovu::test_support {

std::filesystem::path corpus_dir() {
  // An empty TOVU_CORPUS_DIR counts as unset, so the checkout fallback applies.
  if (const char* env = std::getenv("TOVU_CORPUS_DIR"); env != nullptr && *env != '\0') return env;
  return std::filesystem::path(TOVU_SOURCE_DIR).parent_path() / "shared" / "corpus";
}

std::string corpus_skip_reason(const std::filesystem::path& missing) {
  const std::string reason = "SKIPPED: the real-artefact corpus is not at " + missing.string() +
                             " -- set TOVU_CORPUS_DIR to the corpus folder to run this test";
  std::cerr << reason << '\n';
  return reason;
}

}  // namespace tovu::test_support
