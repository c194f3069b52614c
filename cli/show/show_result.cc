/*
 * Turns dbt's standard output into a ShowResult. choose_value walks the opening brackets of the
 * text using the ends that JsonCandidates found in one pass, then parses each outermost balanced
 * span. It keeps the first value with a preview shape, otherwise the first value that parsed at
 * all. normalize_show_output then takes the rows from that value, requires each row to be an
 * object, and collects column names in first-seen order.
 */
#include "cli/show/show_result.h"

#include <optional>
#include <unordered_set>

#include "cli/show/json_candidates.h"
#include "lib/json/writer.h"

namespace tovu::show {
namespace {

constexpr std::string_view kNoJson = "no JSON value found in dbt's output";

// An empty array counts as preview-shaped, since the loop finds no element to reject.
bool has_preview_shape(const json::Value& value) {
  if (value.is_object()) {
    const json::Value* show = value.find("show");
    return show != nullptr && show->is_array();
  }
  if (value.is_array()) {
    for (const json::Value& element : value.as_array()) {
      if (!element.is_object()) return false;
    }
    return true;
  }
  return false;
}

// The accepted value, else the first other value that parsed, else nothing.
std::optional<json::Value> choose_value(std::string_view text) {
  std::optional<json::Value> fallback;
  // resume is one past the end of the last span tried, so starts inside that span are skipped
  // whether or not it parsed.
  std::size_t resume = 0;
  const JsonCandidates candidates(text);
  std::size_t k = 0;
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (text[start] != '{' && text[start] != '[') continue;
    // k counts opening bytes in text order, matching the candidate numbering, so it must advance
    // even for starts that are skipped.
    const std::size_t end = candidates.end(k++);
    // Values nested inside an earlier candidate are never tried on their own, and an unclosed
    // start is simply passed over.
    if (start < resume || end == std::string_view::npos) continue;
    auto parsed = json::Value::parse(text.substr(start, end - start + 1));
    resume = end + 1;
    if (!parsed) continue;
    if (has_preview_shape(*parsed)) return std::move(*parsed);
    if (!fallback) fallback = std::move(*parsed);
  }
  return fallback;
}

}  // namespace

std::string ShowResult::to_json() const {
  std::string out;
  json::Writer writer(out, json::Writer::Style::Pretty);
  writer.begin_object();
  writer.key("columns");
  writer.begin_array();
  for (const std::string& column : columns) writer.string(column);
  writer.end_array();
  writer.key("rows");
  writer.begin_array();
  for (const json::Value& row : rows) writer.value(row);
  writer.end_array();
  writer.end_object();
  return out;
}

tl::expected<ShowResult, std::string> normalize_show_output(std::string_view dbt_stdout) {
  std::optional<json::Value> chosen = choose_value(dbt_stdout);
  if (!chosen) return tl::unexpected(std::string(kNoJson));

  json::Value::Array rows;
  if (chosen->is_array()) {
    rows = std::move(chosen->as_array());
  } else if (chosen->is_object()) {
    json::Value* show = nullptr;
    // Every member is scanned, so if "show" appears more than once, the last one is used here.
    for (json::Member& member : chosen->as_object()) {
      if (member.key == "show") show = &member.value;
    }
    if (show == nullptr) {
      return tl::unexpected(std::string("expected a \"show\" key in dbt's JSON output"));
    }
    if (!show->is_array()) {
      return tl::unexpected("expected \"show\" to be a JSON array, got: " + show->to_compact());
    }
    rows = std::move(show->as_array());
  } else {
    return tl::unexpected(std::string("expected a \"show\" key in dbt's JSON output"));
  }

  ShowResult result;
  // seen holds views into the rows' keys and is used only before the rows are moved into the
  // result.
  std::unordered_set<std::string_view> seen;
  for (const json::Value& row : rows) {
    // The first row that is not an object rejects the whole preview.
    if (!row.is_object()) {
      return tl::unexpected("expected each row to be a JSON object, got: " + row.to_compact());
    }
    for (const json::Member& member : row.as_object()) {
      // Example: rows {z, a, m} and then {b, a} give the columns z, a, m, b.
      if (seen.insert(member.key).second) result.columns.push_back(member.key);
    }
  }
  result.rows = std::move(rows);
  return result;
}

}  // namespace tovu::show
