// UTF-8 validation fast enough for files of hundreds of megabytes (ASCII runs are checked
// sixteen bytes at a time).
#pragma once

#include <string_view>

namespace tovu::json {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_utf8(std::string_view bytes);

}  // namespace tovu::json
