// The engine behind check and diff: configuration, stale-manifest gate, Baseline, current
// project, diff, Rules and the assembled report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "cli/cli/args.h"
#include "cli/report/report.h"
#include "core/model/model.h"

namespace tovu::cli {

struct CheckOutcome {
  Report report;
  model::ParsedProject project;  // the current project, for the run metadata's lineage edges
  std::optional<std::uint32_t> retention_days;
};

// The outcome, or a finished error message (without the "error: " prefix).
tl::expected<CheckOutcome, std::string> run_engine(const CheckArgs& args);

// Prints the report (text or JSON) and mirrors it into the run log.
tl::expected<void, std::string> emit_report(const Report& report, const CheckArgs& args);

// Writes run-metadata.json; a failure is a warning.
void save_run_metadata(const CheckOutcome& outcome, const CheckArgs& args);

// The stale-manifest gate: the message when a dbt source file is newer than the manifest.
std::optional<std::string> stale_manifest_message(const std::filesystem::path& project_dir,
                                                  const std::filesystem::path& manifest);

// Updates `newest` with the newest modification time of any file under `dir`.
void newest_source_mtime(const std::filesystem::path& dir,
                         std::optional<std::filesystem::file_time_type>& newest);

// Whether the text report is coloured: NO_COLOR absent, no --no-color, and GITHUB_ACTIONS
// present or standard output a terminal.
bool color_enabled(bool no_color_flag);

}  // namespace tovu::cli
