/*
 * Reads JSON from a text view with a byte cursor, a nesting budget and one recorded error. Callers
 * drive containers step by step (enter, next_key or next_element, colon, end_object or end_array,
 * then unwind on failure and fix_position) and read scalars with literal, number and string; skip
 * walks a whole value with an explicit stack instead. The first failure is kept as a message plus
 * a byte offset, or without an offset until fix_position; error() turns the offset into line and
 * column, adding what drop_front recorded about text already discarded from the front.
 */
#include "lib/json/reader.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/text/text.h"

namespace tovu::json {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kControlChar =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingChars = "trailing characters";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kExpectedValue = "expected value";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Errors -------------------------------------------------------------------------------------

bool Reader::fail_at(std::string_view message, std::size_t offset) {
  // Only the first failure is recorded; later calls just return false, so an enclosing step's
  // message never replaces the inner cause.
  if (state_ == ErrState::None) {
    state_ = ErrState::Positioned;
    err_text_.assign(message);
    err_offset_ = offset;
  }
  return false;
}

bool Reader::fail_here(std::string_view message) { return fail_at(message, pos_); }

bool Reader::fail_peek(std::string_view message) {
  // The offset is one past the cursor, clamped to the end: a problem at the first byte of a line
  // reports column 1, where fail_here would report column 0.
  return fail_at(message, pos_ + 1 < text_.size() ? pos_ + 1 : text_.size());
}

// The message is kept now and the position later: fix_position attaches the cursor of that moment.
bool Reader::fail_unpositioned(std::string message) {
  if (state_ == ErrState::None) {
    state_ = ErrState::Unpositioned;
    err_text_ = std::move(message);
  }
  return false;
}

void Reader::fix_position() {
  if (state_ == ErrState::Unpositioned) {
    state_ = ErrState::Positioned;
    err_offset_ = pos_;
  }
}

Error Reader::error() const {
  if (state_ != ErrState::Positioned) return Error(err_text_, 0, 0);
  std::size_t end = err_offset_ < text_.size() ? err_offset_ : text_.size();
  std::size_t line = 1 + dropped_lines_;
  std::size_t line_start = dropped_line_start_;
  // Counts newlines before the offset in the held text, starting from the counts for dropped text;
  // line_start is absolute, so it compares with dropped_ + end.
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = dropped_ + i + 1;
    }
  }
  return Error(err_text_, line, dropped_ + end - line_start);
}

// ---- A text held a part at a time ---------------------------------------------------------------

void Reader::rewind(const Mark& m) {
  // Restores a Mark's cursor and depth budget and clears any recorded error, so an attempt can be
  // retried from there.
  pos_ = m.pos;
  remaining_depth_ = m.remaining_depth;
  state_ = ErrState::None;
  err_text_.clear();
  err_offset_ = 0;
}

void Reader::drop_front(std::size_t n) {
  // Discards the first n held bytes while keeping error positions right, by counting their
  // newlines and remembering the absolute start of the last line among them. n must not exceed
  // pos_, since pos_ is reduced by n.
  const char* const front = text_.data();
  std::size_t lines = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Per-byte counters (a match subtracts -1), summed before any can pass 255.
  const __m128i newline = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    __m128i counts = _mm_setzero_si128();
    // The inner loop stops after 255 rounds, so no byte counter can wrap.
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(front + i));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunk, newline));
    }
    // Summing absolute differences against zero adds the eight byte counters of each 64-bit half;
    // both halves are added.
    __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    lines += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  // The tail shorter than 16 bytes, or every byte when SSE2 is absent.
  for (; i < n; ++i) lines += front[i] == '\n' ? 1 : 0;
  if (lines > 0) {
    // Never null here, since lines > 0; the last held-back line starts just after that byte.
    const void* last = ::memrchr(front, '\n', n);
    dropped_lines_ += lines;
    dropped_line_start_ =
        dropped_ + static_cast<std::size_t>(static_cast<const char*>(last) - front) + 1;
  }
  dropped_ += n;
  text_.remove_prefix(n);
  pos_ -= n;
}

Reader::Next Reader::skip_member(char open, bool& first) {
  // The steps of `skip` between the values of one open array or object, then one value.
  const bool list = open == '[';
  // Returns End after consuming the closing bracket and calling leave, Item after one whole value,
  // and Fail with the error recorded; `first` carries over between calls on the same container.
  int d = peek();
  if (d == (list ? ']' : '}')) {
    ++pos_;
    leave();
    return Next::End;
  }
  if (d < 0) {
    fail_peek(list ? kEofList : kEofObject);
    return Next::Fail;
  }
  // A comma is required and consumed only after the first member.
  if (!first) {
    if (d != ',') {
      fail_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
      return Next::Fail;
    }
    ++pos_;
  }
  first = false;
  // In an object the key string and its colon are checked and skipped before the value.
  if (!list) {
    d = peek();
    if (d != '"') {
      fail_peek(d < 0 ? kEofObject : kKeyMustBeString);
      return Next::Fail;
    }
    if (!skip_string()) return Next::Fail;
    d = peek();
    if (d != ':') {
      fail_peek(d < 0 ? kEofObject : "expected `:`");
      return Next::Fail;
    }
    ++pos_;
  }
  return skip() ? Next::Item : Next::Fail;
}

// Builds the "found" part of type errors; a double is shown as format_double writes it.
std::string Reader::describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::I64: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::U64: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::F64: return "floating point `" + format_double(n.f) + "`";
  }
  return {};
}

bool Reader::fail_invalid_type(std::string_view expected) {
  // A scalar found in the wrong place is consumed so the error lands just after it, e.g. "invalid
  // type: boolean `true`, expected a string"; "[" and "{" are not consumed, so the error stands at
  // the cursor. When the scalar is itself malformed, its own error is kept instead.
  int c = peek();
  std::string found;
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      bool b = false;
      if (!literal(b)) return false;
      found = c == 'n' ? "null" : (b ? "boolean `true`" : "boolean `false`");
      break;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      Number n;
      if (!number(n)) return false;
      found = describe(n);
      break;
    }
    case '"': {
      std::string_view s;
      if (!string(s)) return false;
      found = "string " + text::quoted_escaping_marks(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    // Any byte that cannot start a value.
    default: return fail_peek(kExpectedValue);
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail_here(message);
}

int Reader::peek_after_space() {
  // Moves pos_ past spaces, newlines, tabs and carriage returns and returns the byte found there,
  // or -1 at the end.
  const char* data = text_.data();
  const std::size_t n = text_.size();
  for (;;) {
#if defined(__SSE2__)
    while (pos_ + 16 <= n) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos_));
      __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')),
                                             _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'))),
                                _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t')),
                                             _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))));
      // The XOR flips the 16 whitespace bits, so set bits mark other bytes and the lowest set bit
      // is the first one to stop at.
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ws)) ^ 0xFFFFu;
      if (mask != 0) {
        pos_ += static_cast<std::size_t>(__builtin_ctz(mask));
        return static_cast<unsigned char>(data[pos_]);
      }
      pos_ += 16;
    }
#endif
    if (pos_ >= n) return -1;
    unsigned char c = static_cast<unsigned char>(data[pos_]);
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++pos_;
  }
}

// ---- Structure ----------------------------------------------------------------------------------

bool Reader::enter() {
  // Each open container costs one unit of the budget; reaching zero refuses it, gives the unit
  // back and leaves the bracket unconsumed, so a budget of d allows d - 1 containers open at once.
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return fail_peek("recursion limit exceeded");
  }
  // Steps over the opening bracket.
  ++pos_;
  return true;
}

Reader::Next Reader::next_key(bool& first, std::string_view& key) {
  // `first` is true until the first member; Item leaves the cursor after the key and before the
  // colon, with `key` viewing either the text or scratch_.
  int c = peek();
  if (c == '}') return Next::End;
  // A comma is consumed only between members; a leading one falls to the next branch and is
  // refused as "key must be a string".
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c >= 0) {
    if (!first) {
      fail_peek("expected `,` or `}`");
      return Next::Fail;
    }
    first = false;
  } else {
    fail_peek(kEofObject);
    return Next::Fail;
  }
  if (c == '"') return string(key) ? Next::Item : Next::Fail;
  // "{"a":1,}" gives a trailing comma error; the text ending after the comma gives "EOF while
  // parsing a value".
  if (c == '}') {
    fail_peek(kTrailingComma);
  } else if (c >= 0) {
    fail_peek(kKeyMustBeString);
  } else {
    fail_peek(kEofValue);
  }
  return Next::Fail;
}

bool Reader::colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c >= 0) return fail_peek("expected `:`");
  return fail_peek(kEofObject);
}

bool Reader::end_object() {
  int c = peek();
  if (c == '}') {
    ++pos_;
    return true;
  }
  if (c == ',') return fail_peek(kTrailingComma);
  if (c >= 0) return fail_peek(kTrailingChars);
  return fail_peek(kEofObject);
}

Reader::Next Reader::next_element(bool& first) {
  // Item leaves the cursor on the element's first byte for the caller to read.
  int c = peek();
  if (c == ']') return Next::End;
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c >= 0) {
    if (!first) {
      fail_peek("expected `,` or `]`");
      return Next::Fail;
    }
    first = false;
  } else {
    fail_peek(kEofList);
    return Next::Fail;
  }
  if (c == ']') {
    fail_peek(kTrailingComma);
    return Next::Fail;
  }
  if (c < 0) {
    fail_peek(kEofValue);
    return Next::Fail;
  }
  return Next::Item;
}

bool Reader::end_array() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    return true;
  }
  // The comma is consumed first; the error is a trailing comma when "]" follows it, trailing
  // characters otherwise.
  if (c == ',') {
    ++pos_;
    return fail_peek(peek() == ']' ? kTrailingComma : kTrailingChars);
  }
  if (c >= 0) return fail_peek("expected `,` or `]`");
  return fail_peek(kEofList);
}

void Reader::unwind_object() {
  // Called after a failure and before fix_position: a closing brace at the cursor is consumed, so
  // an unpositioned error such as a missing field is placed after the object's "}".
  if (peek() == '}') ++pos_;
}

void Reader::unwind_array() {
  int c = peek();
  if (c == ']') {
    ++pos_;
  } else if (c == ',') {
    ++pos_;
    peek();
  }
}

bool Reader::finish() {
  // Only whitespace may follow the top-level value.
  if (peek() >= 0) return fail_peek(kTrailingChars);
  return true;
}

// ---- Scalars ------------------------------------------------------------------------------------

bool Reader::ident(std::string_view rest) {
  // Each byte compared is consumed, so a mismatch is reported just after the wrong byte: "nul1"
  // fails after the "1".
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_here(kEofValue);
    char c = text_[pos_++];
    if (c != expected) return fail_here("expected ident");
  }
  return true;
}

bool Reader::literal(bool& out) {
  // The caller has checked that the cursor is on 'n', 't' or 'f'; any other byte is read as the
  // start of "false", and out is true only for "true".
  char c = text_[pos_++];
  out = c == 't';
  if (c == 'n') return ident("ull");
  if (c == 't') return ident("rue");
  return ident("alse");
}

std::size_t Reader::scan_string(std::size_t i) const {
  // Returns the index of the first quote, backslash or byte below 0x20 from i on, or the text's
  // size when there is none.
  const char* data = text_.data();
  const std::size_t n = text_.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash));
    // Bytes <= 0x1F (unsigned): min(byte, 0x1F) == byte.
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(chunk, control_max), chunk));
    int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
    ++i;
  }
  return n;
}

void Reader::push_code_point(std::string& target, std::uint32_t cp) {
  // UTF-8 by range, from one to four bytes: U+00E9 becomes 0xC3 0xA9.
  if (cp < 0x80) {
    target.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    target.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    target.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    target.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    target.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    target.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    target.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    target.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    target.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    target.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool Reader::hex4(std::uint16_t& out) {
  // With fewer than four bytes left the cursor moves to the end and the error is EOF inside a
  // string.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here(kEofString);
  }
  int v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(static_cast<unsigned char>(text_[pos_ + static_cast<std::size_t>(k)]));
    // All four bytes are consumed even when one is not hex, so "invalid escape" is reported after
    // them.
    if (h < 0) ok = false;
    v = (v << 4) | (h & 0xF);
  }
  pos_ += 4;
  if (!ok) return fail_here(kInvalidEscape);
  out = static_cast<std::uint16_t>(v);
  return true;
}

bool Reader::parse_escape(std::string& target) {
  if (pos_ >= text_.size()) return fail_here(kEofString);
  char c = text_[pos_++];
  switch (c) {
    case '"': target.push_back('"'); return true;
    case '\\': target.push_back('\\'); return true;
    case '/': target.push_back('/'); return true;
    case 'b': target.push_back('\b'); return true;
    case 'f': target.push_back('\f'); return true;
    case 'n': target.push_back('\n'); return true;
    case 'r': target.push_back('\r'); return true;
    case 't': target.push_back('\t'); return true;
    case 'u': break;
    default: return fail_here(kInvalidEscape);
  }
  std::uint16_t n = 0;
  if (!hex4(n)) return false;
  // A trailing surrogate with no leading one is refused; every other value outside the surrogate
  // range is encoded directly.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here(kLoneSurrogate);
  if (n < 0xD800 || n > 0xDBFF) {
    push_code_point(target, n);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail_here(kEofString);
    if (text_[pos_++] != expected) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t n2 = 0;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(kLoneSurrogate);
  push_code_point(target,
                  ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u);
  return true;
}

bool Reader::string(std::string_view& out) {
  ++pos_;  // opening quote
  std::size_t start = pos_;
  pos_ = scan_string(pos_);
  // When no escape or control byte comes before the closing quote, the view points straight into
  // the text with no copy.
  if (pos_ < text_.size() && text_[pos_] == '"') {
    out = text_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }
  // Escapes (or an error): decode into the scratch buffer.
  pos_ = start - 1;
  if (!string_into(scratch_)) return false;
  out = scratch_;
  return true;
}

bool Reader::string_into(std::string& out) {
  // The cursor must be on the opening quote; plain runs between escapes are appended whole.
  ++pos_;  // opening quote
  std::size_t start = pos_;
  out.clear();
  for (;;) {
    pos_ = scan_string(pos_);
    if (pos_ == text_.size()) return fail_here(kEofString);
    char c = text_[pos_];
    if (c == '"') {
      out.append(text_.data() + start, pos_ - start);
      ++pos_;
      return true;
    }
    if (c == '\\') {
      out.append(text_.data() + start, pos_ - start);
      ++pos_;
      if (!parse_escape(out)) return false;
      start = pos_;
      continue;
    }
    // A control byte: the cursor moves past it and the error stands there.
    ++pos_;
    return fail_here(kControlChar);
  }
}

bool Reader::skip_escape() {
  if (pos_ >= text_.size()) return fail_here(kEofString);
  switch (text_[pos_++]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return true;
    case 'u': {
      std::uint16_t unused;
      return hex4(unused);
    }
    default: return fail_here(kInvalidEscape);
  }
}

bool Reader::skip_string() {
  ++pos_;  // opening quote
  for (;;) {
    pos_ = scan_string(pos_);
    if (pos_ == text_.size()) return fail_here(kEofString);
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return fail_here(kControlChar);
    ++pos_;
    if (!skip_escape()) return false;
  }
}

int Reader::peek_raw() const {
  // Skips no whitespace; at the end it gives 0, which matches no digit, '.' or 'e', so the
  // scanning loops stop there.
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
}

bool Reader::skip_number() {
  // At '-' or a digit. Skipped numbers are checked for syntax only.
  if (text_[pos_] == '-') ++pos_;
  int c = peek_raw();
  // The first byte is consumed even when it is wrong, so the error lands after it; unlike number,
  // a value of any size passes.
  if (pos_ < text_.size()) ++pos_;
  if (c == '0') {
    // A leading zero followed by a digit, as in "01", is refused.
    if (is_digit(peek_raw())) return fail_peek(kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_raw())) ++pos_;
  } else {
    return fail_here(kInvalidNumber);
  }
  if (peek_raw() == '.') {
    ++pos_;
    if (!is_digit(peek_raw())) return fail_peek(kInvalidNumber);
    while (is_digit(peek_raw())) ++pos_;
  }
  c = peek_raw();
  if (c == 'e' || c == 'E') {
    ++pos_;
    c = peek_raw();
    if (c == '+' || c == '-') ++pos_;
    c = peek_raw();
    if (pos_ < text_.size()) ++pos_;
    if (!is_digit(c)) return fail_here(kInvalidNumber);
    while (is_digit(peek_raw())) ++pos_;
  }
  return true;
}

bool Reader::number(Number& out) {
  // The cursor is on '-' or a digit; integer digits accumulate in significand until it would pass
  // 2^64 - 1.
  const std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) return fail_here(kEofValue);
  char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    if (is_digit(peek_raw())) return fail_peek(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek_raw())) {
      auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // 18446744073709551615 still fits; 18446744073709551616 sets overflow, and the number is
      // then read as a double.
      if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflow = true;
      }
      if (!overflow) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return fail_here(kInvalidNumber);
  }
  bool is_float = overflow;
  // nonzero only decides whether an over-long exponent is an error: "0e99999999999" reads as 0.
  bool nonzero = significand != 0 || overflow;
  if (peek_raw() == '.') {
    is_float = true;
    ++pos_;
    if (!is_digit(peek_raw())) {
      // "1." at the end of the text gives "EOF while parsing a value"; "1.x" gives "invalid
      // number".
      return fail_peek(pos_ < text_.size() ? kInvalidNumber : kEofValue);
    }
    while (is_digit(peek_raw())) nonzero |= text_[pos_++] != '0';
  }
  int c = peek_raw();
  if (c == 'e' || c == 'E') {
    is_float = true;
    ++pos_;
    c = peek_raw();
    const bool positive_exponent = c != '-';
    if (c == '+' || c == '-') ++pos_;
    if (pos_ >= text_.size()) return fail_here(kEofValue);
    char d = text_[pos_++];
    if (!is_digit(d)) return fail_here(kInvalidNumber);
    // The exponent is read as a signed 32-bit value, as serde_json reads it: a positive
    // exponent of a non-zero number that outgrows it is out of range at that digit; any other
    // just reads as zero.
    constexpr std::int32_t kMaxExponent = std::numeric_limits<std::int32_t>::max();
    std::int32_t exponent = d - '0';
    while (is_digit(peek_raw())) {
      const std::int32_t digit = text_[pos_++] - '0';
      // True exactly when exponent * 10 + digit would exceed INT32_MAX.
      if (exponent >= kMaxExponent / 10 &&
          (exponent > kMaxExponent / 10 || digit > kMaxExponent % 10)) {
        if (nonzero && positive_exponent) return fail_here("number out of range");
        while (is_digit(peek_raw())) ++pos_;
        break;
      }
      exponent = exponent * 10 + digit;
    }
  }
  if (!is_float) {
    if (!negative) {
      out = Number::from_u64(significand);
      return true;
    }
    // Magnitudes up to 2^63 fit; 2^63 itself becomes INT64_MIN, set directly because it cannot be
    // negated as an int64.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = Number::Kind::I64;
      out.i = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(significand);
      return true;
    }
    // -0 and integers below the signed range are doubles.
  }
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  double value = 0.0;
  // from_chars reads the whole slice, leading '-' included; when out of range it leaves value
  // unset, and strtod then gives an infinity on overflow or a tiny or zero value on underflow, so
  // "1e400" is refused below and "1e-400" is accepted.
  auto res = std::from_chars(b, e, value);
  if (res.ec == std::errc::result_out_of_range) {
    std::string copy(b, e);
    value = std::strtod(copy.c_str(), nullptr);
  }
  if (value == std::numeric_limits<double>::infinity() ||
      value == -std::numeric_limits<double>::infinity()) {
    return fail_here("number out of range");
  }
  out = Number::from_f64(value);
  return true;
}

bool Reader::skip() {
  // Iterative, with an explicit stack of open brackets, so skipped content cannot recurse.
  char stack[kMaxDepth + 1];
  // depth counts the containers this call opened; stack[depth - 1] holds the innermost bracket.
  int depth = 0;
  for (;;) {
    int c = peek();
    bool opened = false;
    switch (c) {
      case 'n':
      case 't':
      case 'f': {
        bool unused;
        if (!literal(unused)) return false;
        break;
      }
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!skip_number()) return false;
        break;
      case '"':
        if (!skip_string()) return false;
        break;
      case '[':
      case '{':
        if (!enter()) {
          // Every failure after opening gives back one unit of budget for each container opened
          // here.
          remaining_depth_ += depth;
          return false;
        }
        stack[depth++] = static_cast<char>(c);
        opened = true;
        break;
      case -1: return fail_peek(kEofValue);
      default: {
        remaining_depth_ += depth;
        return fail_peek(kExpectedValue);
      }
    }
    // After a value (or an opening bracket): close finished containers, then find the start of
    // the next value.
    bool accept_comma = !opened;
    // accept_comma is false right after an opening bracket, so "[]" closes at once while "[,1]"
    // falls through and is refused as "expected value".
    for (;;) {
      if (depth == 0) return true;
      char frame = stack[depth - 1];
      int d = peek();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      // A matching close ends the innermost container and returns its unit; a comma or a further
      // close may follow.
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        --depth;
        ++remaining_depth_;
        accept_comma = true;
        continue;
      }
      if (d < 0) {
        remaining_depth_ += depth;
        return fail_peek(frame == '[' ? kEofList : kEofObject);
      }
      // After a value only a comma or the matching close may come: "[1 2]" gives "expected `,` or
      // `]`".
      if (accept_comma) {
        remaining_depth_ += depth;
        return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      }
      break;
    }
    // Inside an object the next value needs its key string and a colon first.
    if (depth > 0 && stack[depth - 1] == '{') {
      int d = peek();
      if (d != '"') {
        remaining_depth_ += depth;
        return fail_peek(d < 0 ? kEofObject : kKeyMustBeString);
      }
      if (!skip_string()) {
        remaining_depth_ += depth;
        return false;
      }
      d = peek();
      if (d != ':') {
        remaining_depth_ += depth;
        return fail_peek(d < 0 ? kEofObject : "expected `:`");
      }
      ++pos_;
    }
  }
}

}  // namespace tovu::json
