/*
 * Formats a reading error, with its position only when it has a line.
 */
#include "lib/json/error.h"

namespace tovu::json {

std::string Error::message() const {
  if (line_ == 0) return text_;
  return text_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

}  // namespace tovu::json
