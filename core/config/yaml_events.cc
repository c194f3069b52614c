/*
 * Turns text into the event list that readers use, pulling events from a libyaml parser one at a
 * time. Each anchor is recorded by name against the index of the event that carries it, so aliases
 * are resolved during loading, and an alias to an unknown anchor stops the load. Nesting is
 * counted so loading stops beyond kMaxDepth. Loading ends after the first document, peeking one
 * event ahead to flag any second one. Parser and EventGuard release libyaml's state and event
 * memory on every exit path.
 */
#include "core/config/yaml_events.h"

#include <yaml.h>

#include <map>

namespace tovu::config::yaml {
namespace {

Mark to_mark(const yaml_mark_t& mark) { return Mark{mark.index, mark.line, mark.column}; }

// The parser's own problem, with its position and the construct it was reading. A problem
// found while decoding the bytes has no line and column, only the offset of the byte.
std::string parser_error_text(const yaml_parser_t& parser) {
  // libyaml may leave problem null; a fixed text is used in that case.
  std::string text =
      parser.problem != nullptr ? parser.problem : "libyaml parser failed but there is no error";
  const Mark problem = to_mark(parser.problem_mark);
  if (parser.error == YAML_READER_ERROR) {
    text += " at position " + std::to_string(parser.problem_offset);
  } else {
    text += " at " + mark_text(problem);
  }
  if (parser.context != nullptr) {
    text += ", ";
    text += parser.context;
    const Mark context = to_mark(parser.context_mark);
    if (context.line != problem.line || context.column != problem.column) {
      text += " at " + mark_text(context);
    }
  }
  return text;
}

std::string with_mark(std::string message, const Mark& mark) {
  return message + " at " + mark_text(mark);
}

// Owns the libyaml parser, and copying is deleted so the parser is released once. The text must
// outlive it, because libyaml reads from the string in place.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // False on a syntax problem; `error()` then describes it.
  bool next(yaml_event_t& event) { return yaml_parser_parse(&parser_, &event) != 0; }
  std::string error() const { return parser_error_text(parser_); }

 private:
  yaml_parser_t parser_;
};

// Frees an event's libyaml memory when the loop iteration ends by any path, so scalar text is
// copied into Event before then.
struct EventGuard {
  yaml_event_t& event;
  ~EventGuard() { yaml_event_delete(&event); }
};

}  // namespace

std::string mark_text(const Mark& mark) {
  return "line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

Document load_first_document(std::string_view text) {
  Document doc;
  Parser parser(text);
  // Maps each anchor name to its index in doc.events. A redefined anchor overwrites the entry, so
  // later aliases use the newest definition.
  std::map<std::string, std::size_t> anchors;
  std::size_t depth = 0;

  const auto remember_anchor = [&](const yaml_char_t* anchor) {
    if (anchor != nullptr) {
      // The size before push_back is the index the current event will get.
      anchors[reinterpret_cast<const char*>(anchor)] = doc.events.size();
    }
  };

  for (;;) {
    yaml_event_t event;
    if (!parser.next(event)) {
      // Events read so far are kept, and a reader reports this text when it runs past them.
      doc.error = parser.error();
      return doc;
    }
    EventGuard guard{event};
    Event out;
    out.mark = to_mark(event.start_mark);
    switch (event.type) {
      case YAML_NO_EVENT:
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_START_EVENT: continue;
      case YAML_STREAM_END_EVENT:
        // Only an empty stream reaches here with no events; one Void event then marks the missing
        // value.
        if (doc.events.empty()) {
          out.kind = EventKind::Void;
          doc.events.push_back(std::move(out));
        }
        return doc;
      case YAML_DOCUMENT_END_EVENT: {
        // Anything but the end of the stream after the first document is a second document,
        // including a syntax problem where one would start.
        yaml_event_t next;
        if (!parser.next(next)) {
          doc.more_than_one_document = true;
          return doc;
        }
        EventGuard next_guard{next};
        doc.more_than_one_document = next.type != YAML_STREAM_END_EVENT;
        return doc;
      }
      case YAML_ALIAS_EVENT: {
        // Only anchors seen so far are in the map, so an alias must come after its anchor in the
        // text.
        const auto found = anchors.find(reinterpret_cast<const char*>(event.data.alias.anchor));
        if (found == anchors.end()) {
          doc.error = with_mark("unknown anchor", out.mark);
          return doc;
        }
        out.kind = EventKind::Alias;
        out.target = found->second;
        break;
      }
      case YAML_SCALAR_EVENT:
        remember_anchor(event.data.scalar.anchor);
        out.kind = EventKind::Scalar;
        out.value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                         event.data.scalar.length);
        out.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        // depth counts open collections, so the 129th nested opening fails.
        if (++depth > kMaxDepth) {
          doc.error = with_mark("recursion limit exceeded", out.mark);
          return doc;
        }
        if (event.type == YAML_SEQUENCE_START_EVENT) {
          remember_anchor(event.data.sequence_start.anchor);
          out.kind = EventKind::SequenceStart;
        } else {
          remember_anchor(event.data.mapping_start.anchor);
          out.kind = EventKind::MappingStart;
        }
        break;
      case YAML_SEQUENCE_END_EVENT:
        --depth;
        out.kind = EventKind::SequenceEnd;
        break;
      case YAML_MAPPING_END_EVENT:
        --depth;
        out.kind = EventKind::MappingEnd;
        break;
    }
    doc.events.push_back(std::move(out));
  }
}

}  // namespace tovu::config::yaml
