// --check-relations: settles the report's schema-evolution warnings against the warehouse.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/report/report.h"

namespace tovu::cli {

// Drops the warnings whose model does not exist yet, rewords those whose model exists, and keeps
// the rest. Never fails: every problem is a warning on standard error.
Report apply_check_relations(Report report, const std::filesystem::path& project_dir,
                             const std::filesystem::path& manifest, const std::string& dbt_command,
                             const std::vector<std::string>& dbt_args);

}  // namespace tovu::cli
