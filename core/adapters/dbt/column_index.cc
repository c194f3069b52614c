#include "core/adapters/dbt/column_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/parquet/parquet.h"

namespace tovu::adapters::dbt {

namespace {

// Columns without a position sort after every positioned one.
constexpr std::int64_t kNoPosition = std::numeric_limits<std::int64_t>::max();

// Run-length and dictionary encoding let a small file repeat one long name for billions of rows;
// an index beyond this size (tens of millions of columns) is treated as unreadable rather than
// exhausting memory.
constexpr std::size_t kMaxIndexBytes = std::size_t{1} << 30;

enum class Role : std::uint8_t { Ignored, Id, Name, Position };

// A column of a relation; its name lives in the shared text arena until the lists are built.
struct Entry {
  std::size_t relation;
  std::int64_t position;
  std::size_t offset;
  std::size_t length;
};

// Transparent hashing so that a row's id, a view into the page, is looked up without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

std::optional<CatalogColumns> read_column_index(const std::filesystem::path& parquet_file) {
  auto reader = parquet::Reader::open(parquet_file);
  if (!reader) return std::nullopt;

  std::vector<Role> roles;
  for (const parquet::Field& field : reader->fields()) {
    if (field.name == "unique_id") {
      roles.push_back(Role::Id);
    } else if (field.name == "column_name") {
      roles.push_back(Role::Name);
    } else if (field.name == "column_index") {
      roles.push_back(Role::Position);
    } else {
      roles.push_back(Role::Ignored);
    }
  }

  // Relations in order of first appearance; rows of one relation usually come together, so the
  // previous row's relation is tried before the map. Columns go to one flat list (names to one
  // text arena) and are grouped by relation at the end: far fewer allocations than a list per
  // relation.
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> slot_of;
  std::vector<std::string> relations;
  std::vector<Entry> entries;
  std::size_t last_slot = std::numeric_limits<std::size_t>::max();
  std::string names_text;
  std::size_t held = 0;

  for (;;) {
    auto more = reader->next();
    if (!more) return std::nullopt;  // one unreadable row discards the whole index
    if (!*more) break;
    std::span<const parquet::Value> row = reader->row();
    std::optional<std::string_view> id;
    std::optional<std::string_view> name;
    std::int64_t position = kNoPosition;
    // A field of another value type counts as absent; of repeated names the later one wins.
    for (std::size_t i = 0; i < row.size(); ++i) {
      const parquet::Value& value = row[i];
      switch (roles[i]) {
        case Role::Id:
          if (value.type == parquet::Type::String) id = value.bytes;
          break;
        case Role::Name:
          if (value.type == parquet::Type::String) name = value.bytes;
          break;
        case Role::Position:
          if (value.type == parquet::Type::Int64) position = value.integer;
          break;
        case Role::Ignored:
          break;
      }
    }
    if (!id || !name) continue;
    if (last_slot >= relations.size() || relations[last_slot] != *id) {
      auto found = slot_of.find(*id);
      if (found == slot_of.end()) {
        held += 2 * id->size();
        found = slot_of.emplace(std::string(*id), relations.size()).first;
        relations.emplace_back(*id);
      }
      last_slot = found->second;
    }
    held += sizeof(Entry) + name->size();
    if (held > kMaxIndexBytes) return std::nullopt;
    entries.push_back(Entry{last_slot, position, names_text.size(), name->size()});
    names_text.append(*name);
  }

  // Group by relation keeping file order (a counting sort), then order each group by position.
  std::vector<std::size_t> starts(relations.size() + 1, 0);
  for (const Entry& e : entries) ++starts[e.relation + 1];
  for (std::size_t r = 0; r < relations.size(); ++r) starts[r + 1] += starts[r];
  std::vector<Entry> grouped(entries.size());
  {
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (const Entry& e : entries) grouped[next[e.relation]++] = e;
  }
  entries = {};

  auto by_position = [](const Entry& a, const Entry& b) { return a.position < b.position; };
  CatalogColumns columns;
  columns.reserve(relations.size());
  for (std::size_t r = 0; r < relations.size(); ++r) {
    auto first = grouped.begin() + static_cast<std::ptrdiff_t>(starts[r]);
    auto last = grouped.begin() + static_cast<std::ptrdiff_t>(starts[r + 1]);
    // Writers list columns in position order, so the sort is usually a no-op.
    if (!std::is_sorted(first, last, by_position)) std::stable_sort(first, last, by_position);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(last - first));
    for (auto e = first; e != last; ++e) names.emplace_back(names_text, e->offset, e->length);
    columns.emplace(std::move(relations[r]), std::move(names));
  }
  return columns;
}

}  // namespace tovu::adapters::dbt
