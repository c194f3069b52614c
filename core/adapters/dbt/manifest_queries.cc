// The DbtAdapter questions that need the manifest or catalog but not the SQL analysis.
#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/manifest.h"
#include "core/adapters/adapter.h"

namespace tovu::adapters::dbt {

static_assert(TransformationToolAdapter<DbtAdapter>);

bool DbtAdapter::catalog_available(const std::filesystem::path& manifest) const {
  return !load_catalog_columns(manifest).empty();
}

DbtResult<std::optional<std::string>> DbtAdapter::adapter_type(
    const std::filesystem::path& manifest) const {
  auto raw = read_manifest(manifest, NodeDetail::ModelsAndSeeds);
  if (!raw) return tl::unexpected(std::move(raw.error()));
  return std::move(raw->metadata.adapter_type);
}

DbtResult<std::unordered_map<std::string, warehouse::RelationIdentity>>
DbtAdapter::relation_identities(const std::filesystem::path& manifest) const {
  auto raw = read_manifest(manifest, NodeDetail::ModelsAndSeeds);
  if (!raw) return tl::unexpected(std::move(raw.error()));
  std::unordered_map<std::string, warehouse::RelationIdentity> out;
  for (const auto& [key, node] : raw->nodes) {
    if (node.resource_type != "model") continue;
    if (!node.database || !node.schema || !node.alias) continue;
    out.insert_or_assign(std::string(node.unique_id),
                         warehouse::RelationIdentity{std::string(*node.database), std::string(*node.schema),
                                                     std::string(*node.alias)});
  }
  return out;
}

}  // namespace tovu::adapters::dbt
