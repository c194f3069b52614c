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
    r.column =
        ColumnPairRecord{edge.column->upstream_column.str(), edge.column->downstream_column.str()};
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

// Collects the rendered text and hands it on in pieces of about `kPiece` bytes, so that the file
// of a large project (over a hundred megabytes at fifty thousand models) never sits in memory
// whole. The first error of the sink ends the rendering.
class Spool {
 public:
  static constexpr std::size_t kPiece = 1 << 20;

  explicit Spool(const ChunkSink& sink) : sink_(sink) { text_.reserve(kPiece + kPiece / 4); }

  std::string& text() { return text_; }
  bool failed() const { return static_cast<bool>(error_); }

  // Hands over what was collected once a piece is full (or always, at the end).
  void pass_on(bool at_end = false) {
    if (error_ || text_.empty() || (!at_end && text_.size() < kPiece)) return;
    error_ = sink_(text_);
    text_.clear();
  }
  std::error_code finish() {
    pass_on(true);
    return error_;
  }

 private:
  const ChunkSink& sink_;
  std::string text_;
  std::error_code error_;
};

// The edge list in the pretty writer's exact layout (an element of a list that is the value of
// a top-level key). The edges are the bulk of the file, so they are appended as text in one
// pass instead of one writer call per key and value; a string that needs escaping goes through
// the writer's.
void append_edges(Spool& spool, const std::vector<LineageEdgeRecord>& edges) {
  std::string& out = spool.text();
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
    spool.pass_on();
    if (spool.failed()) return;
  }
  out += "\n  ]";
}

}  // namespace

std::error_code render_run_metadata(const Report& report,
                                    const std::vector<LineageEdgeRecord>& edges,
                                    const ChunkSink& sink) {
  Spool spool(sink);
  {
    json::Writer w(spool.text(), json::Writer::Style::Pretty);
    w.begin_object();
    write_report_entries(w, report);
    w.key("lineage_edges");
    // The writer is left with the open object; its closing is the top level's.
  }
  spool.pass_on();
  append_edges(spool, edges);
  if (!spool.failed()) spool.text() += "\n}";
  return spool.finish();
}

std::string render_run_metadata(const Report& report, const std::vector<LineageEdgeRecord>& edges) {
  std::string out;
  const ChunkSink append = [&out](std::string_view piece) {
    out += piece;
    return std::error_code();
  };
  render_run_metadata(report, edges, append);
  return out;
}

tl::expected<void, std::string> write_run_metadata(const Report& report,
                                                   const std::vector<LineageEdgeRecord>& edges,
                                                   const fs::path& project_dir) {
  const fs::path dir = project_dir / "target" / "tovu";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return tl::unexpected("could not create " + dir.string() + ": " + text::os_error_text(ec));

  auto temp = atomic_file::TempFile::create_in(dir);
  if (!temp) {
    return tl::unexpected("could not create a temp file in " + dir.string() + ": " +
                          text::os_error_text(temp.error()));
  }
  // Rendered straight into the file, piece by piece: the same bytes as rendering it whole first.
  const ChunkSink write = [&temp](std::string_view piece) { return temp->write_all(piece); };
  if (std::error_code write_error = render_run_metadata(report, edges, write)) {
    return tl::unexpected("could not write run metadata: " + text::os_error_text(write_error) +
                          " at path " + text::quoted(temp->path().string()));
  }
  const fs::path dest = dir / "run-metadata.json";
  if (std::error_code rename_error = temp->persist(dest)) {
    return tl::unexpected(
        "could not finalize " + dest.string() +
        ": failed to persist temporary file: " + text::os_error_text(rename_error));
  }
  return {};
}

}  // namespace tovu::cli
