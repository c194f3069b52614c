#pragma once

#include <filesystem>
#include <optional>

#include "core/adapters/dbt/manifest/catalog_columns.h"

namespace tovu::adapters::dbt {

// Reads dbt Fusion's column index (`index/dbt.node_columns.parquet`) into catalog columns.
// None when the file is missing, unreadable, not valid Parquet, or any row cannot be read.
std::optional<CatalogColumns> read_column_index(const std::filesystem::path& parquet_file);

}  // namespace tovu::adapters::dbt
