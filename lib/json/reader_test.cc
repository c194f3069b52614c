/*
 * Checks that skipping an array or object one member at a time gives the same result as `skip` on
 * the whole value, including the offset it stops at and the error message. It also checks that
 * error positions still count from the start of the whole text after the front has been dropped,
 * and that rewinding to a mark clears a recorded error and restores the depth. `skip_whole` and
 * `skip_by_members` each reduce a run to one string through `outcome`, so one comparison checks
 * both success and where the cursor stopped.
 */
#include "lib/json/reader.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu::json {
namespace {

// "ok" after a complete skip, or the error message.
std::string outcome(Reader& r, bool ok) {
  // Including the offset makes two skips that both succeed but stop at different bytes compare
  // unequal.
  if (ok) return "ok at " + std::to_string(r.offset());
  return r.error().message();
}

std::string skip_whole(const std::string& text) {
  Reader r(text);
  const bool ok = r.skip();
  return outcome(r, ok);
}

std::string skip_by_members(const std::string& text) {
  Reader r(text);
  const int c = r.peek();
  // A scalar has no members, so both paths call `skip` and agree by construction.
  if (c != '[' && c != '{') return outcome(r, r.skip());
  if (!r.enter()) return outcome(r, false);
  bool first = true;
  for (;;) {
    // Item means one member was skipped and more may follow; End means the closing bracket was
    // consumed and its level released.
    const Reader::Next n = r.skip_member(static_cast<char>(c), first);
    if (n == Reader::Next::Fail) return outcome(r, false);
    if (n == Reader::Next::End) return outcome(r, true);
  }
}

TEST(ReaderSkipMember, SkipsExactlyAsSkipDoes) {
  // The last two cases sit at the depth limit: 127 levels is exactly kMaxDepth, and 128 must fail
  // the same way on both paths.
  const std::string cases[] = {
      "[]",
      "{}",
      " [ ] ",
      "[1, \"a\", null, true, [2, {}], {\"k\": [3]}]",
      "{\"a\": 1, \"b\": {\"c\": [1.5e3, -0]}, \"\\u00e9\": \"\\\"\"}",
      "[",
      "{",
      "[1",
      "[1,",
      "[1,]",
      "[,1]",
      "[1 2]",
      "[1}",
      "{\"a\"}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{,\"a\":1}",
      "{1:2}",
      "{\"a\":1 \"b\":2}",
      "{\"a\":1]",
      "[\"\\q\"]",
      "{\"\\uDC00\":1}",
      "[01]",
      "[1.]",
      "[tru]",
      "[nul",
      "[[[[]]]",
      "[1]]",
      std::string(127, '[') + std::string(127, ']'),
      std::string(128, '[') + std::string(128, ']'),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(skip_by_members(text), skip_whole(text)) << text;
  }
}

TEST(ReaderDropFront, ErrorPositionsCountFromTheStartOfTheWholeText) {
  // An error on the third line, with the text before the cursor dropped at several points.
  const std::string text = "[1,\n 2,\n  3, x]";
  Reader whole(text);
  ASSERT_FALSE(whole.skip());
  const std::string expected = whole.error().message();
  // The `x` is the sixth byte of the third line, so it is reported at column 6.
  ASSERT_EQ(expected, "expected value at line 3 column 6");
  // After `enter` the offset is already 1, so stops 0 and 1 both drop just the opening bracket.
  for (std::size_t stop : {0, 1, 3, 4, 8, 11}) {
    Reader r(text);
    ASSERT_TRUE(r.enter());
    bool first = true;
    // Skip members until the cursor passes `stop`, then forget what lies before it.
    while (r.offset() < stop) {
      ASSERT_EQ(r.skip_member('[', first), Reader::Next::Item);
    }
    const std::size_t n = r.offset();
    const std::string rest = text.substr(n);
    // `drop_front` runs before `replace_text` so the dropped bytes are still held when their line
    // breaks are counted.
    r.drop_front(n);
    r.replace_text(rest);
    EXPECT_EQ(r.offset(), 0u);
    // Ends at the `x`, which fails; the error must match the one from the whole text.
    while (r.skip_member('[', first) == Reader::Next::Item) {
    }
    EXPECT_EQ(r.error().message(), expected) << "dropped " << n;
  }
}

TEST(ReaderRewind, ForgetsTheErrorAndRestoresDepth) {
  Reader r("[[1, x]]");
  ASSERT_TRUE(r.enter());
  // The mark is taken inside the outer array, at offset 1 with one level open.
  const Reader::Mark m = r.mark();
  EXPECT_FALSE(r.skip());
  EXPECT_TRUE(r.failed());
  // Undoes both the failed `skip` and the level it entered for the inner array.
  r.rewind(m);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.offset(), 1u);
  // The bytes before the mark are unchanged, so the mark stays valid in the new text.
  r.replace_text("[[1, 2]]");
  EXPECT_TRUE(r.skip());
  EXPECT_FALSE(r.at_end());
  // Releases the level from `enter` before consuming the ']', in the same order that value.cc
  // uses.
  r.leave();
  EXPECT_TRUE(r.end_array());
  EXPECT_TRUE(r.at_end());
  EXPECT_TRUE(r.finish());
}

}  // namespace
}  // namespace tovu::json
