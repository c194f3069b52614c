// The DbtAdapter questions that need the manifest or catalog but not the SQL analysis.
#include "core/adapters/adapter.h"
#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/manifest/manifest.h"
#include "core/adapters/dbt/project_loader.h"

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
  // The models the loader keeps, so that every model a report names can be looked up.
  const RelationNaming naming = relation_naming_for_adapter(raw->metadata.adapter_type);
  for (const auto& [key, node] : raw->nodes) {
    if (node.resource_type != "model") continue;
    auto relation = node_relation_key(node, naming);
    if (!relation) continue;
    out.insert_or_assign(
        std::string(node.unique_id),
        warehouse::RelationIdentity{std::move(relation->database), std::move(relation->schema),
                                    std::move(relation->identifier)});
  }
  return out;
}

}  // namespace tovu::adapters::dbt
