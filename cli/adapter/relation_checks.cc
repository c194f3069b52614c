/*
 * Settles a report's schema-evolution warnings against the live warehouse. It reads the adapter
 * type from the compiled manifest, resolves a warehouse adapter for it, and reads the relation
 * identities. It then asks, warning by warning, whether each relation exists, through one query
 * executor built from the dbt command. Any failure before the queries warns on standard error and
 * returns the report unchanged, and a failed query keeps its warning as it was.
 */
#include "cli/adapter/relation_checks.h"

#include <iostream>
#include <utility>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/warehouse/warehouse_adapter.h"
#include "lib/text/text.h"

namespace tovu::cli {
namespace {

// Every message carries the flag's name so a user can tell which option produced it.
void warn(const std::string& message) {
  std::cerr << "warning: --check-relations: " << message << "\n";
}

}  // namespace

Report apply_check_relations(Report report, const std::filesystem::path& project_dir,
                             const std::filesystem::path& manifest, const std::string& dbt_command,
                             const std::vector<std::string>& dbt_args) {
  const adapters::dbt::DbtAdapter adapter;
  // Two failure levels: an error means the manifest could not be read, while an empty optional
  // means the manifest records no adapter type.
  auto adapter_type = adapter.adapter_type(manifest);
  if (!adapter_type) {
    warn("could not read the compiled manifest: " + adapter_type.error().message());
    return report;
  }
  if (!*adapter_type) {
    warn(
        "the compiled manifest doesn't record which warehouse it targets, so live existence "
        "checks aren't available");
    return report;
  }
  const adapters::warehouse::WarehouseAdapter* warehouse =
      adapters::warehouse::resolve(**adapter_type);
  if (warehouse == nullptr) {
    warn(text::quoted(**adapter_type) +
         " isn't a supported warehouse yet, so live existence checks aren't available");
    return report;
  }
  auto identities = adapter.relation_identities(manifest);
  if (!identities) {
    warn("could not read relation identities from the compiled manifest: " +
         identities.error().message());
    return report;
  }

  // Built once and shared by every query in the loop below.
  const auto executor = adapter.query_executor(project_dir, dbt_command, dbt_args);
  std::vector<SchemaEvolutionWarning> settled;
  // The settled list never grows past the input, because each warning is pushed at most once.
  settled.reserve(report.schema_evolution_warnings.size());
  for (SchemaEvolutionWarning& warning : report.schema_evolution_warnings) {
    const auto identity = identities->find(warning.node);
    // Warnings with no relation identity are kept unchanged and cost no query.
    if (identity == identities->end()) {
      settled.push_back(std::move(warning));
      continue;
    }
    // One query per warning, not per model: each one is settled on its own.
    auto exists = warehouse->relation_exists(identity->second, *executor);
    // A failed query keeps the warning with its original, conditional message.
    if (!exists) {
      warn("could not check " + warning.node + ": " + exists.error().message());
      settled.push_back(std::move(warning));
    } else if (*exists) {
      warning.message =
          "this incrementally-materialized model exists in your target environment; this change "
          "requires manual schema evolution: " +
          warning.line;
      settled.push_back(std::move(warning));
    }  // a model that does not exist yet is created with the new schema: nothing to warn about
  }
  // Settled warnings keep their input order; only the dropped ones are missing.
  report.schema_evolution_warnings = std::move(settled);
  return report;
}

}  // namespace tovu::cli
