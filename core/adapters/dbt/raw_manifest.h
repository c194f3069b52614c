// The parts of dbt's manifest.json and catalog.json that tovu reads, as read: field names are
// the JSON keys; optional fields were absent or null. Everything else in the files is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
    std::size_t i = index_of(key, hash(key));
    return i == npos ? nullptr : &entries_[i].second;
  }

  T& insert_or_assign(std::string key, T value) {
    const std::size_t h = hash(key);
    std::size_t i = index_of(key, h);
    if (i != npos) {
      entries_[i].second = std::move(value);
      return entries_[i].second;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (!slots_.empty()) {
      hashes_.push_back(h);
      if (entries_.size() * 2 > slots_.size()) {
        rebuild(slots_.size() * 2);
      } else {
        place(entries_.size() - 1, h);
      }
    } else if (entries_.size() > kLinearLimit) {
      hashes_.reserve(entries_.size() * 2);
      for (const auto& e : entries_) hashes_.push_back(hash(e.first));
      rebuild(64);
    }
    return entries_.back().second;
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Small maps (a node's columns) are searched linearly; larger ones get an open-addressing
  // index of entry positions, so keys are stored once.
  static constexpr std::size_t kLinearLimit = 16;

  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

  std::size_t index_of(std::string_view key, std::size_t h) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return i;
      }
      return npos;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
      std::uint32_t slot = slots_[s];
      if (slot == 0) return npos;
      std::size_t i = slot - 1;
      if (hashes_[i] == h && entries_[i].first == key) return i;
    }
  }

  void place(std::size_t i, std::size_t h) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = h & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }

  void rebuild(std::size_t capacity) {
    while (capacity < entries_.size() * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(i, hashes_[i]);
  }

  std::vector<Entry> entries_;
  std::vector<std::size_t> hashes_;   // per entry, once indexed
  std::vector<std::uint32_t> slots_;  // entry position + 1; 0 is empty; size a power of two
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
