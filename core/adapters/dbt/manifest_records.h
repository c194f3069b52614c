// The record readers behind manifest.json decoding, shared by the in-memory parse and the
// windowed file read. Each reads one value at the reader's cursor.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/adapters/dbt/raw_manifest.h"
#include "lib/json/decode.h"

namespace tovu::adapters::dbt {

// A map of records: a repeated key replaces the earlier entry.
template <typename T, typename ReadOne>
bool read_map(json::Reader& r, RawMap<T>& out, ReadOne read_one) {
  return json::read_object(r, [&](std::string_view key_view) {
    std::string key(key_view);
    T value;
    if (!read_one(r, value)) return false;
    out.insert_or_assign(std::move(key), std::move(value));
    return true;
  });
}

bool read_node(json::Reader& r, RawNode& out);
bool read_source(json::Reader& r, RawSource& out);
bool read_manifest_metadata(json::Reader& r, RawManifestMetadata& out);
// The whole document's top-level value.
bool read_manifest_record(json::Reader& r, RawManifest& out);

}  // namespace tovu::adapters::dbt
