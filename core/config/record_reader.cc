/*
 * Implements RecordReader, which walks the flat event list of one loaded document by index. Each
 * reader takes the position by reference and leaves it just past the one value it read. Aliases
 * are read through a jump to the anchored event, using a local copy of the position, so the caller
 * moves only past the alias event itself. Failures travel back as ReadError: a value error takes
 * the path and mark of the first reader that locates it, and outer readers leave those untouched.
 * One counter of alias jumps is shared by every read through the same reader.
 */
#include "core/config/record_reader.h"

#include <vector>

#include "core/config/plain_scalar.h"

namespace tovu::config::yaml {
namespace {

// A stream problem prints as its message alone, because text() adds neither path nor position; an
// example is `repetition limit exceeded`.
ReadError stream_error(std::string message) {
  ReadError error;
  error.message = std::move(message);
  error.about_value = false;
  return error;
}

// Left unlocated so that the reader nearest the failing event attaches its own position and path.
ReadError value_error(std::string message) {
  ReadError error;
  error.message = std::move(message);
  return error;
}

// Gives a value error the position and path of the value being read, unless an inner reader
// already did.
ReadError locate(ReadError error, const Mark& mark, const std::string& path) {
  // Only the first call takes effect. The innermost reader locates the error at the offending
  // event, and the record and map loops that pass it outward with their own mark change nothing.
  if (error.about_value && !error.located) {
    error.located = true;
    error.mark = mark;
    error.path = path;
  }
  return error;
}

// Passes a result through and locates its error only if it has no location yet; through_alias uses
// this to fall back on the alias's position.
template <typename T>
ReadResult<T> located(ReadResult<T> result, const Mark& mark, const std::string& path) {
  if (!result) return tl::unexpected(locate(std::move(result.error()), mark, path));
  return result;
}

// Describes what was found. Plain scalars are classified, so `5` shows as integer `5` and `~` as
// unit value. A quoted scalar goes through with a default PlainScalar, so per the tests it shows
// as a string even when its text is `30`.
std::string unexpected_event(const Event& event) {
  switch (event.kind) {
    case EventKind::Scalar:
      if (event.plain) return unexpected_plain(classify_plain(event.value), event.value);
      return unexpected_plain(PlainScalar{}, event.value);
    case EventKind::SequenceStart: return "sequence";
    case EventKind::MappingStart: return "map";
    default: return "unit value";
  }
}

ReadError invalid_type(const Event& event, std::string_view expecting) {
  // A Void event marks where input ran out, so this becomes a stream error rather than a type
  // mismatch.
  if (event.kind == EventKind::Void) return stream_error("EOF while parsing a value");
  return value_error("invalid type: " + unexpected_event(event) + ", expected " +
                     std::string(expecting));
}

// Only plain scalars count, so a quoted `~` or `null` is text.
bool is_null_scalar(const Event& event) {
  return event.kind == EventKind::Scalar && event.plain &&
         classify_plain(event.value).kind == PlainScalar::Kind::Null;
}

// Used when a key is not a scalar and the path cannot name it: `.` gives `?`, and `log` gives
// `log.?`.
std::string unknown_path(const std::string& parent) { return parent == "." ? "?" : parent + ".?"; }

}  // namespace

std::string ReadError::text() const {
  std::string out;
  if (about_value && located && path != ".") out = path + ": ";
  out += message;
  if (about_value && located) out += " at " + mark_text(mark);
  return out;
}

// `.` plus `log` gives `log`; `log` plus `level` gives `log.level`.
std::string child_path(const std::string& parent, std::string_view key) {
  if (parent == ".") return std::string(key);
  return parent + "." + std::string(key);
}

ReadResult<const Event*> RecordReader::peek(std::size_t pos) const {
  if (pos < doc_.events.size()) return &doc_.events[pos];
  // The events stop early only where the parser failed; that failure is the problem.
  return tl::unexpected(stream_error(doc_.error ? *doc_.error : "EOF while parsing a value"));
}

// Advances only on success, so a failure leaves pos at the event that could not be read.
ReadResult<const Event*> RecordReader::next(std::size_t& pos) const {
  auto event = peek(pos);
  if (event) ++pos;
  return event;
}

// The budget is 100 jumps per event and counts every alias followed over the reader's life. For
// example, a 50-event document allows 5000 jumps, and the 5001st fails.
ReadResult<std::size_t> RecordReader::jump(const Event& alias) {
  // Aliases may repeat a value many times over; bound the total so a small text cannot
  // expand into an enormous amount of work.
  if (++jumps_ > doc_.events.size() * 100) {
    return tl::unexpected(stream_error("repetition limit exceeded"));
  }
  return alias.target;
}

// Takes pos by value and follows alias chains, charging each hop to the budget, to see whether the
// value behind them is a plain null or missing.
ReadResult<bool> RecordReader::is_null(std::size_t pos) {
  for (;;) {
    auto event = peek(pos);
    if (!event) return tl::unexpected(event.error());
    const Event& e = **event;
    if (e.kind == EventKind::Alias) {
      auto target = jump(e);
      if (!target) return tl::unexpected(target.error());
      pos = *target;
      continue;
    }
    return e.kind == EventKind::Void || is_null_scalar(e);
  }
}

ReadResult<bool> RecordReader::skip_null(std::size_t& pos) {
  auto null = is_null(pos);
  // Advances by one event only: when the null sits behind an alias, the alias event is what gets
  // consumed.
  if (null && *null) ++pos;
  return null;
}

template <typename Read>
auto RecordReader::through_alias(const Event& alias, const std::string& path, Read&& read)
    -> decltype(read(std::declval<std::size_t&>())) {
  // The read runs on a copy, so the caller's pos stays where it is, already past the alias event,
  // and the anchored value is not consumed where it was defined.
  auto target = jump(alias);
  if (!target) return tl::unexpected(target.error());
  std::size_t at = *target;
  // Errors the inner reader already located keep the anchored value's position; only unlocated
  // ones take the alias's position.
  return located(read(at), alias.mark, path);
}

ReadResult<std::string> RecordReader::text(std::size_t& pos, const std::string& path,
                                           std::string_view expecting) {
  auto event = next(pos);
  if (!event) return tl::unexpected(event.error());
  const Event& e = **event;
  // Any scalar, plain or quoted, is returned verbatim, so `true`, `5` and `~` come back as those
  // characters.
  if (e.kind == EventKind::Scalar) return e.value;
  if (e.kind == EventKind::Alias) {
    return through_alias(e, path, [&](std::size_t& at) { return text(at, path, expecting); });
  }
  return tl::unexpected(locate(invalid_type(e, expecting), e.mark, path));
}

ReadResult<std::optional<std::string>> RecordReader::optional_text(std::size_t& pos,
                                                                   const std::string& path) {
  // A plain null or empty value becomes absent, while a quoted empty string is read on and comes
  // back as present, empty text.
  auto null = skip_null(pos);
  if (!null) return tl::unexpected(null.error());
  if (*null) return std::optional<std::string>();
  auto value = text(pos, path);
  if (!value) return tl::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

ReadResult<std::uint32_t> RecordReader::count(std::size_t& pos, const std::string& path) {
  static constexpr std::string_view kExpecting = "u32";
  auto event = next(pos);
  if (!event) return tl::unexpected(event.error());
  const Event& e = **event;
  if (e.kind == EventKind::Alias) {
    return through_alias(e, path, [&](std::size_t& at) { return count(at, path); });
  }
  // Only plain scalars can be counts, so a quoted `"30"` is a type error even though it is all
  // digits.
  if (e.kind != EventKind::Scalar || !e.plain) {
    return tl::unexpected(locate(invalid_type(e, kExpecting), e.mark, path));
  }
  const PlainScalar value = classify_plain(e.value);
  const auto invalid_value = [&](const std::string& found) {
    return tl::unexpected(
        locate(value_error("invalid value: " + found + ", expected " + std::string(kExpecting)),
               e.mark, path));
  };
  // Ordinary integers carry a magnitude and a sign. `-1` is negative and 4294967296 exceeds
  // UINT32_MAX, so both are an `invalid value`. The 128-bit kinds are named only by their type,
  // and floats, booleans and words fall to `invalid type`.
  switch (value.kind) {
    case PlainScalar::Kind::Unsigned:
    case PlainScalar::Kind::Signed:
      if (!value.negative && value.magnitude <= UINT32_MAX) {
        return static_cast<std::uint32_t>(value.magnitude);
      }
      return invalid_value("integer `" + integer_text(value) + "`");
    case PlainScalar::Kind::Unsigned128: return invalid_value("u128");
    case PlainScalar::Kind::Signed128: return invalid_value("i128");
    default: return tl::unexpected(locate(invalid_type(e, kExpecting), e.mark, path));
  }
}

ReadResult<std::optional<std::uint32_t>> RecordReader::optional_count(std::size_t& pos,
                                                                      const std::string& path) {
  auto null = skip_null(pos);
  if (!null) return tl::unexpected(null.error());
  if (*null) return std::optional<std::uint32_t>();
  auto value = count(pos, path);
  if (!value) return tl::unexpected(value.error());
  return std::optional<std::uint32_t>(*value);
}

ReadResult<std::map<std::string, std::string>> RecordReader::text_map(std::size_t& pos,
                                                                      const std::string& path) {
  using Map = std::map<std::string, std::string>;
  auto event = next(pos);
  if (!event) return tl::unexpected(event.error());
  const Event& e = **event;
  if (e.kind == EventKind::Alias) {
    return through_alias(e, path, [&](std::size_t& at) { return text_map(at, path); });
  }
  // An empty plain value, or input running out, gives an empty map. A plain `~` or `null` is not
  // empty, so it falls through to the type error.
  if (e.kind == EventKind::Void || (e.kind == EventKind::Scalar && e.plain && e.value.empty())) {
    return Map();
  }
  if (e.kind != EventKind::MappingStart) {
    return tl::unexpected(locate(invalid_type(e, "a map"), e.mark, path));
  }
  Map entries;
  // Keys and values are both read with text, so a nested value fails with `expected a string`
  // under the key's path.
  for (;;) {
    auto key_event = peek(pos);
    if (!key_event) return tl::unexpected(key_event.error());
    if ((*key_event)->kind == EventKind::MappingEnd) {
      ++pos;
      return entries;
    }
    const bool scalar_key = (*key_event)->kind == EventKind::Scalar;
    auto key = text(pos, path);
    if (!key) return tl::unexpected(locate(std::move(key.error()), e.mark, path));
    const std::string value_path = scalar_key ? child_path(path, *key) : unknown_path(path);
    auto value = text(pos, value_path);
    if (!value) return tl::unexpected(locate(std::move(value.error()), e.mark, path));
    // Assignment overwrites, so of two equal keys the later value wins.
    entries[std::move(*key)] = std::move(*value);
  }
}

ReadResult<void> RecordReader::record(std::size_t& pos, const std::string& path,
                                      std::string_view name,
                                      std::span<const std::string_view> fields,
                                      const FieldReader& on_field) {
  auto event = next(pos);
  if (!event) return tl::unexpected(event.error());
  const Event& e = **event;
  if (e.kind == EventKind::Alias) {
    return through_alias(e, path,
                         [&](std::size_t& at) { return record(at, path, name, fields, on_field); });
  }
  if (e.kind == EventKind::Void || (e.kind == EventKind::Scalar && e.plain && e.value.empty())) {
    return {};
  }
  if (e.kind != EventKind::MappingStart) {
    return tl::unexpected(locate(invalid_type(e, name), e.mark, path));
  }
  // Tracks which known fields this mapping has set. It is local to the call, so the same field
  // name in a nested record does not count as a repeat.
  std::vector<bool> seen(fields.size(), false);
  for (;;) {
    auto key_event = peek(pos);
    if (!key_event) return tl::unexpected(key_event.error());
    if ((*key_event)->kind == EventKind::MappingEnd) {
      ++pos;
      return {};
    }
    const bool scalar_key = (*key_event)->kind == EventKind::Scalar;
    const Mark key_mark = (*key_event)->mark;
    // The key is read as text, so a sequence or map key fails with `expected field identifier`.
    auto key = text(pos, path, "field identifier");
    if (!key) return tl::unexpected(locate(std::move(key.error()), e.mark, path));
    std::size_t index = 0;
    while (index < fields.size() && fields[index] != *key) ++index;
    // An unknown key's whole value is skipped, and unknown keys may repeat freely.
    if (index == fields.size()) {
      auto skipped = ignore(pos);
      if (!skipped) return tl::unexpected(locate(std::move(skipped.error()), e.mark, path));
      continue;
    }
    // A repeated key is reported at the repetition, under the path of the mapping holding it.
    if (seen[index]) {
      return tl::unexpected(locate(
          value_error("duplicate field `" + std::string(fields[index]) + "`"), key_mark, path));
    }
    seen[index] = true;
    const std::string value_path = scalar_key ? child_path(path, *key) : unknown_path(path);
    // on_field must consume exactly the value; otherwise the next pass of the loop reads the wrong
    // event as a key.
    auto read = on_field(index, pos, value_path);
    if (!read) return tl::unexpected(locate(std::move(read.error()), e.mark, path));
  }
}

ReadResult<bool> RecordReader::optional_record(std::size_t& pos, const std::string& path,
                                               std::string_view name,
                                               std::span<const std::string_view> fields,
                                               const FieldReader& on_field) {
  // A plain null or empty value means absent: it is consumed, and false is returned with no field
  // read.
  auto null = skip_null(pos);
  if (!null) return tl::unexpected(null.error());
  if (*null) return false;
  auto read = record(pos, path, name, fields, on_field);
  if (!read) return tl::unexpected(read.error());
  return true;
}

ReadResult<void> RecordReader::ignore(std::size_t& pos) {
  // Aliases are not followed: skipping needs no values, only the nesting.
  std::size_t depth = 0;
  // A scalar or alias is one event and ends the loop at depth 0, while a start event keeps the
  // loop going until its matching end.
  do {
    auto event = next(pos);
    if (!event) return tl::unexpected(event.error());
    switch ((*event)->kind) {
      case EventKind::SequenceStart:
      case EventKind::MappingStart: ++depth; break;
      case EventKind::SequenceEnd:
      case EventKind::MappingEnd:
        if (depth > 0) --depth;
        break;
      default: break;
    }
  } while (depth > 0);
  return {};
}

}  // namespace tovu::config::yaml
