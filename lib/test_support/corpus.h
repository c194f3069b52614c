// Where the shared corpus of real dbt manifests and SQL lives for tests that read it.
#pragma once

#include <filesystem>

namespace tovu::test_support {

// $TOVU_CORPUS_DIR when set, else `shared/corpus` beside the checkout, else /work/shared/corpus.
// The returned folder may not exist: tests then skip.
std::filesystem::path corpus_dir();

}  // namespace tovu::test_support
