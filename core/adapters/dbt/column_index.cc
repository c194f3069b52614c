#include "core/adapters/dbt/column_index.h"

namespace tovu::adapters::dbt {

std::optional<CatalogColumns> read_column_index(const std::filesystem::path&) {
  return std::nullopt;  // the Parquet reader is not wired in yet
}

}  // namespace tovu::adapters::dbt
