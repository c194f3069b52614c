// Finds the `tovu` executable inside a release archive (gzip-compressed tar) held in memory.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tovu::update {

// Returns the contents of the first regular-file entry whose last path component is exactly
// "tovu" (so dist/tovu is found and a directory named tovu is not). The error is the complete
// message; `target_triple` names the archive in it.
tl::expected<std::string, std::string> extract_tovu_binary(std::string_view archive_bytes,
                                                           std::string_view target_triple);

}  // namespace tovu::update
