// Where JSON values may sit inside text that mixes them with log lines: every "{" or "[" with
// the byte where its brackets balance again.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tovu::show {

struct JsonCandidate {
  std::size_t start = 0;  // offset of the opening "{" or "["
  // Offset of the byte that brings the depth back to zero (inclusive end), or npos when the text
  // ends first.
  std::size_t end = std::string_view::npos;
};

// One entry per "{" or "[" byte of `text`, in text order. The scan from a start counts "{" and
// "[" up and "}" and "]" down without telling the kinds apart, and skips JSON strings (quotation
// marks with backslash escapes) as they are seen from that start.
//
// A scan per start is quadratic on text full of unclosed brackets, so all starts are scanned in
// one pass: starts whose scans are in the same string state from some byte on behave alike from
// there, and there are only three such states.
std::vector<JsonCandidate> find_json_candidates(std::string_view text);

}  // namespace tovu::show
