#include "core/adapters/dbt/manifest/column_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <string>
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

// The fields that can give one of the three values, in field order. Only a field of the right
// value type can ever hold a usable value, so the others are not read at all.
struct RoleFields {
  std::vector<std::size_t> id, name, position;
};

RoleFields find_role_fields(const std::vector<parquet::Field>& fields) {
  RoleFields roles;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const parquet::Field& field = fields[i];
    if (field.name == "unique_id" && field.type == parquet::Type::String) roles.id.push_back(i);
    if (field.name == "column_name" && field.type == parquet::Type::String) roles.name.push_back(i);
    if (field.name == "column_index" && field.type == parquet::Type::Int64)
      roles.position.push_back(i);
  }
  return roles;
}

// One role's values for the rows of a batch. With one field (the usual case) they are that field's
// values as read; with several, the later field that holds a value wins, row by row.
class RoleValues {
 public:
  std::span<const parquet::Value> gather(const parquet::Reader& reader,
                                         const std::vector<std::size_t>& fields, std::size_t rows) {
    if (fields.empty()) return {};
    if (fields.size() == 1) return reader.batch(fields[0]);
    merged_.assign(rows, parquet::Value{});
    for (std::size_t field : fields) {
      std::span<const parquet::Value> values = reader.batch(field);
      for (std::size_t r = 0; r < rows; ++r) {
        if (!values[r].is_null()) merged_[r] = values[r];
      }
    }
    return merged_;
  }

 private:
  std::vector<parquet::Value> merged_;
};

// A relation's columns as they are read; moved into the result map at the end.
struct Relation {
  Relation(std::size_t id_offset, std::size_t id_size) : id_offset(id_offset), id_size(id_size) {}

  std::size_t id_offset, id_size;  // in the ids' text
  std::vector<std::string> names;
  // The names' positions, kept only to order the names at the end. Writers give consecutive ones
  // (first, first + 1, ...), which need nothing but `first_position`; any other sequence is
  // stored in full from the point where it departs.
  std::int64_t first_position = 0;
  bool consecutive = true;
  bool sorted = true;                   // never decreasing
  std::vector<std::int64_t> positions;  // only once not consecutive

  // Records the position of the name about to be appended.
  void add_position(std::int64_t position) {
    const auto count = static_cast<std::int64_t>(names.size());
    if (consecutive) {
      if (count == 0) {
        first_position = position;
        return;
      }
      if (first_position <= kNoPosition - count && position == first_position + count) return;
      consecutive = false;
      positions.reserve(names.capacity());
      for (std::int64_t k = 0; k < count; ++k) positions.push_back(first_position + k);
    }
    if (position < positions.back()) sorted = false;
    positions.push_back(position);
  }
};

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Finds a relation by id: open addressing over one flat array that holds each slot's hash, so
// that a lookup touches a cache line or two rather than a chain of heap nodes, and a relation's id
// is compared only on an equal hash.
class RelationsById {
 public:
  // The slot of the relation with this id in `relations`, appending a new one (and its id to
  // `ids`) when there is none.
  std::size_t find_or_add(std::string_view id, std::vector<Relation>& relations, std::string& ids) {
    if (2 * (relations.size() + 1) > table_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(id);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Entry& entry = table_[i];
      if (entry.slot == kEmpty) {
        entry = Entry{hash, relations.size()};
        relations.emplace_back(ids.size(), id.size());
        ids.append(id);
        return entry.slot;
      }
      const Relation& relation = relations[entry.slot];
      if (entry.hash == hash &&
          same_text(std::string_view(ids).substr(relation.id_offset, relation.id_size), id)) {
        return entry.slot;
      }
    }
  }

 private:
  static constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
  struct Entry {
    std::size_t hash = 0;
    std::size_t slot = kEmpty;
  };

  void grow() {
    std::vector<Entry> table(std::max<std::size_t>(64, 2 * table_.size()));
    const std::size_t mask = table.size() - 1;
    for (const Entry& entry : table_) {
      if (entry.slot == kEmpty) continue;
      std::size_t i = entry.hash & mask;
      while (table[i].slot != kEmpty) i = (i + 1) & mask;
      table[i] = entry;
    }
    table_ = std::move(table);
  }

  std::vector<Entry> table_;  // a power of two in size, at most half full
};

// Stable sort of one relation's names by position.
void order_by_position(Relation& relation) {
  std::vector<std::size_t> order(relation.positions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return relation.positions[a] < relation.positions[b];
  });
  std::vector<std::string> names;
  names.reserve(order.size());
  for (std::size_t k : order) names.push_back(std::move(relation.names[k]));
  relation.names = std::move(names);
}

}  // namespace

std::optional<CatalogColumns> read_column_index(const std::filesystem::path& parquet_file) {
  auto reader = parquet::Reader::open(parquet_file);
  if (!reader) return std::nullopt;

  const RoleFields roles = find_role_fields(reader->fields());
  std::vector<std::size_t> wanted;
  // Without an id or a name field no row counts, but every page is still read and checked.
  if (!roles.id.empty() && !roles.name.empty()) {
    wanted.insert(wanted.end(), roles.id.begin(), roles.id.end());
    wanted.insert(wanted.end(), roles.name.begin(), roles.name.end());
    wanted.insert(wanted.end(), roles.position.begin(), roles.position.end());
  }
  reader->select(wanted);

  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<Relation> relations;  // in order of first appearance
  // The relations' ids back to back: kept together, the result's keys are made at the end from
  // bytes read in order rather than from a heap string each that has long left the cache.
  std::string ids_text;
  RelationsById by_id;
  std::size_t current = kNone;  // slot of the last run's relation
  std::size_t held = 0;
  RoleValues ids_buffer, names_buffer, positions_buffer;

  for (;;) {
    auto batch = reader->next_batch();
    if (!batch) return std::nullopt;  // one unreadable row discards the whole index
    const std::size_t rows = *batch;
    if (rows == 0) break;
    if (wanted.empty()) continue;
    std::span<const parquet::Value> ids = ids_buffer.gather(*reader, roles.id, rows);
    std::span<const parquet::Value> names = names_buffer.gather(*reader, roles.name, rows);
    std::span<const parquet::Value> positions =
        positions_buffer.gather(*reader, roles.position, rows);

    // Rows of one relation come together in every writer's output: each run of equal ids costs
    // one lookup, one reservation and then only the names' own copies.
    std::size_t r = 0;
    while (r < rows) {
      if (ids[r].is_null()) {
        ++r;
        continue;
      }
      const std::string_view id = ids[r].bytes;
      std::size_t end = r + 1;
      while (end < rows && (ids[end].is_null() || same_text(ids[end].bytes, id))) ++end;
      // A relation exists only once one of its rows has a name.
      while (r < end && (ids[r].is_null() || names[r].is_null())) ++r;
      if (r == end) continue;

      if (current == kNone ||
          !same_text(std::string_view(ids_text).substr(relations[current].id_offset,
                                                       relations[current].id_size),
                     id)) {
        const std::size_t count = relations.size();
        current = by_id.find_or_add(id, relations, ids_text);
        if (relations.size() != count) held += 2 * id.size() + sizeof(Relation);
      }
      Relation& relation = relations[current];
      const std::size_t needed = relation.names.size() + (end - r);
      if (needed > relation.names.capacity()) {
        // Exact for a relation read in one run, doubling for one spread over many.
        const std::size_t capacity = std::max(needed, 2 * relation.names.capacity());
        relation.names.reserve(capacity);
        if (!relation.consecutive) relation.positions.reserve(capacity);
      }
      for (; r < end; ++r) {
        if (ids[r].is_null() || names[r].is_null()) continue;
        const std::string_view name = names[r].bytes;
        const std::int64_t position =
            positions.empty() || positions[r].is_null() ? kNoPosition : positions[r].integer;
        held += sizeof(std::string) + sizeof(std::int64_t) + name.size();
        if (held > kMaxIndexBytes) return std::nullopt;
        relation.add_position(position);
        relation.names.emplace_back(name);
      }
    }
  }

  CatalogColumns columns;
  columns.reserve(relations.size());
  for (Relation& relation : relations) {
    // Writers list columns in position order, so this is usually nothing to do.
    if (!relation.sorted) order_by_position(relation);
    columns.emplace(ids_text.substr(relation.id_offset, relation.id_size),
                    std::move(relation.names));
  }
  return columns;
}

}  // namespace tovu::adapters::dbt
