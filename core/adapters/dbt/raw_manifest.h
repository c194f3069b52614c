// The parts of dbt's manifest.json and catalog.json that tovu reads, as read: field names are
// the JSON keys; optional fields were absent or null. Everything else in the files is skipped.
// A manifest's texts are views into its own `TextArena`: valid while the manifest lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::adapters::dbt {

// Text kept from a manifest, copied into large blocks that are given back to the system
// together: a manifest of 100 MB keeps tens of thousands of texts only until its project is
// built, and they should leave no holes behind in the heap.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&& other) noexcept { swap(other); }
  TextArena& operator=(TextArena&& other) noexcept {
    TextArena(std::move(other)).swap(*this);
    return *this;
  }
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();

  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text) {
    if (text.size() > left_) add_block(text.size());
    char* at = next_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    left_ -= text.size();
    return {at, text.size()};
  }

 private:
  struct Block {
    char* data;
    std::size_t size;
  };
  void add_block(std::size_t at_least);
  void swap(TextArena& other) noexcept {
    std::swap(blocks_, other.blocks_);
    std::swap(next_, other.next_);
    std::swap(left_, other.left_);
    std::swap(kept_, other.kept_);
  }

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t kept_ = 0;  // bytes in full blocks, for sizing the next one
};

// A JSON object used as a map: entries in document order of their first appearance; a key
// repeated in one object replaces the earlier entry's value (which keeps its place).
template <typename T, typename Key = std::string>
class RawMap {
 public:
  using Entry = std::pair<Key, T>;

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

  T& insert_or_assign(Key key, T value) {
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
  std::vector<std::string_view> nodes;
};

struct RawNodeConfig {
  std::optional<std::string_view> materialized;
};

struct RawColumnDoc {
  std::optional<std::string_view> data_type;
};

template <typename T>
using RawTextMap = RawMap<T, std::string_view>;

// One entry of the manifest's `nodes`: models, seeds, tests, snapshots and every other resource.
struct RawNode {
  std::string_view unique_id;
  std::string_view resource_type;
  std::string_view name;
  std::optional<std::string_view> database;
  std::optional<std::string_view> schema;
  std::optional<std::string_view> alias;
  RawDependsOn depends_on;
  std::optional<std::string_view> compiled_code;
  RawTextMap<RawColumnDoc> columns;  // column name -> documentation
  RawNodeConfig config;
};

struct RawSource {
  std::string_view unique_id;
  std::string_view name;
  std::optional<std::string_view> database;
  std::optional<std::string_view> schema;
  std::optional<std::string_view> identifier;
};

struct RawManifest {
  RawTextMap<RawNode> nodes;      // unique id -> node
  RawTextMap<RawSource> sources;  // unique id -> source
  RawManifestMetadata metadata;
  TextArena text;  // holds every text viewed above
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
