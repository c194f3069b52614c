// A pull reader over one JSON text. It knows nothing of the records being read: callers walk
// objects and arrays with it, read the scalars they want and skip the rest without building
// values. Messages and positions follow the conventions of Rust's serde_json, which users and
// scripts already know from dbt tooling: "{message} at line {line} column {column}", where the
// column counts the bytes of the line before the point the reader had reached (the byte just
// consumed, or the byte looked at for errors about what comes next).
//
// Errors are sticky: the first failing call records the error and returns false (or
// Next::Fail); the caller unwinds and reads `error()`.
//
// The text is expected to be UTF-8 (string contents are passed through as bytes); nothing in
// it can make the reader recurse without bound or read outside the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/error.h"
#include "lib/json/number.h"

namespace tovu::json {

class Reader {
 public:
  // Objects and arrays may nest at most this deep; the top-level value is level 1.
  static constexpr int kMaxDepth = 127;

  explicit Reader(std::string_view text) : text_(text) {}

  // ---- Cursor -------------------------------------------------------------------------------
  // Skips white space and returns the next byte, or -1 at the end of the text.
  int peek() {
    if (pos_ + 1 < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c > ' ') return c;
      // The single space after a colon in pretty-printed files.
      unsigned char d = static_cast<unsigned char>(text_[pos_ + 1]);
      if (c == ' ' && d > ' ') {
        ++pos_;
        return d;
      }
    }
    return peek_after_space();
  }
  void eat() { ++pos_; }
  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  // ---- Objects and arrays ---------------------------------------------------------------------
  enum class Next { Item, End, Fail };

  // At a peeked '{' or '[': counts one level (failing past kMaxDepth) and consumes the bracket.
  bool enter();
  // Closes the level opened by `enter`.
  void leave() { ++remaining_depth_; }

  // Inside an object: reads the next key. Item: `key` holds it (valid until the next string is
  // read) and the colon is not yet read. End: the '}' is next, not consumed. `first` starts true.
  Next next_key(bool& first, std::string_view& key);
  // Reads the ':' after a key.
  bool colon();
  // Consumes the '}' that `next_key` found.
  bool end_object();
  // Inside an array: Item when a value follows (not consumed), End at ']' (not consumed).
  Next next_element(bool& first);
  // Consumes the ']' that `next_element` found; an extra element is "trailing characters".
  bool end_array();
  // Only white space may follow the top-level value.
  bool finish();

  // ---- Scalars --------------------------------------------------------------------------------
  // At a peeked '"': the decoded string (valid until the next string is read).
  bool string(std::string_view& out);
  // The same, decoded straight into `out` (replacing its content).
  bool string_into(std::string& out);
  // At a peeked '-' or digit.
  bool number(Number& out);
  // At a peeked 'n', 't' or 'f': reads null/true/false; `out` is the boolean (false for null).
  bool literal(bool& out);
  // Skips any value, however nested (levels still count toward kMaxDepth).
  bool skip();

  // ---- Errors ---------------------------------------------------------------------------------
  // A syntax error at the point reached (`fail_here`) or at the byte looked at (`fail_peek`).
  bool fail_here(std::string_view message);
  bool fail_peek(std::string_view message);
  // "invalid type: {found}, expected {expected}" for the value that starts at the cursor (a
  // scalar is consumed first, so the position is its end).
  bool fail_invalid_type(std::string_view expected);
  // "invalid type: {found}, expected {expected}" / "invalid value: ..." with a found text the
  // caller already knows, positioned later by `fix_position`.
  bool fail_unpositioned(std::string message);
  // Gives an error that has no position yet the point reached now.
  void fix_position();
  // After a failure inside an object or array: steps over its closing bracket the way the
  // reader does while unwinding, so that an error without a position gets the usual one.
  void unwind_object();
  void unwind_array();

  bool failed() const { return state_ != ErrState::None; }
  Error error() const;

  // ---- A text held a part at a time ------------------------------------------------------------
  // A caller that reads a long text through a window lets the reader work on what is held, and
  // retries a step that reached the end of it once more of the text is there (see `at_end`).
  struct Mark {
    std::size_t pos;
    int remaining_depth;
  };
  Mark mark() const { return Mark{pos_, remaining_depth_}; }
  // Back to `m`, forgetting any error recorded since.
  void rewind(const Mark& m);
  // Whether the reader has reached the end of the text held. A step that did not cannot have
  // looked past it, so it reads the same as it would with the whole text; one that did may
  // have stopped short (a number, white space) and must be retried with more text.
  bool at_end() const { return pos_ >= text_.size(); }
  // The first `n` bytes (before the cursor) are no longer held: offsets and marks now count
  // from byte `n`. Error positions still count lines and columns from the start of the text.
  void drop_front(std::size_t n);
  // The text held has moved or grown: the same bytes at the same offsets, maybe more after.
  void replace_text(std::string_view text) { text_ = text; }
  // Skipping a large array or object one member at a time, exactly as `skip` would skip it
  // whole: `enter` at its peeked bracket, then `skip_member` (with `open` the bracket and
  // `first` starting true) until End, which has consumed the closing bracket and its level.
  Next skip_member(char open, bool& first);

  // The "found" text of a number in type errors: "integer `5`", "floating point `1.5`".
  static std::string describe(const Number& n);

 private:
  enum class ErrState : std::uint8_t { None, Unpositioned, Positioned };

  bool fail_at(std::string_view message, std::size_t offset);
  // `peek` once the next byte may be white space (pretty-printed files have long runs of it).
  int peek_after_space();
  bool ident(std::string_view rest);
  bool parse_escape(std::string& target);
  bool skip_string();
  bool skip_escape();
  bool skip_number();
  // The byte at the cursor (no white space skipped), or 0 at the end.
  int peek_raw() const;
  bool hex4(std::uint16_t& out);
  static void push_code_point(std::string& target, std::uint32_t cp);
  // Index of the first '"', '\\' or control byte at or after `from`, or the text's size.
  std::size_t scan_string(std::size_t from) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  // For a text held a part at a time: what was dropped before `text_` (bytes, line breaks, and
  // where the line held at its start began, counted from the start of the whole text).
  std::size_t dropped_ = 0;
  std::size_t dropped_lines_ = 0;
  std::size_t dropped_line_start_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  std::string scratch_;
  ErrState state_ = ErrState::None;
  std::string err_text_;
  std::size_t err_offset_ = 0;
};

}  // namespace tovu::json
