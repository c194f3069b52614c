// POSIX-shell word splitting and quoting, without expansion of any kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tovu::shell {

// The error text is exactly "missing closing quote".
struct SplitError {
  std::string message;
};

// Splits like a POSIX shell would (blanks separate words; single quotes, double quotes with
// their backslash rules, backslash escapes, comments after an unquoted '#' at a word start),
// performing no expansion.
tl::expected<std::vector<std::string>, SplitError> split(std::string_view text);

// Quotes one word so that `split` gives it back unchanged; words needing no quotes are kept.
std::string quote(std::string_view word);

// Quotes each word and joins them with single spaces; `split(join(w)) == w`.
std::string join(const std::vector<std::string>& words);

}  // namespace tovu::shell
