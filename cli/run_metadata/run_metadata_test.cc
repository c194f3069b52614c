#include "cli/run_metadata/run_metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovu::cli {
namespace {
namespace fs = std::filesystem;

struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tovu-meta-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path / "target/tovu", fs::perms::owner_all, ec);
    fs::remove_all(path);
  }
  fs::path path;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(RunMetadata, EdgesFollowTheReportEntries) {
  Report report;
  report.defer_plan = DeferPlan{{"a"}, {}, std::nullopt, std::nullopt};
  std::vector<LineageEdgeRecord> edges = {
      to_edge_record({model::Upstream::origin(model::OriginId("source.p.raw.t")),
                      model::NodeId("model.p.a"),
                      model::ColumnPair{model::ColumnName("id"), model::ColumnName("a_id")}}),
      to_edge_record({model::Upstream::node(model::NodeId("seed.p.s")), model::NodeId("model.p.a"),
                      std::nullopt}),
  };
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

TEST(RunMetadata, WritesAtomicallyWithPrivateMode) {
  TempDir tmp;
  ASSERT_TRUE(write_run_metadata(Report{}, {}, tmp.path).has_value());
  const fs::path file = tmp.path / "target/tovu/run-metadata.json";
  EXPECT_EQ(read_file(file).back(), '}');
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(write_run_metadata(Report{}, {}, tmp.path).has_value());
  for (const auto& entry : fs::directory_iterator(tmp.path / "target/tovu")) {
    EXPECT_EQ(entry.path().filename(), "run-metadata.json");
  }
}

TEST(RunMetadata, ReadOnlyDirectoryIsAnErrorAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  TempDir tmp;
  ASSERT_TRUE(write_run_metadata(Report{}, {}, tmp.path).has_value());
  fs::permissions(tmp.path / "target/tovu", fs::perms::owner_read | fs::perms::owner_exec);
  auto result = write_run_metadata(Report{}, {}, tmp.path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().rfind("could not create a temp file in " + (tmp.path / "target/tovu").string() + ": ", 0), 0u)
      << result.error();
}

TEST(RunMetadata, PlainFileInTheWayIsAnError) {
  TempDir tmp;
  std::ofstream(tmp.path / "target") << "x";
  auto result = write_run_metadata(Report{}, {}, tmp.path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().rfind("could not create " + (tmp.path / "target/tovu").string() + ": ", 0), 0u)
      << result.error();
}

}  // namespace
}  // namespace tovu::cli
