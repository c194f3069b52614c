// target/tovu/run-metadata.json: the last check or diff report with the current lineage edges,
// for other tools. Replaced whole on every run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include "cli/report/report.h"
#include "core/model/model.h"

namespace tovu::cli {

// The records borrow their texts from the project's edges, which outlive the write: a large
// project has hundreds of thousands of edges, and copying every id only to write it once cost
// as much as writing the file.
struct ColumnPairRecord {
  std::string_view upstream_column;
  std::string_view downstream_column;
};

struct LineageEdgeRecord {
  bool upstream_is_node = true;  // "node" or "origin"
  std::string_view upstream_id;
  std::string_view downstream;
  std::optional<ColumnPairRecord> column;
};

LineageEdgeRecord to_edge_record(const model::LineageEdge& edge);
// A record of a temporary edge would outlive its texts.
LineageEdgeRecord to_edge_record(model::LineageEdge&& edge) = delete;

// Receives rendered text piece by piece; an error stops the rendering.
using ChunkSink = std::function<std::error_code(std::string_view piece)>;

// The file's content: the report's entries followed by "lineage_edges", handed to `sink` in
// pieces of about a megabyte; the sink's first error, if any.
std::error_code render_run_metadata(const Report& report,
                                    const std::vector<LineageEdgeRecord>& edges,
                                    const ChunkSink& sink);
// The same content in one text.
std::string render_run_metadata(const Report& report, const std::vector<LineageEdgeRecord>& edges);

// Writes the file atomically; an error message for the caller's warning otherwise.
tl::expected<void, std::string> write_run_metadata(const Report& report,
                                                   const std::vector<LineageEdgeRecord>& edges,
                                                   const std::filesystem::path& project_dir);

}  // namespace tovu::cli
