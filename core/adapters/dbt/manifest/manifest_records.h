// The record readers behind manifest.json decoding, shared by the in-memory parse and the
// windowed file read. Each reads one value at the reader's cursor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/dbt/manifest/raw_manifest.h"
#include "lib/json/decode.h"

namespace tovu::adapters::dbt {

// A map of records: a repeated key replaces the earlier entry. `key_of` makes the stored key
// from the key as read (which is only valid until the value's first string is read).
template <typename T, typename Key, typename ReadOne, typename KeyOf>
bool read_map(json::Reader& r, RawMap<T, Key>& out, ReadOne read_one, KeyOf key_of) {
  return json::read_object(r, [&](std::string_view key_view) {
    Key key = key_of(key_view);
    T value;
    if (!read_one(r, value)) return false;
    out.insert_or_assign(std::move(key), std::move(value));
    return true;
  });
}

// A string, kept in `arena`; the messages are those of `json::read_string`.
inline bool read_text(json::Reader& r, TextArena& arena, std::string_view& out) {
  const int c = r.peek();
  if (c == '"') {
    std::string_view s;
    if (!r.string(s)) return false;
    out = arena.keep(s);
    return true;
  }
  if (c < 0) return r.fail_peek(json::kEofValue);
  return r.fail_invalid_type("a string");
}

// Null gives none; anything else must be a string (as `json::read_optional_string`).
inline bool read_optional_text(json::Reader& r, TextArena& arena,
                               std::optional<std::string_view>& out) {
  if (r.peek() == 'n') {
    bool unused;
    out.reset();
    return r.literal(unused);
  }
  std::string_view s;
  if (!read_text(r, arena, s)) return false;
  out = s;
  return true;
}

// What node records are read with: the manifest's arena, and buffers reused from one node to
// the next for the lists and tables that end up in the arena.
struct NodeBuffers {
  NodeBuffers(TextArena& arena, NodeDetail detail) : text(arena), detail(detail) {}
  TextArena& text;
  NodeDetail detail;
  std::vector<std::string_view> list;
  RawMap<RawColumnDoc, std::string_view> columns;
  std::string id;
  std::string type;
};

bool read_node(json::Reader& r, NodeBuffers& buffers, RawNode& out);
bool read_source(json::Reader& r, TextArena& arena, RawSource& out);
bool read_manifest_metadata(json::Reader& r, RawManifestMetadata& out);
// The whole document's top-level value.
bool read_manifest_record(json::Reader& r, RawManifest& out, NodeDetail detail = NodeDetail::All);

}  // namespace tovu::adapters::dbt
