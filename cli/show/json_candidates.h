// Where JSON values may sit inside text that mixes them with log lines: every "{" or "[" with
// the byte where its brackets balance again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tovu::show {

struct JsonCandidate {
  std::size_t start = 0;  // offset of the opening "{" or "["
  // Offset of the byte that brings the depth back to zero (inclusive end), or npos when the text
  // ends first.
  std::size_t end = std::string_view::npos;
};

// The candidates of a text: one per "{" or "[" byte, in text order. The scan from a start counts
// "{" and "[" up and "}" and "]" down without telling the kinds apart, and skips JSON strings
// (quotation marks with backslash escapes) as they are seen from that start.
//
// A scan per start is quadratic on text full of unclosed brackets, so all starts are scanned in
// one pass: starts whose scans are in the same string state from some byte on behave alike from
// there, and there are only three such states. dbt's output can be tens of megabytes of brackets,
// so only the end of each start is kept, in four bytes for any text below 4 GiB, and the pending
// starts wait in lists threaded through those same slots.
class JsonCandidates {
 public:
  explicit JsonCandidates(std::string_view text);

  std::size_t size() const { return small_.empty() ? large_.size() : small_.size(); }
  // The end of the k-th candidate, as JsonCandidate::end.
  std::size_t end(std::size_t k) const;

 private:
  std::vector<std::uint32_t> small_;
  std::vector<std::size_t> large_;
};

// All candidates with their starts.
std::vector<JsonCandidate> find_json_candidates(std::string_view text);

}  // namespace tovu::show
