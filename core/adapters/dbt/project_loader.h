// Turning a read manifest (and the warehouse column lists beside it) into the project model:
// nodes in dependency order with their analysed columns, sources, and lineage edges.
#pragma once

#include <optional>
#include <string>

#include "core/adapters/dbt/manifest/catalog_columns.h"
#include "core/adapters/dbt/manifest/raw_manifest.h"
#include "core/adapters/dbt/manifest/relation_index.h"
#include "core/model/model.h"
#include "lib/sql/dialect.h"

namespace tovu::adapters::dbt {

// The SQL dialect for a manifest's adapter type, matched after ASCII lower-casing; generic for
// an unknown or missing type.
sql::Dialect dialect_for_adapter(const std::optional<std::string>& adapter_type);

// `RelationNaming::DatabaseOptional` for the spark and databricks adapters (matched as for the
// dialect), `RelationNaming::ThreePart` for every other adapter type and for none.
RelationNaming relation_naming_for_adapter(const std::optional<std::string>& adapter_type);

// Builds the project from an already read manifest. Never fails: SQL that cannot be parsed or
// followed only reduces what is known.
model::ParsedProject load_project(const RawManifest& manifest, const CatalogColumns& catalog);

}  // namespace tovu::adapters::dbt
