#include "cli/run_metadata/run_metadata.h"

#include "cli/report/json_report.h"
#include "lib/atomic_file/atomic_file.h"
#include "lib/json/writer.h"
#include "lib/text/text.h"

namespace tovu::cli {
namespace fs = std::filesystem;

LineageEdgeRecord to_edge_record(const model::LineageEdge& edge) {
  LineageEdgeRecord r;
  r.upstream_is_node = edge.upstream.is_node();
  r.upstream_id = edge.upstream.id_text();
  r.downstream = edge.downstream.str();
  if (edge.column) {
    r.column = ColumnPairRecord{edge.column->upstream_column.str(), edge.column->downstream_column.str()};
  }
  return r;
}

std::string render_run_metadata(const Report& report, const std::vector<LineageEdgeRecord>& edges) {
  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  w.begin_object();
  write_report_entries(w, report);
  w.key("lineage_edges");
  w.begin_array();
  for (const LineageEdgeRecord& e : edges) {
    w.begin_object();
    w.key("upstream");
    w.begin_object();
    w.key("kind");
    w.string(e.upstream_is_node ? "node" : "origin");
    w.key("id");
    w.string(e.upstream_id);
    w.end_object();
    w.key("downstream");
    w.string(e.downstream);
    if (e.column) {
      w.key("column");
      w.begin_object();
      w.key("upstream_column");
      w.string(e.column->upstream_column);
      w.key("downstream_column");
      w.string(e.column->downstream_column);
      w.end_object();
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

tl::expected<void, std::string> write_run_metadata(const Report& report,
                                                   const std::vector<LineageEdgeRecord>& edges,
                                                   const fs::path& project_dir) {
  const fs::path dir = project_dir / "target" / "tovu";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return tl::unexpected("could not create " + dir.string() + ": " + text::os_error_text(ec));

  const std::string buffer = render_run_metadata(report, edges);

  auto temp = atomic_file::TempFile::create_in(dir);
  if (!temp) {
    return tl::unexpected("could not create a temp file in " + dir.string() + ": " +
                          text::os_error_text(temp.error()));
  }
  if (std::error_code write_error = temp->write_all(buffer)) {
    return tl::unexpected("could not write run metadata: " + text::os_error_text(write_error) +
                          " at path " + text::quoted(temp->path().string()));
  }
  const fs::path dest = dir / "run-metadata.json";
  if (std::error_code rename_error = temp->persist(dest)) {
    return tl::unexpected("could not finalize " + dest.string() +
                          ": failed to persist temporary file: " + text::os_error_text(rename_error));
  }
  return {};
}

}  // namespace tovu::cli
