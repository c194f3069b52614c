// Reads typed records out of the events of a YAML document. Each reader takes the position of
// the next event and the dotted path of the value ("." for the document itself) and either
// advances past the value or fails with a message that names the path, what was found, what
// was expected and where. Unknown keys are skipped without following aliases, so skipping is
// linear in the size of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "core/config/yaml_events.h"

namespace tovu::config::yaml {

struct ReadError {
  std::string message;
  // Messages about a value carry the path and position of that value; problems of the stream
  // itself (syntax, end of input, alias budget) are complete as they stand.
  bool about_value = true;
  bool located = false;
  Mark mark;
  std::string path;

  std::string text() const;
};

template <typename T>
using ReadResult = tl::expected<T, ReadError>;

class RecordReader {
 public:
  explicit RecordReader(const Document& doc) : doc_(doc) {}

  // Called for each known field of a record with the field's index, the position of its value
  // and the value's path; it must consume exactly the value.
  using FieldReader =
      std::function<ReadResult<void>(std::size_t, std::size_t&, const std::string&)>;

  // A mapping read as the record `name` (e.g. "struct RawConfig") with the given field names;
  // an empty plain value counts as a record with no fields set.
  ReadResult<void> record(std::size_t& pos, const std::string& path, std::string_view name,
                          std::span<const std::string_view> fields, const FieldReader& on_field);
  // As `record`, but a plain null or empty value means absent (returns false).
  ReadResult<bool> optional_record(std::size_t& pos, const std::string& path, std::string_view name,
                                   std::span<const std::string_view> fields,
                                   const FieldReader& on_field);

  // Any scalar, as its text.
  ReadResult<std::string> text(std::size_t& pos, const std::string& path,
                               std::string_view expecting = "a string");
  ReadResult<std::optional<std::string>> optional_text(std::size_t& pos, const std::string& path);

  // A plain integer from 0 to 4294967295 (decimal, 0x, 0o or 0b, optional leading +).
  ReadResult<std::uint32_t> count(std::size_t& pos, const std::string& path);
  ReadResult<std::optional<std::uint32_t>> optional_count(std::size_t& pos,
                                                          const std::string& path);

  // A mapping of text to text; a key given twice keeps the later value.
  ReadResult<std::map<std::string, std::string>> text_map(std::size_t& pos,
                                                          const std::string& path);

  // Skips one value of any shape.
  ReadResult<void> ignore(std::size_t& pos);

 private:
  ReadResult<const Event*> peek(std::size_t pos) const;
  ReadResult<const Event*> next(std::size_t& pos) const;
  ReadResult<std::size_t> jump(const Event& alias);
  // Whether the value at `pos` (behind any aliases) is a plain null or empty, which optional
  // values read as absent. Consumes nothing.
  ReadResult<bool> is_null(std::size_t pos);
  // As `is_null`, but a null value is consumed.
  ReadResult<bool> skip_null(std::size_t& pos);
  // Reads the value an alias stands for with `read(position)` at the alias's target; a problem
  // in it is reported at the alias.
  template <typename Read>
  auto through_alias(const Event& alias, const std::string& path, Read&& read)
      -> decltype(read(std::declval<std::size_t&>()));

  const Document& doc_;
  std::size_t jumps_ = 0;
};

std::string child_path(const std::string& parent, std::string_view key);

}  // namespace tovu::config::yaml
