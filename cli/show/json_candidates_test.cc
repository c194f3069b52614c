/*
 * Checks find_json_candidates against naive_end, which scans from one start taken alone. The
 * checks run on hand-picked texts, on 20000 random short texts over the seven bytes that matter to
 * the scan, and on a long text of unclosed brackets where a scan per start would take too long.
 */
#include "cli/show/json_candidates.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tovu::show {
namespace {

// The scan from one start, byte by byte, as the candidates are defined.
std::size_t naive_end(std::string_view text, std::size_t start) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a string, brackets do not count and a backslash makes the next byte inert, so a quote
    // after a backslash does not end the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        escaped = true;
      }
      continue;
    }
    // The start byte itself raises the depth to 1, so the first time the depth returns to zero
    // marks the candidate's end. Kinds are not matched, so "{]" also closes.
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (--depth == 0) return i;
    }
    if (c == '"') in_string = true;
  }
  return std::string_view::npos;
}

void expect_matches_naive(std::string_view text) {
  const auto candidates = find_json_candidates(text);
  std::size_t k = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{' && text[i] != '[') continue;
    ASSERT_LT(k, candidates.size()) << text;
    EXPECT_EQ(candidates[k].start, i) << text;
    EXPECT_EQ(candidates[k].end, naive_end(text, i)) << text << " start " << i;
    ++k;
  }
  // The result must hold no candidates beyond the opening bytes of the text.
  EXPECT_EQ(k, candidates.size()) << text;
}

TEST(JsonCandidates, Examples) {
  // The cases include a closing brace inside a string, an escaped quote, quotes seen as openers or
  // closers depending on the start, an escaped backslash before a quote, and closers with nothing
  // open.
  for (std::string_view text : {
           "",
           "no json here",
           R"(log {"show": [{"a": "}"}]} tail)",
           R"({"a": "x\"}"})",
           R"({ {} )",
           R"("{"{"{"}")",
           R"(\"{"}"})",
           R"({"a":"\\"})",
           R"([1, {"b": [2]}] ])",
           R"(} ] {[}] {)",
       }) {
    expect_matches_naive(text);
  }
}

TEST(JsonCandidates, AgreesWithTheScanPerStartOnRandomText) {
  // A fixed seed makes any failure repeat, with texts of 0 to 23 bytes.
  std::mt19937 rng(12345);
  const std::string alphabet = "{}[]\"\\a";
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 24, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    expect_matches_naive(text);
    // Stops at the first failing text instead of reporting thousands.
    if (HasFailure()) return;
  }
}

TEST(JsonCandidates, UnclosedBracketsAreScannedOnce) {
  // Quadratic scanning would take minutes here; the single pass takes milliseconds.
  std::string text;
  // Each repeat holds two opening bytes plus a quote, a backslash and a quote, so starts see the
  // text in different string states. The text has no closing byte at all, so every end is npos.
  for (int i = 0; i < 200000; ++i) text += "{\"[\\\"";
  const auto candidates = find_json_candidates(text);
  ASSERT_EQ(candidates.size(), 400000u);
  for (const auto& candidate : candidates) EXPECT_EQ(candidate.end, std::string_view::npos);
}

}  // namespace
}  // namespace tovu::show
