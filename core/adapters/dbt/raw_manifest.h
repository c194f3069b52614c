// The parts of dbt's manifest.json and catalog.json that tovu reads, as read: field names are
// the JSON keys; optional fields were absent or null. Everything else in the files is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovu::adapters::dbt {

// A JSON object used as a map: entries in document order of their first appearance; a key
// repeated in one object replaces the earlier entry's value (which keeps its place).
template <typename T>
class RawMap {
 public:
  using Entry = std::pair<std::string, T>;

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }

  // The value stored under `key`, or null.
  const T* find(std::string_view key) const {
    std::size_t i = index_of(key);
    return i == npos ? nullptr : &entries_[i].second;
  }

  T& insert_or_assign(std::string key, T value) {
    std::size_t i = index_of(key);
    if (i != npos) {
      entries_[i].second = std::move(value);
      return entries_[i].second;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (!index_.empty()) {
      index_.emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() > kLinearLimit) {
      build_index();
    }
    return entries_.back().second;
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Small maps (a node's columns) are searched linearly; larger ones get a hash index.
  static constexpr std::size_t kLinearLimit = 8;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };

  std::size_t index_of(std::string_view key) const {
    if (index_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return i;
      }
      return npos;
    }
    auto it = index_.find(key);
    return it == index_.end() ? npos : it->second;
  }

  void build_index() {
    index_.reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

struct RawManifestMetadata {
  std::optional<std::string> adapter_type;
};

struct RawDependsOn {
  std::vector<std::string> nodes;
};

struct RawNodeConfig {
  std::optional<std::string> materialized;
};

struct RawColumnDoc {
  std::optional<std::string> data_type;
};

// One entry of the manifest's `nodes`: models, seeds, tests, snapshots and every other resource.
struct RawNode {
  std::string unique_id;
  std::string resource_type;
  std::string name;
  std::optional<std::string> database;
  std::optional<std::string> schema;
  std::optional<std::string> alias;
  RawDependsOn depends_on;
  std::optional<std::string> compiled_code;
  RawMap<RawColumnDoc> columns;  // column name -> documentation
  RawNodeConfig config;
};

struct RawSource {
  std::string unique_id;
  std::string name;
  std::optional<std::string> database;
  std::optional<std::string> schema;
  std::optional<std::string> identifier;
};

struct RawManifest {
  RawMap<RawNode> nodes;      // unique id -> node
  RawMap<RawSource> sources;  // unique id -> source
  RawManifestMetadata metadata;
};

struct RawCatalogColumn {
  std::optional<std::string> name;
  std::optional<std::int64_t> index;
};

struct RawCatalogRelation {
  RawMap<RawCatalogColumn> columns;  // column key -> column
};

struct RawCatalog {
  RawMap<RawCatalogRelation> nodes;
  RawMap<RawCatalogRelation> sources;
};

}  // namespace tovu::adapters::dbt
