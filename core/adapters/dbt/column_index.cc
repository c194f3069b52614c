#include "core/adapters/dbt/column_index.h"

#include <algorithm>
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
  // previous row's relation is tried before the map.
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> slot_of;
  std::vector<std::pair<std::string, std::vector<Entry>>> relations;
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
    if (last_slot >= relations.size() || relations[last_slot].first != *id) {
      auto found = slot_of.find(*id);
      if (found == slot_of.end()) {
        held += 2 * id->size();
        found = slot_of.emplace(std::string(*id), relations.size()).first;
        relations.emplace_back(std::string(*id), std::vector<Entry>{});
      }
      last_slot = found->second;
    }
    held += sizeof(Entry) + name->size();
    if (held > kMaxIndexBytes) return std::nullopt;
    relations[last_slot].second.push_back(Entry{position, names_text.size(), name->size()});
    names_text.append(*name);
  }

  CatalogColumns columns;
  columns.reserve(relations.size());
  for (auto& [id, entries] : relations) {
    auto by_position = [](const Entry& a, const Entry& b) { return a.position < b.position; };
    // Writers list columns in position order, so the sort is usually a no-op.
    if (!std::is_sorted(entries.begin(), entries.end(), by_position)) {
      std::stable_sort(entries.begin(), entries.end(), by_position);
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const Entry& e : entries) names.emplace_back(names_text, e.offset, e.length);
    columns.emplace(std::move(id), std::move(names));
  }
  return columns;
}

}  // namespace tovu::adapters::dbt
