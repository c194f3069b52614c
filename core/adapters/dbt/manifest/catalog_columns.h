#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace tovu::adapters::dbt {

// unique_id -> that relation's column names in position order, from catalog.json or dbt Fusion's
// column index. Empty when no catalog is used.
using CatalogColumns = std::unordered_map<std::string, std::vector<std::string>>;

}  // namespace tovu::adapters::dbt
