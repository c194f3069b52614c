#include "cli/adapter/relation_checks.h"

namespace tovu::cli {

Report apply_check_relations(Report report, const std::filesystem::path&,
                             const std::filesystem::path&, const std::string&,
                             const std::vector<std::string>&) {
  return report;  // the warehouse check is wired in separately
}

}  // namespace tovu::cli
