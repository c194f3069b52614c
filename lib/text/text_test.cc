#include "lib/text/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tovu::text {
namespace {

TEST(EscapeControls, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"order_id", "order_id"},
      // Backslashes, quotes and printable non-ASCII text are left alone.
      {R"(regexp_replace(x, '\d', "y"))", R"(regexp_replace(x, '\d', "y"))"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xc2\xa0", "caf\xc3\xa9 \xe6\x97\xa5 \xc2\xa0"},
      {"x\x1b[31mred\x1b[0m", R"(x\u001b[31mred\u001b[0m)"},
      {"a\nforged line\r", R"(a\nforged line\r)"},
      {"\b\t\f", R"(\b\t\f)"},
      {std::string("nul\0x", 5), R"(nul\u0000x)"},
      {"\x07\x1f\x7f", R"(\u0007\u001f\u007f)"},
      // C1 controls: U+0085 and U+009B (a one-character CSI).
      {"\xc2\x85\xc2\x9b"
       "2J",
       R"(\u0085\u009b2J)"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"(a\u2028b\u2029)"},
      // U+2027 and a cut-off sequence at the end are not controls.
      {"\xe2\x80\xa7\xe2\x80", "\xe2\x80\xa7\xe2\x80"},
      // Text that reorders itself: a right-to-left override and an isolate with its pop.
      {"amount\xe2\x80\xae"
       "di_resu",
       R"(amount\u202edi_resu)"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", R"(\u2066x\u2069)"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa7\xe2\x81\xa8",
       R"(\u202a\u202b\u202c\u202d\u2067\u2068)"},
      // Invisible ones: marks, a zero-width space, a soft hyphen, a byte-order mark, a tag.
      {"a\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c"
       "b",
       R"(a\u200e\u200f\u061cb)"},
      {"id\xe2\x80\x8b\xc2\xad\xef\xbb\xbf", R"(id\u200b\u00ad\ufeff)"},
      {"x\xf3\xa0\x80\x81", R"(x\udb40\udc01)"},
      // The joiners stay: emoji sequences and several scripts need them.
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb \xe2\x80\x8c",
       "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb \xe2\x80\x8c"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.input), c.expected) << c.input;
}

TEST(Quoted, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"tab\there", R"("tab\there")"},
      {"cr\rlf\n", R"("cr\rlf\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"esc\x1b[0m", R"("esc\u{1b}[0m")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"it's", R"("it's")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\""},
      {"emoji \xf0\x9f\x98\x80", "\"emoji \xf0\x9f\x98\x80\""},
      // U+0085 (C1 control), U+00A0 (no-break space), U+200B (zero-width space, format),
      // U+2028 (line separator): not printable.
      {"\xc2\x85", R"("\u{85}")"},
      {"a\xc2\xa0"
       "b",
       R"("a\u{a0}b")"},
      {"\xe2\x80\x8b", R"("\u{200b}")"},
      {"\xe2\x80\xa8", R"("\u{2028}")"},
      // Invalid bytes come out as the replacement character, which is printable.
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(text::quoted(c.input), c.expected) << c.input;
}

TEST(Quoted, EscapingMarksAlsoEscapesGraphemeExtenders) {
  struct Case {
    std::string input;
    std::string plain;
    std::string escaped;
  };
  // U+0301 combining acute, U+FE0F emoji presentation selector, U+05C1 Hebrew shin dot,
  // U+200C zero-width non-joiner (format and an extender), U+09BE Bengali vowel sign AA (a
  // spacing mark that extends), U+0903 Devanagari visarga (a spacing mark that does not).
  const Case cases[] = {
      {"e\xcc\x81", "\"e\xcc\x81\"", R"("e\u{301}")"},
      {"\xe2\x9d\xa4\xef\xb8\x8f", "\"\xe2\x9d\xa4\xef\xb8\x8f\"", "\"\xe2\x9d\xa4\\u{fe0f}\""},
      {"\xd7\xa9\xd7\x81", "\"\xd7\xa9\xd7\x81\"", "\"\xd7\xa9\\u{5c1}\""},
      {"\xe2\x80\x8c", R"("\u{200c}")", R"("\u{200c}")"},
      {"\xe0\xa6\xbe", "\"\xe0\xa6\xbe\"", R"("\u{9be}")"},
      {"\xe0\xa4\x83", "\"\xe0\xa4\x83\"", "\"\xe0\xa4\x83\""},
      {"caf\xc3\xa9 \"q\"\n", "\"caf\xc3\xa9 \\\"q\\\"\\n\"", "\"caf\xc3\xa9 \\\"q\\\"\\n\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::quoted(c.input), c.plain) << c.input;
    EXPECT_EQ(text::quoted_escaping_marks(c.input), c.escaped) << c.input;
  }
}

TEST(Quoted, List) {
  std::vector<std::string> values = {"model.a.x", "model.b.\"x\""};
  EXPECT_EQ(quoted_list(values), R"(["model.a.x", "model.b.\"x\""])");
  EXPECT_EQ(quoted_list(std::vector<std::string>{}), "[]");
}

TEST(LossyUtf8, MaximalSubpartReplacement) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string r = "\xef\xbf\xbd";
  const std::vector<Case> cases = {
      {"ascii", "ascii"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xff", r},
      {"a\x80"
       "b",
       "a" + r + "b"},
      // A truncated three-byte sequence is one maximal subpart: one replacement.
      {"\xe6\x97", r},
      {"\xe6\x97x", r + "x"},
      // Overlong and surrogate encodings: each byte is its own subpart.
      {"\xc0\xaf", r + r},
      {"\xed\xa0\x80", r + r + r},
      {"\xf4\x90\x80\x80", r + r + r + r},
      {"\xf0\x9f\x98", r},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lossy_utf8(c.input), c.expected) << c.input;
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.input;
  }
}

TEST(Base64, TableAndRoundTrip) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\xfb\xff\0", 3), "+/8A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64(bytes), text);
    EXPECT_EQ(from_base64(text), std::string(bytes)) << text;
  }
  std::string all;
  for (int i = 0; i < 256 * 3 + 1; ++i) all.push_back(static_cast<char>(i * 37));
  EXPECT_EQ(from_base64(base64(all)), all);
  for (std::string_view bad : {"Zg=", "Zg=a", "Z===", "=Zg=", "Zm9v Yg==", "Zg==Zg==", "Zm<v",
                               "Zh==", "Zm9=", "Zm8+Z==="}) {
    EXPECT_EQ(from_base64(bad), std::nullopt) << bad;
  }
}

TEST(TrimUnicodeWhitespace, Table) {
  EXPECT_EQ(trim_unicode_whitespace("  a b \n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\t\r\n\x0b\x0c"), "");
  EXPECT_EQ(trim_unicode_whitespace("\xc2\xa0x\xe3\x80\x80"), "x");      // U+00A0, U+3000
  EXPECT_EQ(trim_unicode_whitespace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // U+200B is not
  EXPECT_EQ(trim_unicode_whitespace("\xe2\x80\xa8x\xc2\x85"), "x");      // U+2028, U+0085
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  EXPECT_EQ(trim_unicode_whitespace("x\xe9 "), "x\xe9");
}

TEST(OsErrorText, FormatsErrno) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::error_code(EACCES, std::system_category())),
            "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovu::text

#include "lib/text/fatal.h"

namespace tovu::text {
namespace {

TEST(FatalDeathTest, UnreachablePrintsFixedText) {
  EXPECT_EXIT(unreachable("no such variant"), ::testing::ExitedWithCode(101),
              "^internal error: entered unreachable code: no such variant\n$");
  EXPECT_EXIT(fatal("graph data should always serialize"), ::testing::ExitedWithCode(101),
              "^graph data should always serialize\n$");
}

}  // namespace
}  // namespace tovu::text
