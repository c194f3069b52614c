// The first document of a YAML stream as a flat list of parser events, the way a record reader
// consumes it: scalars keep whether they were written plain, aliases point at the event that
// carries their anchor, and a syntax problem ends the list and is reported when a reader runs
// past the last event.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::config::yaml {

// A position in the text; zero-based, as the parser reports it.
struct Mark {
  std::size_t index = 0;
  std::size_t line = 0;
  std::size_t column = 0;
};

// "line L column C", both one-based.
std::string mark_text(const Mark& mark);

enum class EventKind { Void, Scalar, Alias, SequenceStart, SequenceEnd, MappingStart, MappingEnd };

struct Event {
  EventKind kind = EventKind::Void;
  Mark mark;
  std::string value;       // scalar text
  bool plain = false;      // scalar written without quotes or block indicators
  std::size_t target = 0;  // alias: index of the anchored event
};

struct Document {
  std::vector<Event> events;
  // Set when the events stop early: the problem a reader reports when it needs the next event.
  std::optional<std::string> error;
  bool more_than_one_document = false;
};

// Nesting deeper than this is refused while loading, so that hostile input cannot make the
// parser's stacks, or anything walking the events, grow without bound.
inline constexpr std::size_t kMaxDepth = 128;

// Parses `text` (valid UTF-8). An empty stream gives one Void event.
Document load_first_document(std::string_view text);

}  // namespace tovu::config::yaml
