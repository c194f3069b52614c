#include "core/adapters/dbt/column_index.h"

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
#include <unordered_map>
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
    if (field.name == "column_index" && field.type == parquet::Type::Int64) roles.position.push_back(i);
  }
  return roles;
}

// One role's values for the rows of a batch. With one field (the usual case) they are that field's
// values as read; with several, the later field that holds a value wins, row by row.
class RoleValues {
 public:
  std::span<const parquet::Value> gather(const parquet::Reader& reader, const std::vector<std::size_t>& fields,
                                         std::size_t rows) {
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

// A relation's columns as they are read. The names go straight into the result map; positions
// are kept beside them only to order the names at the end.
struct Relation {
  std::vector<std::string>* names;
  std::vector<std::int64_t> positions;
  bool sorted = true;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Stable sort of one relation's names by position.
void order_by_position(Relation& relation) {
  std::vector<std::size_t> order(relation.positions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return relation.positions[a] < relation.positions[b]; });
  std::vector<std::string> names;
  names.reserve(order.size());
  for (std::size_t k : order) names.push_back(std::move((*relation.names)[k]));
  *relation.names = std::move(names);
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

  CatalogColumns columns;
  // Slot of each relation, keyed by views of the result map's own keys (which never move).
  std::unordered_map<std::string_view, std::size_t, TextHash, std::equal_to<>> slot_of;
  std::vector<Relation> relations;
  Relation* current = nullptr;
  std::string_view current_id;  // the key of `current` in `columns`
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
    std::span<const parquet::Value> positions = positions_buffer.gather(*reader, roles.position, rows);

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
      std::size_t first = r;
      while (first < end && (ids[first].is_null() || names[first].is_null())) ++first;
      if (first == end) {
        r = end;
        continue;
      }
      r = first;

      if (current == nullptr || !same_text(current_id, id)) {
        auto found = slot_of.find(id);
        if (found == slot_of.end()) {
          held += 2 * id.size() + sizeof(Relation);
          auto entry = columns.try_emplace(std::string(id)).first;
          found = slot_of.emplace(std::string_view(entry->first), relations.size()).first;
          relations.push_back(Relation{&entry->second, {}, true});
        }
        current = &relations[found->second];
        current_id = found->first;
      }

      std::vector<std::string>& list = *current->names;
      const std::size_t needed = list.size() + (end - r);
      if (needed > list.capacity()) {
        // Exact for a relation read in one run, doubling for one spread over many.
        const std::size_t capacity = std::max(needed, 2 * list.capacity());
        list.reserve(capacity);
        current->positions.reserve(capacity);
      }
      for (std::size_t k = r; k < end; ++k) {
        if (ids[k].is_null() || names[k].is_null()) continue;
        const std::string_view name = names[k].bytes;
        const std::int64_t position =
            positions.empty() || positions[k].is_null() ? kNoPosition : positions[k].integer;
        held += sizeof(std::string) + sizeof(std::int64_t) + name.size();
        if (held > kMaxIndexBytes) return std::nullopt;
        if (!current->positions.empty() && position < current->positions.back()) current->sorted = false;
        current->positions.push_back(position);
        list.emplace_back(name);
      }
      r = end;
    }
  }

  // Writers list columns in position order, so this is usually nothing to do.
  for (Relation& relation : relations) {
    if (!relation.sorted) order_by_position(relation);
  }
  return columns;
}

}  // namespace tovu::adapters::dbt
