// Reading dbt's compiled manifest and the warehouse column lists beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "core/adapters/dbt/manifest/catalog_columns.h"
#include "core/adapters/dbt/manifest/raw_manifest.h"
#include "core/adapters/dbt/manifest/relation_index.h"
#include "core/adapters/dbt_error.h"
#include "lib/json/error.h"

namespace tovu::adapters::dbt {

// Reads `manifest.json`. ManifestRead when the file cannot be read or is not UTF-8,
// ManifestParse (with the reader's message and position) when it is not an acceptable manifest.
// `detail` says how much of nodes other than models and seeds to keep.
tl::expected<RawManifest, DbtAdapterError> read_manifest(const std::filesystem::path& manifest,
                                                         NodeDetail detail = NodeDetail::All);

// The same for a text already in memory (must be UTF-8); the error is the reader's.
tl::expected<RawManifest, json::Error> parse_manifest(std::string_view text);
tl::expected<RawCatalog, json::Error> parse_catalog(std::string_view text);
// Reads and parses a catalog file; the error text is for diagnostics only.
tl::expected<RawCatalog, std::string> read_catalog_file(const std::filesystem::path& path);

// Column names per relation, in position order, from `catalog.json` beside the manifest, or,
// when there is no such file, from dbt Fusion's column index. Empty when neither can be used.
CatalogColumns load_catalog_columns(const std::filesystem::path& manifest);

// Catalog relations to their column names, sorted by `index` (unpositioned columns last; a
// column without `name` is named by its key).
CatalogColumns build_catalog_schemas(const RawCatalog& catalog);

// The relation key (database, schema, alias / identifier) when all three are present, or, under
// `RelationNaming::DatabaseOptional`, when only the database is missing; an empty text is a value.
std::optional<RelationKey> node_relation_key(const RawNode& node,
                                             RelationNaming naming = RelationNaming::ThreePart);
std::optional<RelationKey> source_relation_key(const RawSource& source,
                                               RelationNaming naming = RelationNaming::ThreePart);

}  // namespace tovu::adapters::dbt
