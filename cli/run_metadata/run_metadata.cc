#include "cli/run_metadata/run_metadata.h"

#include <cstdint>
#include <cstring>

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
    r.column = ColumnPairRecord{edge.column->upstream_column.str(),
                                edge.column->downstream_column.str()};
  }
  return r;
}

namespace {

// Whether any byte of `s` needs escaping in a JSON string (below 0x20, '"' or '\\'), eight
// bytes at a time: ids and column names almost never do, and then they are copied as they are.
bool needs_escape(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // A byte below 0x20: subtracting 0x20 borrows into its high bit, which it did not have.
    if ((((word - 0x20 * kOnes) & ~word & kHigh) != 0) || has_zero(word ^ ('"' * kOnes)) ||
        has_zero(word ^ ('\\' * kOnes))) {
      return true;
    }
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return true;
  }
  return false;
}

void append_string(std::string& out, std::string_view s) {
  if (needs_escape(s)) {
    json::Writer::append_escaped(out, s);
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

// The edge list in the pretty writer's exact layout (an element of a list that is the value of
// a top-level key). The edges are the bulk of the file, so they are appended as text in one
// pass instead of one writer call per key and value; a string that needs escaping goes through
// the writer's.
void append_edges(std::string& out, const std::vector<LineageEdgeRecord>& edges) {
  if (edges.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const LineageEdgeRecord& e : edges) {
    out += first ? "\n    {\n      \"upstream\": {\n        \"kind\": "
                 : ",\n    {\n      \"upstream\": {\n        \"kind\": ";
    first = false;
    out += e.upstream_is_node ? "\"node\",\n        \"id\": " : "\"origin\",\n        \"id\": ";
    append_string(out, e.upstream_id);
    out += "\n      },\n      \"downstream\": ";
    append_string(out, e.downstream);
    if (e.column) {
      out += ",\n      \"column\": {\n        \"upstream_column\": ";
      append_string(out, e.column->upstream_column);
      out += ",\n        \"downstream_column\": ";
      append_string(out, e.column->downstream_column);
      out += "\n      }";
    }
    out += "\n    }";
  }
  out += "\n  ]";
}

std::size_t estimated_edges_size(const std::vector<LineageEdgeRecord>& edges) {
  std::size_t size = 16;
  for (const LineageEdgeRecord& e : edges) {
    size += 110 + e.upstream_id.size() + e.downstream.size();
    if (e.column) size += 100 + e.column->upstream_column.size() + e.column->downstream_column.size();
  }
  return size;
}

}  // namespace

std::string render_run_metadata(const Report& report, const std::vector<LineageEdgeRecord>& edges) {
  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  w.begin_object();
  write_report_entries(w, report);
  w.key("lineage_edges");
  out.reserve(out.size() + estimated_edges_size(edges));
  // The writer is left with the open object; its closing is the top level's.
  append_edges(out, edges);
  out += "\n}";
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
