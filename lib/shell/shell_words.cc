/*
 * Splits a command line into words by POSIX shell rules, expanding nothing, and quotes words so
 * that splitting gives them back. split walks the text one character at a time through a state
 * machine. It takes one extra step past the end, so each state can push its pending word or report
 * an unclosed quote. quote leaves a word bare when it has none of the characters in needs_quoting
 * and otherwise wraps it in single quotes. join quotes each word and puts single spaces between
 * them.
 */
#include "lib/shell/shell_words.h"

namespace tovu::shell {
namespace {

// Only space, tab and line feed separate words; a carriage return stays inside a word, and
// needs_quoting still lists it, so quote wraps such a word.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Characters that mean something to a POSIX shell (or to `split`) somewhere in a word.
bool needs_quoting(char c) {
  // split itself reacts only to blanks, quotes, backslash and '#'. Quoting the other characters
  // here as well costs nothing for the round trip.
  switch (c) {
    case '|':
    case '&':
    case ';':
    case '<':
    case '>':
    case '(':
    case ')':
    case '$':
    case '`':
    case '\\':
    case '"':
    case '\'':
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '*':
    case '?':
    case '[':
    case ']':
    case '#':
    case '~':
    case '=':
    case '%':
    case '{':
    case '}':
    case '!':
    case '^': return true;
    default: return false;
  }
}

}  // namespace

tl::expected<std::vector<std::string>, SplitError> split(std::string_view text) {
  // Delimiter lies between words. Backslash and UnquotedBackslash differ only in whether a word
  // has begun. Comment skips text up to the next line feed.
  enum class State {
    Delimiter,
    Backslash,
    Unquoted,
    UnquotedBackslash,
    SingleQuoted,
    DoubleQuoted,
    DoubleQuotedBackslash,
    Comment,
  };
  std::vector<std::string> words;
  std::string word;
  State state = State::Delimiter;
  // Each quoted state returns this at the end of the text, and the words split so far are dropped.
  const auto unclosed = [] { return tl::unexpected(SplitError{"missing closing quote"}); };

  // i runs one past the last character, so the end is handled as an input of its own; c is then
  // '\0', and only end tells it apart from a real NUL byte.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const char c = end ? '\0' : text[i];
    switch (state) {
      case State::Delimiter:
        // Ending between words adds nothing, so empty or blank text gives no words.
        if (end) break;
        // A quote at a word start begins a word even if it closes at once: "''" ends in Unquoted,
        // which pushes an empty word.
        if (c == '\'') state = State::SingleQuoted;
        else if (c == '"') state = State::DoubleQuoted;
        else if (c == '\\') state = State::Backslash;
        else if (is_blank(c)) state = State::Delimiter;
        else if (c == '#') state = State::Comment;
        else {
          word.push_back(c);
          state = State::Unquoted;
        }
        break;
      case State::Backslash:
        if (end) {
          // A trailing backslash escapes nothing and is kept literally.
          word.push_back('\\');
          words.push_back(std::move(word));
          word.clear();
        } else if (c == '\n') {
          // A backslash-newline before any word has begun is dropped, and no word starts.
          state = State::Delimiter;  // line continuation
        } else {
          word.push_back(c);
          state = State::Unquoted;
        }
        break;
      case State::Unquoted:
        if (end) {
          // Reaching the end mid-word pushes the last word; this covers words ending in a closing
          // quote, since both quoted states return to Unquoted.
          words.push_back(std::move(word));
          word.clear();
        } else if (c == '\'') state = State::SingleQuoted;
        else if (c == '"') state = State::DoubleQuoted;
        else if (c == '\\') state = State::UnquotedBackslash;
        else if (is_blank(c)) {
          words.push_back(std::move(word));
          word.clear();
          state = State::Delimiter;
        } else {
          // A '#' met inside a word is a plain character; only a '#' at a word start opens a
          // comment.
          word.push_back(c);
        }
        break;
      case State::UnquotedBackslash:
        if (end) {
          word.push_back('\\');
          words.push_back(std::move(word));
          word.clear();
        } else {
          // A backslash-newline inside a word joins the lines: "line\\\ncontinued" becomes
          // "linecontinued".
          if (c != '\n') word.push_back(c);
          state = State::Unquoted;
        }
        break;
      case State::SingleQuoted:
        if (end) return unclosed();
        // A closing quote returns to Unquoted, not Delimiter, so text right after it continues the
        // same word: a'b'"c"d gives abcd.
        if (c == '\'') state = State::Unquoted;
        else word.push_back(c);
        break;
      case State::DoubleQuoted:
        if (end) return unclosed();
        if (c == '"') state = State::Unquoted;
        else if (c == '\\') state = State::DoubleQuotedBackslash;
        else word.push_back(c);
        break;
      case State::DoubleQuotedBackslash:
        if (end) return unclosed();
        // Inside double quotes a backslash escapes only $ ` " \ and a line feed.
        if (c == '$' || c == '`' || c == '"' || c == '\\') {
          word.push_back(c);
        } else if (c != '\n') {
          // Any other escaped character keeps its backslash, so \a stays \a; an escaped line feed
          // drops both characters.
          word.push_back('\\');
          word.push_back(c);
        }
        state = State::DoubleQuoted;
        break;
      case State::Comment:
        // A comment that runs to the end of the text simply ends, without error.
        if (!end && c == '\n') state = State::Delimiter;
        break;
    }
  }
  return words;
}

std::string quote(std::string_view word) {
  // An empty word must become '', or split would see nothing and lose it.
  if (word.empty()) return "''";
  bool special = false;
  for (char c : word) {
    if (needs_quoting(c)) {
      special = true;
      break;
    }
  }
  if (!special) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    // A single quote cannot appear inside single quotes, so each one closes the quoting, adds an
    // escaped quote and reopens: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += quote(words[i]);
  }
  return out;
}

}  // namespace tovu::shell
