/*
 * Reads tovu.yml text into a RawConfig. load_first_document parses the YAML, and a RecordReader
 * walks the top-level mapping, calling on_field with each key's index in kConfigFields and a
 * position in the document. Nested sections go through `section`, which reads into a local record
 * and stores it only when present. A field read error is reported first, then a document error,
 * then the presence of further documents.
 */
#include "core/config/raw_config.h"

#include <array>

#include "core/config/record_reader.h"
#include "core/config/yaml_events.h"

namespace tovu::config {
namespace {

using yaml::ReadResult;
using yaml::RecordReader;

// The switch in parse_raw_config maps each index to a member, so this order must match its cases;
// index 9, show, is the default case.
constexpr std::array<std::string_view, 10> kConfigFields = {
    "preset",   "rules", "defer",
    "against",  "log",   "dbt-command",
    "dbt-args", "tool",  "recommended-command",
    "show"};
constexpr std::array<std::string_view, 2> kDeferFields = {"target", "state"};
constexpr std::array<std::string_view, 2> kLogFields = {"level", "retention_days"};
constexpr std::array<std::string_view, 1> kRecommendedFields = {"subcommand"};
constexpr std::array<std::string_view, 1> kShowFields = {"default_limit"};

template <typename T>
ReadResult<void> assign(ReadResult<T> read, T& out) {
  // On failure `out` is left untouched and the reader's error is passed up.
  if (!read) return tl::unexpected(std::move(read.error()));
  out = std::move(*read);
  return {};
}

// Reads an optional section into `out`, which stays empty for a null or empty value.
template <typename Section, typename Fields, typename OnField>
ReadResult<void> section(RecordReader& reader, std::size_t& pos, const std::string& path,
                         std::string_view name, const Fields& fields, std::optional<Section>& out,
                         OnField on_field) {
  // Filled through the callback and moved into `out` only after the whole section reads, so a
  // failed section leaves `out` empty.
  Section value;
  auto present = reader.optional_record(
      pos, path, name, fields,
      [&](std::size_t index, std::size_t& at, const std::string& field_path) {
        return on_field(value, index, at, field_path);
      });
  if (!present) return tl::unexpected(std::move(present.error()));
  if (*present) out = std::move(value);
  return {};
}

}  // namespace

tl::expected<RawConfig, std::string> parse_raw_config(std::string_view text) {
  const yaml::Document doc = yaml::load_first_document(text);
  RecordReader reader(doc);
  RawConfig raw;

  const auto on_field = [&](std::size_t index, std::size_t& pos,
                            const std::string& path) -> ReadResult<void> {
    switch (index) {
      case 0: return assign(reader.optional_text(pos, path), raw.preset);
      case 1: return assign(reader.text_map(pos, path), raw.rules);
      case 2:
        return section(
            reader, pos, path, "struct RawDeferConfig", kDeferFields, raw.defer,
            [&](RawDeferConfig& v, std::size_t i, std::size_t& at, const std::string& p) {
              // Index 0 is target and 1 is state, following kDeferFields.
              return assign(reader.optional_text(at, p), i == 0 ? v.target : v.state);
            });
      case 3: return assign(reader.optional_text(pos, path), raw.against);
      case 4:
        return section(reader, pos, path, "struct RawLogConfig", kLogFields, raw.log,
                       [&](RawLogConfig& v, std::size_t i, std::size_t& at, const std::string& p) {
                         // Index 0 is level, read as text; index 1 is retention_days, read as a
                         // count, following kLogFields.
                         return i == 0 ? assign(reader.optional_text(at, p), v.level)
                                       : assign(reader.optional_count(at, p), v.retention_days);
                       });
      case 5: return assign(reader.optional_text(pos, path), raw.dbt_command);
      case 6: return assign(reader.optional_text(pos, path), raw.dbt_args);
      case 7: return assign(reader.optional_text(pos, path), raw.tool);
      case 8:
        return section(reader, pos, path, "struct RawRecommendedCommandConfig", kRecommendedFields,
                       raw.recommended_command,
                       [&](RawRecommendedCommandConfig& v, std::size_t, std::size_t& at,
                           const std::string& p) {
                         return assign(reader.optional_text(at, p), v.subcommand);
                       });
      default:
        return section(reader, pos, path, "struct RawShowConfig", kShowFields, raw.show,
                       [&](RawShowConfig& v, std::size_t, std::size_t& at, const std::string& p) {
                         return assign(reader.optional_count(at, p), v.default_limit);
                       });
    }
  };

  std::size_t pos = 0;
  auto read = reader.record(pos, ".", "struct RawConfig", kConfigFields, on_field);
  if (!read) return tl::unexpected(read.error().text());
  // Consulted only after a successful read, so an error met while reading fields takes precedence
  // over it.
  if (doc.error) return tl::unexpected(*doc.error);
  // Only the first document is read; any further one makes the whole text fail, even when the
  // first read cleanly.
  if (doc.more_than_one_document) {
    return tl::unexpected(
        std::string("deserializing from YAML containing more than one document is not supported"));
  }
  return raw;
}

}  // namespace tovu::config
