/*
 * Checks split against a table of inputs and the words each must give, and checks that every
 * unclosed quote gives the one error message. Also checks that join followed by split returns the
 * original words, along with a few exact outputs of quote and join.
 */
#include "lib/shell/shell_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu::shell {
namespace {

using Words = std::vector<std::string>;

TEST(Split, Table) {
  struct Case {
    std::string input;
    Words expected;
  };
  // Each case pins one rule: blanks, both quote kinds, escapes, comments, line continuation, a
  // trailing backslash kept literally, and no expansion of $, ~ or *.
  const std::vector<Case> cases = {
      {"", {}},
      {"   \t\n ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"--target-path other --vars '{a: 1}'", {"--target-path", "other", "--vars", "{a: 1}"}},
      {"'single \"quoted\"'", {"single \"quoted\""}},
      {R"("double \"q\" \\ \$x \a")", {R"(double "q" \ $x \a)"}},
      {R"(back\ slash)", {"back slash"}},
      {"''", {""}},
      {"a'b'\"c\"d", {"abcd"}},
      {"a # comment\nb", {"a", "b"}},
      {"a#not-comment", {"a#not-comment"}},
      {"line\\\ncontinued", {"linecontinued"}},
      {"$HOME ~/x *.sql", {"$HOME", "~/x", "*.sql"}},
      {"trailing\\", {"trailing\\"}},
      {"\"multi\nline\"", {"multi\nline"}},
  };
  for (const Case& c : cases) {
    auto words = split(c.input);
    ASSERT_TRUE(words.has_value()) << c.input;
    EXPECT_EQ(*words, c.expected) << c.input;
  }
}

TEST(Split, MissingClosingQuote) {
  // In the third input \" is an escaped quote, so the text ends inside double quotes; the fourth
  // shows that earlier complete words are not returned.
  for (const char* input : {"'open", "\"open", "a \"b\\\"", "ok 'x' \"y"}) {
    auto words = split(input);
    ASSERT_FALSE(words.has_value()) << input;
    EXPECT_EQ(words.error().message, "missing closing quote");
  }
}

TEST(QuoteJoin, RoundTrip) {
  // The empty list joins to empty text, which splits back to no words; the UTF-8 word has no byte
  // that needs quoting.
  const std::vector<Words> cases = {
      {},
      {"dbt"},
      {"plain", "--flag=value", "-"},
      {"", "with space", "it's", "\"dq\"", "back\\slash", "$HOME", "#hash", "new\nline"},
      {"tab\there", "~", "*", "semi;colon", "caf\xc3\xa9", "'", "''"},
  };
  for (const Words& words : cases) {
    std::string joined = join(words);
    auto back = split(joined);
    ASSERT_TRUE(back.has_value()) << joined;
    EXPECT_EQ(*back, words) << joined;
  }
  // Words made only of plain characters and slashes come back unquoted.
  EXPECT_EQ(quote("dbt"), "dbt");
  EXPECT_EQ(quote("/usr/local/bin/dbt"), "/usr/local/bin/dbt");
  EXPECT_EQ(quote(""), "''");
  EXPECT_EQ(quote("a b"), "'a b'");
  EXPECT_EQ(quote("it's"), "'it'\\''s'");
  EXPECT_EQ(join({"uv", "run", "dbt"}), "uv run dbt");
}

}  // namespace
}  // namespace tovu::shell
