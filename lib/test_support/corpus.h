// Where the shared corpus of real dbt manifests and SQL lives for tests that read it.
#pragma once

#include <filesystem>
#include <string>

namespace tovu::test_support {

// $TOVU_CORPUS_DIR when set, else `shared/corpus` beside the checkout. The returned folder may
// not exist: tests then skip.
std::filesystem::path corpus_dir();

// What a test skips with when `missing`, a part of the corpus, is not there. It is printed on
// standard error too, so that a run without the corpus says so wherever skips are quiet.
std::string corpus_skip_reason(const std::filesystem::path& missing);

}  // namespace tovu::test_support
