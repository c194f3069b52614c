// Warehouse column lists beside the manifest: catalog.json when it exists (even a broken one
// decides), otherwise dbt Fusion's column index. Problems here are never errors: the loader then
// works without warehouse column lists.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/adapters/dbt/manifest/column_index.h"
#include "core/adapters/dbt/manifest/manifest.h"

namespace tovu::adapters::dbt {

namespace {

constexpr std::int64_t kUnpositioned = std::numeric_limits<std::int64_t>::max();

std::vector<std::string> ordered_names(const RawCatalogRelation& relation) {
  std::vector<std::pair<std::int64_t, const std::string*>> cols;
  cols.reserve(relation.columns.size());
  for (const auto& [key, column] : relation.columns) {
    cols.emplace_back(column.index.value_or(kUnpositioned), column.name ? &*column.name : &key);
  }
  std::stable_sort(cols.begin(), cols.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  names.reserve(cols.size());
  for (const auto& c : cols) names.push_back(*c.second);
  return names;
}

}  // namespace

CatalogColumns build_catalog_schemas(const RawCatalog& catalog) {
  CatalogColumns out;
  out.reserve(catalog.nodes.size() + catalog.sources.size());
  for (const auto* group : {&catalog.nodes, &catalog.sources}) {
    for (const auto& [id, relation] : *group) out.insert_or_assign(id, ordered_names(relation));
  }
  return out;
}

CatalogColumns load_catalog_columns(const std::filesystem::path& manifest) {
  // The directory holding the manifest; a path that is only a root (or nothing) has none.
  std::string text = manifest.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::filesystem::path trimmed(text);
  if (trimmed.empty() || trimmed.relative_path().empty()) return {};
  std::filesystem::path dir = trimmed.parent_path();
  if (dir.empty()) dir = ".";  // a bare file name: the current directory

  std::error_code ec;
  std::filesystem::path catalog = dir / "catalog.json";
  if (std::filesystem::is_regular_file(catalog, ec)) {
    auto parsed = read_catalog_file(catalog);
    if (!parsed) return {};
    return build_catalog_schemas(*parsed);
  }
  auto index = read_column_index(dir / "index" / "dbt.node_columns.parquet");
  if (!index) return {};
  return std::move(*index);
}

}  // namespace tovu::adapters::dbt
