// The two maps a project load builds for the SQL analysis: which node or source a table name
// stands for, and the output columns of the models analysed so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/model.h"

namespace tovu::adapters::dbt {

// A relation's warehouse name: database, schema and identifier, compared as exact texts. The
// database is absent only for relations named schema.identifier (see `RelationNaming`); an empty
// database text is a value, not an absence.
struct RelationKey {
  std::optional<std::string> database;
  std::string schema;
  std::string identifier;
  friend bool operator==(const RelationKey&, const RelationKey&) = default;
};

struct RelationKeyHash {
  std::size_t operator()(const RelationKey& k) const noexcept {
    std::hash<std::string_view> h;
    std::size_t seed = k.database ? h(*k.database) : 0x51ed270b27a3e1c5ULL;
    seed ^= h(k.schema) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= h(k.identifier) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};

// Which manifest entries have a relation. dbt-spark, and Databricks on the Hive metastore, write
// `database: null` and name every relation schema.identifier: there a missing database still
// leaves a relation, keyed without it. Everywhere else all three names are needed.
enum class RelationNaming : std::uint8_t { ThreePart, DatabaseOptional };

// Relation key to the node or source that owns it; a model or seed wins over a source.
using RelationIndex = std::unordered_map<RelationKey, model::Upstream, RelationKeyHash>;

// Output column names of every model analysed earlier in the same load (empty when unknown).
using KnownColumns =
    std::unordered_map<model::NodeId, std::vector<model::ColumnName>, model::IdentHash>;

}  // namespace tovu::adapters::dbt
