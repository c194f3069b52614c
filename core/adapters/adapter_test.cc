/*
 * Tests tool resolution against a scratch directory. A marker decides alone; without one, the
 * setting must name a tool exactly. A directory or a missing path is no marker, while a symbolic
 * link to a file is. Also covers each error text and dbt display names.
 */
#include "core/adapters/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/test_support/temp_dir.h"

namespace tovu::adapters {
namespace {

namespace fs = std::filesystem;

class ResolveTool : public ::testing::Test {
 protected:
  // Writes a regular dbt_project.yml into the scratch directory.
  void mark() { std::ofstream(dir_ / "dbt_project.yml") << "name: p\n"; }
  test_support::TempDir scratch_{"tovu-adapter-test-"};
  // Declared after scratch_, so it is initialised from an already constructed TempDir. Reordering
  // the two members would read scratch_ before it exists.
  const fs::path dir_ = scratch_.path();
};

TEST_F(ResolveTool, MarkerWinsOverAnySetting) {
  mark();
  // "sqlmesh" and "DBT" name no known tool, yet the single marker still wins.
  for (std::optional<std::string> setting :
       {std::optional<std::string>{}, std::optional<std::string>{"sqlmesh"},
        std::optional<std::string>{"DBT"}}) {
    auto r = resolve_tool_name(dir_, setting);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "dbt");
  }
}

TEST_F(ResolveTool, WithoutMarkerTheSettingMustNameATool) {
  auto dbt = resolve_tool_name(dir_, std::string("dbt"));
  ASSERT_TRUE(dbt);
  EXPECT_EQ(*dbt, "dbt");

  // No marker and no setting gives the NoMarker text, which names the directory.
  auto none = resolve_tool_name(dir_, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "could not determine this project's transformation tool -- no known project marker "
            "was found in " +
                dir_.string() +
                ", and tovu.yml sets no 'tool:' key either. Set tool: dbt (or whichever adapter "
                "applies) in tovu.yml to resolve this.");

  // Matching is case-sensitive, so "DBT" counts as an unknown tool.
  auto caps = resolve_tool_name(dir_, std::string("DBT"));
  ASSERT_FALSE(caps);
  EXPECT_EQ(caps.error().message(),
            "tovu.yml sets tool: \"DBT\", which isn't a transformation tool tovu recognizes "
            "(expected one of: dbt)");

  auto spaced = resolve_tool_name(dir_, std::string(" dbt\t\"x\""));
  ASSERT_FALSE(spaced);
  // The configured value appears quoted, with its tab and quote characters escaped.
  EXPECT_EQ(spaced.error().message(),
            "tovu.yml sets tool: \" dbt\\t\\\"x\\\"\", which isn't a transformation tool tovu "
            "recognizes (expected one of: dbt)");
}

TEST_F(ResolveTool, ADirectoryNamedLikeTheMarkerIsNoMarker) {
  // A directory carrying the marker's name is not a regular file, so it neither detects nor
  // resolves.
  fs::create_directories(dir_ / "dbt_project.yml");
  EXPECT_FALSE(DbtDetector().detect(dir_));
  EXPECT_FALSE(resolve_tool_name(dir_, std::nullopt));
  // A missing directory yields false rather than an exception.
  EXPECT_FALSE(DbtDetector().detect(dir_ / "missing"));
}

TEST_F(ResolveTool, SymlinkToAMarkerFileCounts) {
  std::ofstream(dir_ / "real.yml") << "name: p\n";
  fs::create_symlink(dir_ / "real.yml", dir_ / "dbt_project.yml");
  EXPECT_TRUE(DbtDetector().detect(dir_));
}

TEST(ToolResolutionError, AmbiguousMarkersListsMatchesInRegistryOrder) {
  // Constructed by hand because a one-detector registry can never produce two matches.
  ToolResolutionError e(ToolResolutionError::AmbiguousMarkers{"/p", {"dbt", "other"}});
  EXPECT_EQ(e.message(),
            "could not determine this project's transformation tool -- more than one adapter's "
            "project marker matched in /p (dbt, other), and tovu.yml sets no 'tool:' key to "
            "disambiguate. Set tool: <name> in tovu.yml to resolve this.");
}

TEST(DbtVocabulary, WordsAndDisplayNames) {
  DbtVocabulary v;
  EXPECT_EQ(v.node_term(), "model");
  EXPECT_EQ(v.origin_term(), "source");
  EXPECT_EQ(v.node_display_name("model.shop.orders"), "orders");
  EXPECT_EQ(v.node_display_name("orders"), "orders");
  // A trailing dot leaves an empty last segment, so the display name is empty.
  EXPECT_EQ(v.node_display_name("model.shop."), "");
  // A versioned model keeps its name, in the form dbt's selector takes for one version.
  const std::pair<std::string, std::string> display_names[] = {
      {"model.shop.dim_customers.v2", "dim_customers.v2"},
      {"model.shop.dim_customers.v1.5", "dim_customers.v1.5"},
      {"model.shop.dim_customers.x2", "x2"},
      {"model.shop.dim_customers.v", "v"},
      {"seed.shop.codes.v2", "v2"},
      {"model.shop.orders.", ""},
  };
  for (const auto& [id, name] : display_names) EXPECT_EQ(v.node_display_name(id), name) << id;
  EXPECT_EQ(DbtDetector().name(), "dbt");
  // Pins the registry to one detector, which the messages above assume.
  ASSERT_EQ(detector_registry().size(), 1u);
}

}  // namespace
}  // namespace tovu::adapters
