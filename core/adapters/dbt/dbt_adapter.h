// The dbt adapter: loads a compiled dbt project and runs dbt. Stateless; the operations are
// implemented across this folder (loading, the runner, the relation-existence executor).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "core/adapters/dbt_error.h"
#include "core/adapters/warehouse/query_executor.h"
#include "core/model/model.h"

namespace tovu::adapters::dbt {

template <typename T>
using DbtResult = tl::expected<T, DbtAdapterError>;

class DbtAdapter {
 public:
  // Project loading.
  DbtResult<model::ParsedProject> parse_for_comparison(const std::filesystem::path& manifest,
                                                       bool with_catalog) const;
  DbtResult<model::ParsedProject> parse(const std::filesystem::path& manifest) const {
    return parse_for_comparison(manifest, true);
  }
  bool catalog_available(const std::filesystem::path& manifest) const;
  DbtResult<std::optional<std::string>> adapter_type(const std::filesystem::path& manifest) const;
  DbtResult<std::unordered_map<std::string, warehouse::RelationIdentity>> relation_identities(
      const std::filesystem::path& manifest) const;

  // Running dbt. `dbt_command` is the whole configured command text; `extra_args` follow the
  // subcommand.
  DbtResult<DbtOutput> deps(const std::filesystem::path& project_dir,
                            const std::string& dbt_command,
                            const std::vector<std::string>& extra_args) const;
  DbtResult<DbtOutput> compile(const std::filesystem::path& project_dir,
                               const std::string& dbt_command,
                               const std::vector<std::string>& extra_args) const;
  DbtResult<DbtOutput> show(const std::filesystem::path& project_dir,
                            const std::string& dbt_command, const std::string& selector,
                            std::uint32_t limit, bool json,
                            const std::vector<std::string>& extra_args) const;

  // Runs the relation-existence macro through `dbt run-operation`. The executor borrows the
  // three values, which must outlive it.
  std::unique_ptr<warehouse::QueryExecutor> query_executor(
      const std::filesystem::path& project_dir, const std::string& dbt_command,
      const std::vector<std::string>& extra_args) const;
};

}  // namespace tovu::adapters::dbt
