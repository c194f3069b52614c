// The lineage page: one self-contained HTML file carrying the whole project's graph, the
// stylesheet and the viewer script, optionally opening on a target node and column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli/args.h"
#include "cli/lineage_html/graph_data.h"
#include "cli/lineage_html/lineage_target.h"
#include "core/adapters/adapter.h"
#include "core/model/model.h"

namespace tovu::lineage_html {

// The page text: the project's graph in the page's compact form (page_data.h), cards ordered
// within layers by order_within_layers, each data block deflated into a zlib stream and written
// in base64 (so that no text of the project can end a script element).
std::string render_lineage_html(const GraphData& data,
                                const std::optional<model::NodeId>& initial_target,
                                const std::optional<std::string>& initial_column);

// The same for the export that build_graph_data gives.
std::string render_lineage_html(const model::ParsedProject& project,
                                const adapters::AdapterVocabulary& vocabulary,
                                const std::optional<model::NodeId>& initial_target,
                                const std::optional<std::string>& initial_column);

// `text` fit for one part of a page's file name: every character but ASCII letters, digits, ".",
// "_", "-" and printable non-ASCII ones becomes "_", so that no separator, ".." component or
// control character of a model or column name reaches the file system.
std::string page_name_part(std::string_view text);

// Where the page goes: the --html path as written, else
// <project>/target/tovu/lineage_graphs/ with full_lineage.html or a name made of the target
// (its parts through page_name_part).
std::filesystem::path lineage_page_path(const std::filesystem::path& project_dir,
                                        const std::optional<std::filesystem::path>& html,
                                        const std::optional<std::string>& package,
                                        const std::optional<LineageTarget>& target);

// "file://" + the canonical absolute path (or the path itself when it cannot be made canonical),
// with "/" separators; nothing is percent-encoded.
std::string page_file_url(const std::filesystem::path& page);

// Validates the target, writes the page of `data` (the export of `project`, built once for both
// full_lineage.json and the page), prints and logs "Wrote {} -- open it at {}". Returns the exit
// status, 0 or 2.
std::uint8_t write_lineage_html(const cli::LineageArgs& args, const model::ParsedProject& project,
                                const GraphData& data);

}  // namespace tovu::lineage_html
