// target/tovu/run-metadata.json: the last check or diff report with the current lineage edges,
// for other tools. Replaced whole on every run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "cli/report/report.h"
#include "core/model/model.h"

namespace tovu::cli {

struct ColumnPairRecord {
  std::string upstream_column;
  std::string downstream_column;
};

struct LineageEdgeRecord {
  bool upstream_is_node = true;  // "node" or "origin"
  std::string upstream_id;
  std::string downstream;
  std::optional<ColumnPairRecord> column;
};

LineageEdgeRecord to_edge_record(const model::LineageEdge& edge);

// The file's content: the report's entries followed by "lineage_edges".
std::string render_run_metadata(const Report& report, const std::vector<LineageEdgeRecord>& edges);

// Writes the file atomically; an error message for the caller's warning otherwise.
tl::expected<void, std::string> write_run_metadata(const Report& report,
                                                   const std::vector<LineageEdgeRecord>& edges,
                                                   const std::filesystem::path& project_dir);

}  // namespace tovu::cli
