// The parts of dbt's manifest.json and catalog.json that tovu reads, as read: field names are
// the JSON keys; optional fields were absent or null. Everything else in the files is skipped.
// A manifest's texts are views into its own `TextArena`: valid while the manifest lives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
    char* at = static_cast<char*>(allocate(text.size(), 1));
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // A copy of `items` (never destroyed: only for trivially destructible values).
  template <typename T>
  std::span<const T> keep_array(std::span<const T> items) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    T* at = static_cast<T*>(allocate(items.size_bytes(), alignof(T)));
    std::uninitialized_copy(items.begin(), items.end(), at);
    return {at, items.size()};
  }

  // Everything kept after a mark can be given up at once (a record read in vain).
  struct Mark {
    std::size_t blocks;
    char* next;
    std::size_t left;
    std::size_t kept;
  };
  Mark mark() const { return Mark{blocks_.size(), next_, left_, kept_}; }
  void rewind(const Mark& m);

  void* allocate(std::size_t size, std::size_t align) {
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
    if (pad + size > left_) {
      add_block(size + align);
      pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
    }
    char* at = next_ + pad;
    next_ = at + size;
    left_ -= pad + size;
    return at;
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

// Whole pages straight from the system; `bytes` is the size asked for, on both calls.
void* map_pages(std::size_t bytes);
void unmap_pages(void* p, std::size_t bytes);

// Large arrays (a manifest's node entries) are mapped straight from the system and given back
// whole when freed, rather than leaving heap space behind that later allocations may not fit.
template <typename T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <typename U>
  MappedAllocator(const MappedAllocator<U>&) {}  // NOLINT: converting, as allocators are
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    return static_cast<T*>(bytes >= kMapped ? map_pages(bytes) : ::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kMapped) {
      unmap_pages(p, bytes);
    } else {
      ::operator delete(p);
    }
  }
  friend bool operator==(const MappedAllocator&, const MappedAllocator&) { return true; }

 private:
  static constexpr std::size_t kMapped = 256 * 1024;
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

  // Empty again, keeping the room (for a map reused as a buffer).
  void clear() {
    entries_.clear();
    hashes_.clear();
    slots_.clear();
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

  std::vector<Entry, MappedAllocator<Entry>> entries_;
  std::vector<std::size_t, MappedAllocator<std::size_t>> hashes_;     // per entry, once indexed
  std::vector<std::uint32_t, MappedAllocator<std::uint32_t>> slots_;  // entry position + 1; 0 is
                                                                      // empty; a power of two
};

// A map read whole and then frozen into a manifest's arena: the same entries, order and
// lookups as the RawMap it was made from, without a heap allocation per map.
template <typename T>
class RawTable {
 public:
  struct Entry {
    std::string_view first;
    T second;
  };

  RawTable() = default;
  // Copies `map` into `arena`.
  static RawTable freeze(const RawMap<T, std::string_view>& map, TextArena& arena) {
    static_assert(std::is_trivially_destructible_v<T>);
    RawTable out;
    const std::size_t n = map.size();
    if (n == 0) return out;
    auto* entries = static_cast<Entry*>(arena.allocate(n * sizeof(Entry), alignof(Entry)));
    for (std::size_t i = 0; i < n; ++i) new (entries + i) Entry{map[i].first, map[i].second};
    out.entries_ = {entries, n};
    if (n > kLinearLimit) {
      auto* order = static_cast<std::uint32_t*>(
          arena.allocate(n * sizeof(std::uint32_t), alignof(std::uint32_t)));
      for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
      std::sort(order, order + n, [&](std::uint32_t a, std::uint32_t b) {
        return entries[a].first < entries[b].first;
      });
      out.sorted_ = {order, n};
    }
    return out;
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }

  // The value stored under `key`, or null.
  const T* find(std::string_view key) const {
    if (sorted_.empty()) {
      // Column names often differ only at the end (attr_1, attr_2): the last byte first.
      for (const Entry& e : entries_) {
        if (e.first.size() == key.size() && (key.empty() || e.first.back() == key.back()) &&
            e.first == key) {
          return &e.second;
        }
      }
      return nullptr;
    }
    auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), key,
        [&](std::uint32_t i, std::string_view k) { return entries_[i].first < k; });
    if (it == sorted_.end() || entries_[*it].first != key) return nullptr;
    return &entries_[*it].second;
  }

 private:
  static constexpr std::size_t kLinearLimit = 16;
  std::span<const Entry> entries_;
  std::span<const std::uint32_t> sorted_;  // entry positions in key order, for larger tables
};

struct RawManifestMetadata {
  std::optional<std::string> adapter_type;
};

struct RawDependsOn {
  std::span<const std::string_view> nodes;
};

struct RawNodeConfig {
  std::optional<std::string_view> materialized;
};

struct RawColumnDoc {
  std::optional<std::string_view> data_type;
};

template <typename T>
using RawTextMap = RawMap<T, std::string_view>;

// How much of the nodes that are neither models nor seeds is kept: everything, or only their
// unique id and resource type (all the project loader looks at; the rest is still checked).
enum class NodeDetail { All, ModelsAndSeeds };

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
  RawTable<RawColumnDoc> columns;  // column name -> documentation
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
