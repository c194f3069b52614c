/*
 * Splits SQL text into a flat vector of Token records, each holding an offset and length into the
 * text, a type, the opening quote character, whether whitespace or a comment preceded it and, for
 * words, a keyword id, with dialect differences steered by flags in DialectTraits. tokenize builds
 * a Lexer over the caller's vector and runs it once; run alternates skip_space_and_comments with
 * scan, whose branches advance the shared cursor i_ past strings, numbers, names, parameters and
 * operators. quote_ and the word hash are side state that a scan sets and push reads and resets,
 * so each push has to follow the scan it describes. The output always ends with an End token, and
 * the first lexical error pushes an Error token and stops tokenizing.
 */
#include "lib/sql/tokenizer.h"

#include <cctype>
#include <cstring>

namespace tovu::sql {
namespace {

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Any byte at or above 0x80 counts as a name character, so each byte of a UTF-8 multibyte sequence
// starts or continues a name without being decoded.
inline bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
// '$' may continue a name but not start one, so a$b is one word while $b goes to the parameter and
// dollar-quote branches of scan.
inline bool is_name_char(unsigned char c) { return is_name_start(c) || is_digit(c) || c == '$'; }
inline bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Single-use scanner: one cursor i_ walks the text once, and each scanning helper advances it past
// what it consumed before run records the token from the start offset it saved.
class Lexer {
 public:
  // Only pointers and references are kept, so the text, the traits and the output vector must stay
  // alive for the whole run.
  Lexer(std::string_view sql, const DialectTraits& t, std::vector<Token>& out)
      : s_(sql.data()), n_(sql.size()), t_(t), out_(out) {}

  void run() {
    out_.clear();
    // A capacity guess of one token per four bytes plus 16, e.g. 400 bytes reserve 116 slots; the
    // vector still grows if the text is denser.
    out_.reserve(n_ / 4 + 16);
    // Stays true across any mix of whitespace and comments and is cleared after each token, so
    // space_before tells whether anything separated a token from the one before it.
    bool space = false;
    while (true) {
      if (!skip_space_and_comments(space)) return;  // error token already pushed
      if (i_ >= n_) break;
      std::size_t start = i_;
      Tok type = scan();
      if (type == Tok::Error) {
        // Scanners that fail without advancing, such as ${ with no closing brace, leave i_ at
        // start; the length then falls back to 1 so the Error token still covers the offending
        // character.
        push(Tok::Error, start, i_ > start ? i_ - start : 1, space);
        break;
      }
      if (type != Tok::End) push(type, start, i_ - start, space);
      space = false;
    }
    // The closing End sits at offset n_ with length 0; the early return above pushes the same End
    // itself, so the vector ends with End on every path.
    push(Tok::End, n_, 0, true);
  }

 private:
  // quote_ and the word hash are set as side effects of scan and cleared here, so they describe
  // only the token being pushed and a later token never inherits a quote character or a stale
  // hash.
  void push(Tok type, std::size_t start, std::size_t len, bool space) {
    Token tok;
    tok.offset = static_cast<uint32_t>(start);
    tok.length = static_cast<uint32_t>(len);
    tok.type = type;
    tok.quote = quote_;
    tok.space_before = space;
    if (type == Tok::Word) {
      std::string_view w(s_ + start, len);
      // Words found by the name branch of scan reuse the hash built while scanning; words made
      // elsewhere (#temp names, digit-leading names, \N) have no hash and are looked up by their
      // text.
      tok.keyword = word_hashed_ ? lookup_keyword_hashed(w, word_hash_) : lookup_keyword(w);
    }
    out_.push_back(tok);
    quote_ = 0;
    word_hashed_ = false;
  }

  // Lookahead past the end reads '\0', which none of the callers' comparisons accept, so they can
  // peek one or two characters ahead without bounds checks.
  char at(std::size_t k) const { return k < n_ ? s_[k] : '\0'; }

  // Returns false after pushing an Error token for an unterminated block comment.
  bool skip_space_and_comments(bool& space) {
    // Each pass consumes one whitespace character or one whole comment or hint and marks space;
    // the loop ends at the first character that starts a token or at the end of the text.
    while (i_ < n_) {
      unsigned char c = s_[i_];
      if (is_space(c)) {
        ++i_;
        space = true;
      } else if (c == '-' && at(i_ + 1) == '-') {
        // The newline is left in place and consumed as whitespace on the next pass; a line comment
        // that runs to the end of the text is not an error.
        skip_line();
        space = true;
      } else if (c == '@' && at(i_ + 1) == '{' && t_.dialect == Dialect::BigQuery) {
        // Optimizer hints @{key = value} change no meaning: skipped like comments.
        std::size_t k = i_ + 2;
        while (k < n_ && s_[k] != '}') ++k;
        if (k >= n_) {
          // An unterminated hint yields an Error token covering the two characters @{ followed by
          // End, and returning false tells run to stop without adding its own End.
          push(Tok::Error, i_, 2, space);
          push(Tok::End, n_, 0, true);
          return false;
        }
        i_ = k + 1;
        space = true;
      } else if (c == '#' && t_.hash_comments) {
        skip_line();
        space = true;
      } else if (c == '/' && at(i_ + 1) == '/' && t_.slash_comments) {
        skip_line();
        space = true;
      } else if (c == '/' && at(i_ + 1) == '*') {
        std::size_t start = i_;
        i_ += 2;
        int depth = 1;
        while (i_ < n_ && depth > 0) {
          if (s_[i_] == '*' && at(i_ + 1) == '/') {
            --depth;
            i_ += 2;
          } else if (t_.nested_block_comments && s_[i_] == '/' && at(i_ + 1) == '*') {
            ++depth;
            i_ += 2;
          } else {
            ++i_;
          }
        }
        if (depth > 0) {
          push(Tok::Error, start, 2, space);
          push(Tok::End, n_, 0, true);
          return false;
        }
        space = true;
      } else {
        break;
      }
    }
    return true;
  }

  void skip_line() {
    while (i_ < n_ && s_[i_] != '\n') ++i_;
  }

  // Scans a quoted run that starts at i_ (the opening quote). Doubling the quote escapes it;
  // with `backslash`, a backslash escapes the next character.
  bool scan_quoted(char q, bool backslash) {
    ++i_;
    while (i_ < n_) {
      char c = s_[i_];
      if (backslash && c == '\\') {
        // The escaped character is skipped whatever it is, the quote included; a trailing
        // backslash can carry i_ one past n_, which the clamp after the loop undoes.
        i_ += 2;
        continue;
      }
      if (c == q) {
        // A doubled quote is a literal quote and keeps the run open, so 'it''s' is a single token.
        if (at(i_ + 1) == q) {
          i_ += 2;
          continue;
        }
        ++i_;
        return true;
      }
      ++i_;
    }
    // Unterminated: i_ is clamped to n_ (it may be n_ + 1 after a trailing backslash), so the
    // Error token runs to the end of the text.
    i_ = n_;
    return false;
  }

  // i_ is at the first of three quotes. A backslash always escapes here, whatever the dialect's
  // backslash flag, and only three quotes in a row close the string: in '''a''b''' the inner pair
  // does not.
  bool scan_triple(char q) {
    i_ += 3;
    while (i_ < n_) {
      if (s_[i_] == '\\') {
        i_ += 2;
        continue;
      }
      if (s_[i_] == q && at(i_ + 1) == q && at(i_ + 2) == q) {
        i_ += 3;
        return true;
      }
      ++i_;
    }
    i_ = n_;
    return false;
  }

  // U&'...' UESCAPE '!': the clause that names another escape character belongs to the token.
  void scan_uescape() {
    // Called with i_ just after a closing quote. Whitespace must precede and follow UESCAPE, and
    // the escape must be one character in single quotes; on any mismatch i_ is left unchanged and
    // the clause is scanned as ordinary tokens.
    std::size_t k = i_;
    while (k < n_ && is_space(static_cast<unsigned char>(s_[k]))) ++k;
    if (k == i_ || k + 7 > n_) return;
    static constexpr char kWord[] = "UESCAPE";
    for (std::size_t j = 0; j < 7; ++j) {
      // Clearing bit 0x20 folds ASCII lowercase to uppercase, so uescape and UEscape match too.
      if ((s_[k + j] & ~0x20) != kWord[j]) return;
    }
    k += 7;
    std::size_t word_end = k;
    while (k < n_ && is_space(static_cast<unsigned char>(s_[k]))) ++k;
    if (k == word_end || at(k) != '\'' || at(k + 2) != '\'' || k + 3 > n_) return;
    // The token now ends after the quote closing the escape character, so U&'x' UESCAPE '!' is one
    // String token.
    i_ = k + 3;
  }

  Tok scan_string(char q, bool backslash) {
    // quote_ is set before scanning so the token records its quote even when it ends as an Error.
    quote_ = q;
    // Three equal quotes open a triple-quoted string where the dialect has them, as in """x""";
    // the backslash argument applies only to the single-quote form.
    if (t_.triple_quoted_strings && at(i_ + 1) == q && at(i_ + 2) == q) {
      return scan_triple(q) ? Tok::String : Tok::Error;
    }
    return scan_quoted(q, backslash) ? Tok::String : Tok::Error;
  }

  // $$...$$ or $tag$...$tag$; i_ at the first '$'. Returns End when this is no dollar quote.
  Tok scan_dollar() {
    std::size_t start = i_;
    std::size_t k = i_ + 1;
    while (k < n_ && is_name_char(static_cast<unsigned char>(s_[k])) && s_[k] != '$') ++k;
    if (k >= n_ || s_[k] != '$') return Tok::End;
    if (k > i_ + 1 && is_digit(static_cast<unsigned char>(s_[i_ + 1]))) return Tok::End;
    // The tag includes both dollar signs, so $fn$ has length 4 and $$ length 2, and the string
    // closes at the next occurrence of exactly that text.
    std::string_view tag(s_ + start, k - start + 1);
    const char* found = nullptr;
    std::size_t from = k + 1;
    while (from + tag.size() <= n_) {
      // memchr jumps to each later '$' and memcmp checks whether the whole tag starts there; on a
      // mismatch the search resumes one past that '$', so in $a$ x $b$ y $a$ the $b$ is passed
      // over.
      const void* p = std::memchr(s_ + from, '$', n_ - from);
      if (!p) break;
      std::size_t at_pos = static_cast<const char*>(p) - s_;
      if (at_pos + tag.size() <= n_ && std::memcmp(s_ + at_pos, tag.data(), tag.size()) == 0) {
        found = s_ + at_pos;
        break;
      }
      from = at_pos + 1;
    }
    if (!found) {
      // With no closing tag the rest of the text is consumed, so the Error token runs from the
      // opening '$' to the end.
      i_ = n_;
      return Tok::Error;
    }
    i_ = static_cast<std::size_t>(found - s_) + tag.size();
    quote_ = '$';
    return Tok::String;
  }

  // The length of an exponent (e3, E-12, e+5) starting at k, 0 when there is none.
  std::size_t exponent_at(std::size_t k) const {
    // Examples: e3 gives 2, E-12 gives 4, and e or e+ with no digit gives 0, leaving the letter
    // for the next token; an underscore counts only when a digit follows, as in e1_0.
    if (at(k) != 'e' && at(k) != 'E') return 0;
    std::size_t j = k + 1;
    if (at(j) == '+' || at(j) == '-') ++j;
    if (!is_digit(static_cast<unsigned char>(at(j)))) return 0;
    while (j < n_ && (is_digit(static_cast<unsigned char>(s_[j])) ||
                      (s_[j] == '_' && is_digit(static_cast<unsigned char>(at(j + 1)))))) {
      ++j;
    }
    return j - k;
  }

  // Spark's typed suffix at i_ (10L, 1.5D, 1e3D, 2BD), consumed when it ends the token.
  // Integer suffixes (L, S, Y) do not follow a fraction or an exponent.
  void scan_number_suffix(bool integer) {
    std::size_t k = i_;
    while (k < n_ && std::isalpha(static_cast<unsigned char>(s_[k]))) ++k;
    // Letters are taken greedily; if a digit, '_', '$' or high byte follows them, they do not end
    // the token and nothing is consumed.
    if (k < n_ && is_name_char(static_cast<unsigned char>(s_[k]))) return;
    std::string_view suf(s_ + i_, k - i_);
    static constexpr std::string_view kSuffixes[] = {"L", "l", "S", "s",  "Y",  "y",  "D",
                                                     "d", "F", "f", "BD", "bd", "Bd", "bD"};
    for (std::size_t x = 0; x < std::size(kSuffixes); ++x) {
      // Entries from index 6 on (D, F, BD in any case) may follow any number, while the first six
      // (L, S, Y) need integer; so 1.5L, scanned with integer false, leaves the L unconsumed.
      if (suf == kSuffixes[x] && (integer || x >= 6)) {
        i_ = k;
        return;
      }
    }
  }

  Tok scan_number() {
    std::size_t start = i_;
    // A hex literal needs at least one hex digit after 0x; underscores may then appear anywhere,
    // trailing ones included. A bare 0x stops at 0 and leaves x to the paths below.
    if (s_[i_] == '0' && (at(i_ + 1) == 'x' || at(i_ + 1) == 'X') &&
        std::isxdigit(static_cast<unsigned char>(at(i_ + 2)))) {
      i_ += 2;
      while (i_ < n_ && (std::isxdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
      return Tok::Number;
    }
    // dot lets the loop take one fraction point; a '.' followed by another '.' is never taken, so
    // 1..5 ends the number at 1.
    bool dot = false;
    while (i_ < n_) {
      unsigned char c = s_[i_];
      // An underscore separates digits only after the first character and before a digit: 1_000 is
      // one number, while 1__0 stops at 1.
      if (is_digit(c) ||
          (c == '_' && i_ > start && is_digit(static_cast<unsigned char>(at(i_ + 1))))) {
        ++i_;
      } else if (c == '.' && !dot && at(i_ + 1) != '.' &&
                 !(t_.digit_leading_names &&
                   is_name_start(static_cast<unsigned char>(at(i_ + 1))) &&
                   exponent_at(i_ + 1) == 0)) {
        // Where names may start with a digit, 1.x is a field of the name 1; but 1.e-3 is a number.
        dot = true;
        ++i_;
      } else {
        break;
      }
    }
    // An exponent ends the number; only the non-integer suffixes (D, F, BD) may follow it, as in
    // 1e3D.
    if (std::size_t exp = exponent_at(i_)) {
      i_ += exp;
      if (t_.typed_number_suffixes && i_ < n_ &&
          is_name_start(static_cast<unsigned char>(s_[i_]))) {
        scan_number_suffix(false);
      }
      return Tok::Number;
    }
    if (i_ < n_ && is_name_start(static_cast<unsigned char>(s_[i_]))) {
      // With digit-leading names and no fraction, trailing name characters join the digits:
      // 2020_data becomes one Word, the loop above having stopped at '_' because 'd' is not a
      // digit, while 10L stays a Number where typed suffixes exist.
      if (!dot && t_.digit_leading_names) {
        // A typed number (10L, 2BD) where the dialect has them, else a name that starts with
        // digits (2020_data, 1st).
        if (t_.typed_number_suffixes) {
          std::size_t before = i_;
          scan_number_suffix(true);
          if (i_ != before) return Tok::Number;
        }
        while (i_ < n_ && is_name_char(static_cast<unsigned char>(s_[i_]))) ++i_;
        return Tok::Word;
      }
      // Elsewhere a matching suffix is consumed (integer suffixes only without a fraction); other
      // letters are left to start the next token, so 10abc scans as the number 10 and then the
      // word abc.
      if (t_.typed_number_suffixes) scan_number_suffix(!dot);
    }
    return Tok::Number;
  }

  Tok scan() {
    unsigned char c = s_[i_];
    // Order matters: '#' followed by a name start becomes a Word that includes the '#', before the
    // name, digit, operator-run and single-character branches get a chance.
    if (c == '#' && t_.hash_temp_names && is_name_start(static_cast<unsigned char>(at(i_ + 1)))) {
      ++i_;
      while (i_ < n_ && is_name_char(static_cast<unsigned char>(s_[i_]))) ++i_;
      return Tok::Word;
    }
    if (is_name_start(c)) {
      std::size_t start = i_;
      // The keyword hash is built in the same pass that finds the end of the word, so push need
      // not hash the word again.
      uint32_t h = kKeywordHashSeed;
      while (i_ < n_ && is_name_char(static_cast<unsigned char>(s_[i_]))) {
        h = keyword_hash_step(h, static_cast<unsigned char>(s_[i_]));
        ++i_;
      }
      word_hash_ = h;
      word_hashed_ = true;
      std::size_t len = i_ - start;
      char next = at(i_);
      // A word of at most two letters directly followed by a quote may be a string prefix (E, N,
      // X, B, R, RB, BR, case folded by |0x20); a word that is not accepted stays a Word and the
      // quote starts the next token.
      if (len <= 2 && (next == '\'' || (next == '"' && t_.double_quote_is_string))) {
        char p0 = static_cast<char>(s_[start] | 0x20);
        char p1 = len == 2 ? static_cast<char>(s_[start + 1] | 0x20) : 0;
        bool raw = false, ok = false;
        if (len == 1) {
          // E, N, X and B take a double-quoted body only where the dialect has raw strings; E'...'
          // always honours backslash escapes.
          if (p0 == 'e' || p0 == 'n' || p0 == 'x' || p0 == 'b') ok = next == '\'' || t_.raw_strings;
          if (p0 == 'r' && t_.raw_strings) ok = raw = true;
          if (p0 == 'e' && next == '\'') return scan_string('\'', true);
        } else if (t_.raw_strings && ((p0 == 'r' && p1 == 'b') || (p0 == 'b' && p1 == 'r'))) {
          ok = raw = true;
        }
        if (ok) {
          (void)raw;
          // The other accepted prefixes scan with the dialect's backslash setting; the token
          // starts at the prefix, so its text includes it.
          return scan_string(next, t_.backslash_escapes);
        }
      }
      if (len == 1 && (s_[start] == 'U' || s_[start] == 'u') && next == '&' && at(i_ + 1) == '\'') {
        // Skips the '&' so the string scan starts at the quote; backslashes do not escape here,
        // and a following UESCAPE clause is folded into the same token.
        ++i_;
        Tok string = scan_string('\'', false);
        if (string == Tok::String) scan_uescape();
        return string;
      }
      // The name form U&"..." applies only where double quotes delimit names.
      if (len == 1 && (s_[start] == 'U' || s_[start] == 'u') && next == '&' && at(i_ + 1) == '"' &&
          !t_.double_quote_is_string) {
        // U&"d\0061ta": one name with Unicode escapes.
        ++i_;
        quote_ = '"';
        if (!scan_quoted('"', false)) return Tok::Error;
        scan_uescape();
        return Tok::QuotedName;
      }
      return Tok::Word;
    }
    if (is_digit(c)) return scan_number();
    if (c == '#' && t_.dialect == Dialect::DuckDb &&
        is_digit(static_cast<unsigned char>(at(i_ + 1)))) {
      // DuckDB #1: the first column of the select list.
      ++i_;
      while (i_ < n_ && is_digit(static_cast<unsigned char>(s_[i_]))) ++i_;
      return Tok::Param;
    }
    // With operator runs, two or more operator characters not in kKnown become one generic
    // Operator, e.g. <->; known runs and single characters fall through so the switch gives them
    // their specific token types.
    if (t_.operator_runs) {
      std::size_t run = operator_run();
      if (run >= 2) {
        std::string_view op(s_ + i_, run);
        static constexpr std::string_view kKnown[] = {"<=", ">=",  "<>", "!=", "->", "->>",
                                                      "#>", "#>>", "@>", "<@", "||", "<<",
                                                      ">>", "=>",  "==", "//"};
        bool known = false;
        for (auto k : kKnown) known = known || k == op;
        if (!known) {
          i_ += run;
          return Tok::Operator;
        }
      }
    }
    switch (c) {
      // Single quotes always delimit strings; double quotes delimit strings or names by dialect;
      // backticks always delimit names and never use backslash escapes.
      case '\'': return scan_string('\'', t_.backslash_escapes);
      case '"':
        if (t_.double_quote_is_string) return scan_string('"', t_.backslash_escapes);
        quote_ = '"';
        return scan_quoted('"', false) ? Tok::QuotedName : Tok::Error;
      case '`': quote_ = '`'; return scan_quoted('`', false) ? Tok::QuotedName : Tok::Error;
      case '(': ++i_; return Tok::LParen;
      case ')': ++i_; return Tok::RParen;
      case ',': ++i_; return Tok::Comma;
      case ';': ++i_; return Tok::Semicolon;
      case '[': ++i_; return Tok::LBracket;
      case ']': ++i_; return Tok::RBracket;
      case '{': ++i_; return Tok::LBrace;
      case '}': ++i_; return Tok::RBrace;
      case '*': ++i_; return Tok::Star;
      case '+': ++i_; return Tok::Plus;
      case '%': ++i_; return Tok::Percent;
      case '.':
        // A '.' before a digit starts a number such as .5, unless it touches a preceding name, ')'
        // or ']', so t.1 and a[0].1 keep the Dot.
        if (is_digit(static_cast<unsigned char>(at(i_ + 1))) && !after_name()) return scan_number();
        ++i_;
        return Tok::Dot;
      case '-':
        if (at(i_ + 1) == '>') {
          if (at(i_ + 2) == '>') {
            i_ += 3;
            return Tok::LongArrow;
          }
          i_ += 2;
          return Tok::Arrow;
        }
        ++i_;
        return Tok::Minus;
      case '/':
        // Where the dialect has // comments, skip_space_and_comments has already consumed them, so
        // this branch sees // only in dialects without them.
        if (at(i_ + 1) == '/' && t_.double_slash_divide) {
          i_ += 2;
          return Tok::DoubleSlash;
        }
        ++i_;
        return Tok::Slash;
      case '#':
        // #> and #>> get their own token types; a lone '#' falls back to a generic Operator.
        if (at(i_ + 1) == '>') {
          if (at(i_ + 2) == '>') {
            i_ += 3;
            return Tok::HashLongArrow;
          }
          i_ += 2;
          return Tok::HashArrow;
        }
        ++i_;
        return Tok::Operator;
      case '<':
        if (at(i_ + 1) == '=') {
          if (at(i_ + 2) == '>') {
            i_ += 3;
            return Tok::Spaceship;
          }
          i_ += 2;
          return Tok::LtEq;
        }
        if (at(i_ + 1) == '>') {
          i_ += 2;
          return Tok::NotEq;
        }
        if (at(i_ + 1) == '<') {
          i_ += 2;
          return Tok::ShiftLeft;
        }
        if (at(i_ + 1) == '@') {
          i_ += 2;
          return Tok::ArrowAt;
        }
        ++i_;
        return Tok::Lt;
      case '>':
        if (at(i_ + 1) == '=') {
          i_ += 2;
          return Tok::GtEq;
        }
        if (at(i_ + 1) == '>') {
          i_ += 2;
          return Tok::ShiftRight;
        }
        ++i_;
        return Tok::Gt;
      case '=':
        if (at(i_ + 1) == '=') {
          i_ += 2;
          return Tok::DoubleEq;
        }
        if (at(i_ + 1) == '>') {
          i_ += 2;
          return Tok::FatArrow;
        }
        ++i_;
        return Tok::Eq;
      case '!':
        if (at(i_ + 1) == '=') {
          i_ += 2;
          return Tok::BangNotEq;
        }
        if (at(i_ + 1) == '~') {
          // !~, !~~, !~* and !~~* each become one generic Operator token.
          i_ += 2;
          if (at(i_) == '~') ++i_;
          if (at(i_) == '*') ++i_;
          return Tok::Operator;
        }
        ++i_;
        return Tok::Bang;
      case '|':
        // ||/ and |/ are single generic Operator tokens; || alone is Concat.
        if (at(i_ + 1) == '|') {
          if (at(i_ + 2) == '/') {
            i_ += 3;
            return Tok::Operator;
          }
          i_ += 2;
          return Tok::Concat;
        }
        if (at(i_ + 1) == '/') {
          i_ += 2;
          return Tok::Operator;
        }
        ++i_;
        return Tok::Pipe;
      case '&':
        if (at(i_ + 1) == '&') {
          i_ += 2;
          return Tok::Operator;
        }
        ++i_;
        return Tok::Amp;
      case '^': ++i_; return Tok::Caret;
      case '~':
        if (at(i_ + 1) == '~') {
          i_ += 2;
          if (at(i_) == '*') ++i_;
          return Tok::Operator;
        }
        if (at(i_ + 1) == '*') {
          i_ += 2;
          return Tok::Operator;
        }
        ++i_;
        return Tok::Tilde;
      case ':':
        if (at(i_ + 1) == ':') {
          i_ += 2;
          return Tok::DoubleColon;
        }
        if (at(i_ + 1) == '=') {
          i_ += 2;
          return Tok::Assign;
        }
        ++i_;
        return Tok::Colon;
      case '@':
        if (at(i_ + 1) == '>') {
          i_ += 2;
          return Tok::AtArrow;
        }
        // Where at_names is set, @name, @@name, @`x` and @"x" become Param tokens that start at
        // the '@'; an unterminated quoted form is an Error.
        if (t_.at_names) {
          std::size_t k = i_ + 1;
          if (at(k) == '@') ++k;
          if (is_name_char(static_cast<unsigned char>(at(k))) || at(k) == '`' || at(k) == '"') {
            if (at(k) == '`' || at(k) == '"') {
              char q = at(k);
              i_ = k;
              return scan_quoted(q, false) ? Tok::Param : Tok::Error;
            }
            i_ = k;
            // Snowflake stage references carry a path: @stage/dir/file.csv, @~/x, @%t.
            while (i_ < n_ && (is_name_char(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                               (s_[i_] == '/' && t_.slash_comments))) {
              ++i_;
            }
            return Tok::Param;
          }
        }
        // Otherwise @@ and @? are two-character operators and a lone @ is one character.
        if (at(i_ + 1) == '@' || at(i_ + 1) == '?') {
          i_ += 2;
          return Tok::Operator;
        }
        ++i_;
        return Tok::Operator;
      case '?':
        if (at(i_ + 1) == '|' || at(i_ + 1) == '&') {
          i_ += 2;
          return Tok::Operator;
        }
        ++i_;
        return Tok::Question;
      case '$': {
        // '$' readings are tried in order: $1 positional parameter, ${...} placeholder,
        // dollar-quoted string, $name parameter, and last a lone Dollar.
        if (is_digit(static_cast<unsigned char>(at(i_ + 1)))) {
          i_ += 1;
          while (i_ < n_ && is_digit(static_cast<unsigned char>(s_[i_]))) ++i_;
          return Tok::Param;
        }
        if (at(i_ + 1) == '{') {
          std::size_t k = i_ + 2;
          while (k < n_ && s_[k] != '}') ++k;
          // An unclosed ${ returns Error without moving i_, so run gives the Error token length 1.
          if (k >= n_) return Tok::Error;
          i_ = k + 1;
          return Tok::Param;
        }
        if (t_.dollar_quoted_strings) {
          Tok d = scan_dollar();
          if (d != Tok::End) return d;
        }
        if (is_name_start(static_cast<unsigned char>(at(i_ + 1)))) {
          ++i_;
          while (i_ < n_ && is_name_char(static_cast<unsigned char>(s_[i_]))) ++i_;
          return Tok::Param;
        }
        ++i_;
        return Tok::Dollar;
      }
      case '\\':
        // MySQL's \N is NULL.
        if (t_.at_names && t_.backslash_escapes && at(i_ + 1) == 'N') {
          i_ += 2;
          return Tok::Word;
        }
        // Any other backslash outside a string, like the default case below, is a one-character
        // Error that ends tokenizing.
        ++i_;
        return Tok::Error;
      default: ++i_; return Tok::Error;
    }
  }

  static bool is_operator_char(char c) {
    switch (c) {
      case '+':
      case '-':
      case '*':
      case '/':
      case '<':
      case '>':
      case '=':
      case '~':
      case '!':
      case '@':
      case '#':
      case '%':
      case '^':
      case '&':
      case '|':
      case '`':
      case '?': return true;
      default: return false;
    }
  }

  // The length of the operator starting at i_ as PostgreSQL reads it: the longest run of operator
  // characters (stopping before a comment), where a run of two or more may end in + or - only
  // if it also holds one of ~ ! @ # % ^ & | ` ?.
  std::size_t operator_run() const {
    // Example: *- has none of the special characters, so the trailing '-' is trimmed and the
    // length is 1, leaving * to the switch; @- keeps length 2 because '@' is special.
    std::size_t k = i_;
    while (k < n_ && is_operator_char(s_[k])) {
      if (k > i_ && ((s_[k] == '-' && at(k + 1) == '-') || (s_[k] == '/' && at(k + 1) == '*')))
        break;
      if (s_[k] == '-' && at(k + 1) == '-') break;
      if (s_[k] == '/' && at(k + 1) == '*') break;
      ++k;
    }
    std::size_t len = k - i_;
    if (len >= 2) {
      bool special = false;
      for (std::size_t j = i_; j < k; ++j) {
        char c = s_[j];
        special = special || c == '~' || c == '!' || c == '@' || c == '#' || c == '%' || c == '^' ||
                  c == '&' || c == '|' || c == '`' || c == '?';
      }
      if (!special) {
        while (len > 1 && (s_[i_ + len - 1] == '+' || s_[i_ + len - 1] == '-')) --len;
      }
    }
    return len;
  }

  // True only when the previous token ends exactly at i_ and is a name, quoted name, ')' or ']';
  // any whitespace or comment in between makes .5 a number again.
  bool after_name() const {
    if (out_.empty()) return false;
    const Token& p = out_.back();
    if (p.offset + p.length != i_) return false;
    return p.type == Tok::Word || p.type == Tok::QuotedName || p.type == Tok::RParen ||
           p.type == Tok::RBracket;
  }

  // View of the input text, which the Lexer does not own.
  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  const DialectTraits& t_;
  std::vector<Token>& out_;
  // Quote character of the token being scanned, 0 for unquoted tokens; reset by push.
  char quote_ = 0;
  uint32_t word_hash_ = 0;  // hash of the word just scanned, for the keyword lookup
  bool word_hashed_ = false;
};

}  // namespace

// out is cleared before scanning, so one vector can be reused across calls, and on return it
// always ends with an End token.
void tokenize(std::string_view sql, const DialectTraits& traits, std::vector<Token>& out) {
  Lexer(sql, traits, out).run();
}

}  // namespace tovu::sql
