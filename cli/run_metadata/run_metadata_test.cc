/*
 * Tests the run-metadata renderer and file writer. The rendered text is compared with a fixed
 * example and with the JSON writer's own layout, including every byte value inside an id. The
 * tests also check that the sink's pieces join into the whole text and that the first sink error
 * stops the rendering. The writer is checked against four failures: a file-size limit, a read-only
 * directory, a directory where the file should go, and a plain file where the directory should go.
 * Each case must return a message and leave no temporary file behind. Each file test works in its
 * own directory, which TempDir creates and removes.
 */
#include "cli/run_metadata/run_metadata.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/report/json_report.h"
#include "lib/json/writer.h"

#include <csignal>
#include <fstream>
#include <sstream>

namespace tovu::cli {
namespace {
namespace fs = std::filesystem;

// A fresh directory under the system temp path; mkdtemp rewrites the six X's in place, which is
// why the template is a mutable std::string and not a literal.
struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tovu-meta-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner full rights on target/tovu again first: the read-only test leaves it without
    // write permission, and remove_all could not delete its entries otherwise. The error_code
    // overload keeps this from throwing when the directory was never made.
    fs::permissions(path / "target/tovu", fs::perms::owner_all, ec);
    fs::remove_all(path);
  }
  fs::path path;
};

// Reads in binary mode so that comparisons are byte for byte.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(RunMetadata, EdgesFollowTheReportEntries) {
  Report report;
  // Only the build list of the defer plan is filled, so the expected text shows defer_plan with
  // one item while every other report list stays empty.
  report.defer_plan = DeferPlan{{"a"}, {}, std::nullopt, std::nullopt};
  const std::vector<model::LineageEdge> project_edges = {
      {model::Upstream::origin(model::OriginId("source.p.raw.t")), model::NodeId("model.p.a"),
       model::ColumnPair{model::ColumnName("id"), model::ColumnName("a_id")}},
      {model::Upstream::node(model::NodeId("seed.p.s")), model::NodeId("model.p.a"), std::nullopt},
  };
  // The records point into project_edges, which stays alive through the render; passing a
  // temporary edge to to_edge_record would not compile.
  std::vector<LineageEdgeRecord> edges;
  for (const model::LineageEdge& e : project_edges) edges.push_back(to_edge_record(e));
  // The edges keep their order, and the second edge has no column pair, so its object has no
  // "column" key at all rather than a null.
  EXPECT_EQ(render_run_metadata(report, edges), R"j({
  "changes": [],
  "findings": [],
  "impacted_models": [],
  "defer_plan": {
    "build": [
      "a"
    ],
    "defer": []
  },
  "schema_evolution_warnings": [],
  "lineage_edges": [
    {
      "upstream": {
        "kind": "origin",
        "id": "source.p.raw.t"
      },
      "downstream": "model.p.a",
      "column": {
        "upstream_column": "id",
        "downstream_column": "a_id"
      }
    },
    {
      "upstream": {
        "kind": "node",
        "id": "seed.p.s"
      },
      "downstream": "model.p.a"
    }
  ]
})j");
}

// The file as the JSON writer lays it out call by call: the edge list is written as text for
// speed and must come out byte for byte the same.
std::string writer_rendering(const Report& report, const std::vector<LineageEdgeRecord>& edges) {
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
    // An edge without a column pair gets no "column" key, matching the layout the text path must
    // produce.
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

TEST(RunMetadata, EdgeListMatchesTheWriterLayout) {
  using model::ColumnName;
  using model::ColumnPair;
  using model::NodeId;
  using model::OriginId;
  using model::Upstream;
  // The second edge puts a quote, a backslash, a tab, a control byte and a non-ASCII letter into
  // its texts, and the third has empty texts; the text path must escape all of these as the writer
  // does.
  const std::vector<model::LineageEdge> model_edges = {
      {Upstream::node(NodeId("model.p.a")), NodeId("model.p.b"), std::nullopt},
      {Upstream::origin(OriginId("source.p.r.\"t\"")), NodeId("model.p.b"),
       ColumnPair{ColumnName("Id\\x"), ColumnName("tab\there\x01\u00e9")}},
      {Upstream::node(NodeId("")), NodeId("model.p.c"), ColumnPair{ColumnName(""), ColumnName("")}},
  };
  Report report;
  // A change and a staleness warning give the report entries content, set against the empty
  // Report{} checked in the same loop.
  report.changes.push_back(ReportChange{});
  report.staleness_warning = "analysis may be stale, consider rebasing";
  // Zero, one and all three edges: this covers the empty list and the separators between edge
  // objects.
  for (std::size_t n : {0u, 1u, 3u}) {
    std::vector<LineageEdgeRecord> edges;
    for (std::size_t i = 0; i < n; ++i) edges.push_back(to_edge_record(model_edges[i]));
    EXPECT_EQ(render_run_metadata(report, edges), writer_rendering(report, edges)) << n;
    EXPECT_EQ(render_run_metadata(Report{}, edges), writer_rendering(Report{}, edges)) << n;
  }
}

TEST(RunMetadata, EveryByteAtEveryPositionIsEscapedAsTheWriterDoes) {
  Report report;
  // Bytes 1 to 255 each go into each of the 17 positions, so the first, middle and last bytes of
  // an id all see every value; that makes 255 × 17 = 4335 renders. ASSERT stops at the first
  // mismatch.
  for (int byte = 1; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string id(17, 'a');
      id[at] = static_cast<char>(byte);
      const model::LineageEdge edge{model::Upstream::node(model::NodeId(id)), model::NodeId(id),
                                    std::nullopt};
      const std::vector<LineageEdgeRecord> edges = {to_edge_record(edge)};
      ASSERT_EQ(render_run_metadata(report, edges), writer_rendering(report, edges))
          << byte << " at " << at;
    }
  }
}

// Enough edges for several pieces: the pieces put together are the text rendered whole, and a
// sink's error ends the rendering at once.
TEST(RunMetadata, PiecesMakeUpTheWholeTextAndStopAtAnError) {
  std::vector<model::LineageEdge> model_edges;
  // The 20000 edges are enough text to need more than two pieces, which the assertion below
  // checks. A third of them have no columns, and the rest carry a quote that must be escaped.
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    model_edges.push_back({model::Upstream::node(model::NodeId("model.p.up_" + n)),
                           model::NodeId("model.p.down_" + n),
                           i % 3 == 0
                               ? std::nullopt
                               : std::optional(model::ColumnPair{model::ColumnName("c" + n),
                                                                 model::ColumnName("d\"" + n)})});
  }
  std::vector<LineageEdgeRecord> edges;
  for (const model::LineageEdge& e : model_edges) edges.push_back(to_edge_record(e));
  Report report;
  report.staleness_warning = "analysis may be stale, consider rebasing";

  std::vector<std::string> pieces;
  const ChunkSink keep = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return std::error_code();
  };
  // An error_code is true only when set, so ASSERT_FALSE means every piece was accepted.
  ASSERT_FALSE(render_run_metadata(report, edges, keep));
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (const std::string& p : pieces) joined += p;
  EXPECT_EQ(joined, writer_rendering(report, edges));

  // The sink fails on its second piece, so the rendering must return that same error and not call
  // the sink again, leaving calls at 2.
  int calls = 0;
  const ChunkSink refuse_second = [&](std::string_view) {
    return ++calls == 2 ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
  };
  EXPECT_EQ(render_run_metadata(report, edges, refuse_second),
            std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(calls, 2);
}

// A write that fails part way (here the file-size limit, as a full disk would) names the
// temporary file, which is gone afterwards, and leaves the previous file as it was.
TEST(RunMetadata, FailedWriteLeavesThePreviousFile) {
  TempDir tmp;
  // A first write with no edges makes the small file that must survive the failed write.
  ASSERT_TRUE(write_run_metadata(Report{}, {}, tmp.path).has_value());
  const fs::path dir = tmp.path / "target/tovu";
  const std::string before = read_file(dir / "run-metadata.json");

  // The 30000 edges render to more text than the file-size limit set below, so the write fails
  // part way.
  std::vector<model::LineageEdge> model_edges(
      30000, {model::Upstream::node(model::NodeId("model.p.a")), model::NodeId("model.p.b"),
              std::nullopt});
  std::vector<LineageEdgeRecord> edges;
  for (const model::LineageEdge& e : model_edges) edges.push_back(to_edge_record(e));

  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Past RLIMIT_FSIZE the process receives SIGXFSZ, which would end it by default; with the signal
  // ignored, the write instead fails with "File too large", as the message below shows.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = write_run_metadata(Report{}, edges, tmp.path);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result.has_value());
  // rfind(prefix, 0) == 0 is a starts-with check: the message must name a temporary file in
  // target/tovu whose name begins with .tmp.
  EXPECT_EQ(
      result.error().rfind("could not write run metadata: File too large (os error 27) at path \"" +
                               dir.string() + "/.tmp",
                           0),
      0u)
      << result.error();
  EXPECT_EQ(read_file(dir / "run-metadata.json"), before);
  // Only run-metadata.json is left: the temporary file was removed after the failure.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(RunMetadata, WritesAtomicallyWithPrivateMode) {
  TempDir tmp;
  ASSERT_TRUE(write_run_metadata(Report{}, {}, tmp.path).has_value());
  const fs::path file = tmp.path / "target/tovu/run-metadata.json";
  // The last byte is the closing brace, so the file ends without a line feed.
  EXPECT_EQ(read_file(file).back(), '}');
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the permission bits are compared: owner read and write, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second write replaces the existing file, and the loop then checks that no temporary file was
  // left beside it.
  ASSERT_TRUE(write_run_metadata(Report{}, {}, tmp.path).has_value());
  for (const auto& entry : fs::directory_iterator(tmp.path / "target/tovu")) {
    EXPECT_EQ(entry.path().filename(), "run-metadata.json");
  }
}

TEST(RunMetadata, ReadOnlyDirectoryIsAnErrorAndKeepsTheOldFile) {
  // Root bypasses directory permissions, so the write would succeed and the test would check
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  TempDir tmp;
  ASSERT_TRUE(write_run_metadata(Report{}, {}, tmp.path).has_value());
  // The owner may still list and enter the directory but cannot create files in it, so making the
  // temporary file fails.
  fs::permissions(tmp.path / "target/tovu", fs::perms::owner_read | fs::perms::owner_exec);
  auto result = write_run_metadata(Report{}, {}, tmp.path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().rfind(
                "could not create a temp file in " + (tmp.path / "target/tovu").string() + ": ", 0),
            0u)
      << result.error();
}

TEST(RunMetadata, FailedRenameLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path dir = tmp.path / "target/tovu";
  // A non-empty directory stands where the file should go, so the final rename cannot replace it.
  fs::create_directories(dir / "run-metadata.json" / "occupied");  // a non-empty directory
  auto result = write_run_metadata(Report{}, {}, tmp.path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "could not finalize " + (dir / "run-metadata.json").string() +
                                ": failed to persist temporary file: Is a directory (os error 21)");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  // Only the blocking directory is left; the temporary file was deleted after the rename failed.
  EXPECT_EQ(entries, 1u);
}

TEST(RunMetadata, PlainFileInTheWayIsAnError) {
  TempDir tmp;
  // A plain file named target stops target/tovu from being created.
  std::ofstream(tmp.path / "target") << "x";
  auto result = write_run_metadata(Report{}, {}, tmp.path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      result.error().rfind("could not create " + (tmp.path / "target/tovu").string() + ": ", 0), 0u)
      << result.error();
}

}  // namespace
}  // namespace tovu::cli
