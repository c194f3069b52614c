// The `lineage` command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "cli/cli/args.h"

namespace tovu::cli {

// Exit status 0 or 2 (error).
std::uint8_t run_lineage(const LineageArgs& args);

// --purge-logs when given, else the configured log.retention_days; a configuration that cannot
// be loaded here means no retention.
std::optional<std::uint32_t> lineage_log_retention(std::optional<std::uint32_t> purge_logs,
                                                   const std::filesystem::path& project_dir);

}  // namespace tovu::cli
