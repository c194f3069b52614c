// The normalised preview of `tovu show --output json`, and how it is read out of dbt's output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lib/json/value.h"

namespace tovu::show {

struct ShowResult {
  // Every key of any row, first-seen order: the first row's keys, then each new key of later
  // rows in row and key order.
  std::vector<std::string> columns;
  // The rows as dbt printed them (JSON objects, keys in dbt's order, values unchanged).
  std::vector<json::Value> rows;

  // Two-space pretty JSON {"columns": [...], "rows": [...]}, without a final line feed.
  std::string to_json() const;
};

// Finds the first JSON value in dbt's standard output that has the shape of a preview (an object
// with a "show" array, or an array of objects), skipping log lines and other text around it, and
// turns it into a ShowResult. The error is the reason the output does not fit.
tl::expected<ShowResult, std::string> normalize_show_output(std::string_view dbt_stdout);

}  // namespace tovu::show
