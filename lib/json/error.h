// A JSON reading error: the reader's message and where in the text the problem was found.
#pragma once

#include <cstddef>
#include <string>

namespace tovu::json {

class Error {
 public:
  Error() = default;
  Error(std::string text, std::size_t line, std::size_t column)
      : text_(std::move(text)), line_(line), column_(column) {}

  // The bare message, e.g. "EOF while parsing an object".
  const std::string& text() const { return text_; }
  // 1-based line; 0 when the problem has no position.
  std::size_t line() const { return line_; }
  // Bytes since the start of the line, up to the problem (see Reader for the convention).
  std::size_t column() const { return column_; }

  // "{text} at line {line} column {column}", or the bare text when there is no position.
  std::string message() const;

 private:
  std::string text_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
};

}  // namespace tovu::json
