/*
 * Checks the command-line side of the lineage page: parsing a target of the form
 * [+]name[.column][+] into name, column and direction, and the output path built from the target
 * and package. It also checks the file URL printed for the page. The rest renders a whole page,
 * expecting the template filled with the stylesheet, the viewer script and the two deflated base64
 * data blocks. It also expects the viewer script to be its JavaScript files, in a fixed order,
 * inside one function.
 */
#include "cli/lineage_html/page.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/lineage_html/assets.h"
#include "cli/lineage_html/graph_data.h"
#include "cli/lineage_html/layer_order.h"
#include "cli/lineage_html/lineage_target.h"
#include "cli/lineage_html/page_blocks_for_tests.h"
#include "cli/lineage_html/page_data.h"
#include "lib/deflate/deflate.h"
#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"
#include "lib/text/text.h"

namespace tovu::lineage_html {
namespace {

using lineage::Direction;
using testing::HasSubstr;
using testing::Not;

TEST(LineageTarget, Parses) {
  struct Case {
    const char* text;
    LineageTarget expected;
  };
  // Only one "+" is removed from each end, so "++orders++" keeps "+orders+" as its name. A lone
  // "+" counts as a prefix, giving upstream only, and "++" as both ends. The column starts after
  // the first dot, so "orders.a.b" has column "a.b" and "orders." has an empty one.
  const std::vector<Case> cases = {
      {"orders", {"orders", std::nullopt, Direction::Both}},
      {"+orders", {"orders", std::nullopt, Direction::UpstreamOnly}},
      {"orders+", {"orders", std::nullopt, Direction::DownstreamOnly}},
      {"+orders+", {"orders", std::nullopt, Direction::Both}},
      {"+orders.id", {"orders", "id", Direction::UpstreamOnly}},
      {"orders.id+", {"orders", "id", Direction::DownstreamOnly}},
      {"orders.", {"orders", "", Direction::Both}},
      {"orders.a.b", {"orders", "a.b", Direction::Both}},
      {".id", {"", "id", Direction::Both}},
      {"+", {"", std::nullopt, Direction::UpstreamOnly}},
      {"++", {"", std::nullopt, Direction::Both}},
      {"", {"", std::nullopt, Direction::Both}},
      {"++orders++", {"+orders+", std::nullopt, Direction::Both}},
      {"orders++", {"orders+", std::nullopt, Direction::DownstreamOnly}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_lineage_target(c.text), c.expected) << c.text;
  }
}

TEST(LineagePage, PathRules) {
  struct Case {
    std::optional<std::string> target;
    std::optional<std::string> package;
    std::string expected;
  };
  // Without a target the package is ignored and the page is full_lineage.html. With one, a present
  // package (even empty), the name and a present column are joined by "_", and a direction suffix
  // follows for one-sided targets. For example, "..", with package "../..", splits into name ""
  // and column ".", giving ".._..", "", "." and thus ".._..__..html".
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "./target/tovu/lineage_graphs/full_lineage.html"},
      {std::nullopt, "shop", "./target/tovu/lineage_graphs/full_lineage.html"},
      {"orders", std::nullopt, "./target/tovu/lineage_graphs/partial_lineage_orders.html"},
      {"+orders", "shop",
       "./target/tovu/lineage_graphs/partial_lineage_shop_orders_upstream_only.html"},
      {"orders.id+", std::nullopt,
       "./target/tovu/lineage_graphs/partial_lineage_orders_id_downstream_only.html"},
      {"+orders.id+", std::nullopt, "./target/tovu/lineage_graphs/partial_lineage_orders_id.html"},
      {"orders", "", "./target/tovu/lineage_graphs/partial_lineage__orders.html"},
      {"orders.", std::nullopt, "./target/tovu/lineage_graphs/partial_lineage_orders_.html"},
      // Names from the project never leave lineage_graphs/ nor bring control characters along.
      {"orders.x/../../../../../escaped", std::nullopt,
       "./target/tovu/lineage_graphs/partial_lineage_orders_x_.._.._.._.._.._escaped.html"},
      {"..", "../..", "./target/tovu/lineage_graphs/partial_lineage_.._..__..html"},
      {"orders.a\\b c:\x1b[0m\n", "p/q",
       "./target/tovu/lineage_graphs/partial_lineage_p_q_orders_a_b_c___0m_.html"},
      {"orders.caf\xc3\xa9\xc2\x9b\xe2\x80\xa8", std::nullopt,
       "./target/tovu/lineage_graphs/partial_lineage_orders_caf\xc3\xa9__.html"},
  };
  for (const Case& c : cases) {
    std::optional<LineageTarget> target;
    if (c.target) target = parse_lineage_target(*c.target);
    EXPECT_EQ(lineage_page_path(".", std::nullopt, c.package, target).string(), c.expected)
        << c.target.value_or("(none)");
  }
  EXPECT_EQ(lineage_page_path("proj/a", std::nullopt, std::nullopt, std::nullopt).string(),
            "proj/a/target/tovu/lineage_graphs/full_lineage.html");
  // --html wins, exactly as written.
  EXPECT_EQ(lineage_page_path("proj", std::filesystem::path("../out/x.html"), "shop",
                              parse_lineage_target("orders"))
                .string(),
            "../out/x.html");
}

TEST(LineagePage, FileUrl) {
  const test_support::TempDir tmp("tovu-lin-url-");
  const std::filesystem::path& dir = tmp.path();
  test_support::write_file(dir / "sub" / "p q.html", "x");
  const auto canonical = std::filesystem::canonical(dir / "sub" / "p q.html").string();
  EXPECT_EQ(page_file_url(dir / "sub" / ".." / "sub" / "p q.html"), "file://" + canonical);
  // Not canonical (missing): the path itself, relative ones after "file:///".
  EXPECT_EQ(page_file_url("/no/such/dir/x.html"), "file:///no/such/dir/x.html");
  EXPECT_EQ(page_file_url("no/such/x.html"), "file:///no/such/x.html");
  EXPECT_EQ(page_file_url("a\\b.html"), "file:///a/b.html");
  EXPECT_EQ(page_file_url("//?/C:/x.html"), "file:///C:/x.html");
}

model::ParsedProject small_project() {
  model::ParsedProject p;
  p.origins.push_back({model::OriginId("source.p.raw.t"), "t"});
  // The model's name holds both a closing script tag and a template slot, and its column holds
  // "a<b". Each tests a different way project text could break the page.
  p.nodes.push_back(
      model::Node{model::NodeId("model.p.m"),
                  "m</script>{{viewer_script}}",
                  {model::Column{model::ColumnName("id"), std::nullopt, "a<b", std::nullopt}},
                  {},
                  model::Materialization::view()});
  p.edges.push_back({model::Upstream::origin(model::OriginId("source.p.raw.t")),
                     model::NodeId("model.p.m"), std::nullopt});
  return p;
}

TEST(LineagePage, FillsTheTemplate) {
  const model::ParsedProject p = small_project();
  const std::string page =
      render_lineage_html(p, adapters::DbtVocabulary{}, model::NodeId("model.p.m"), "id");

  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">")) << page.substr(0, 40);
  EXPECT_THAT(page, HasSubstr("<title>tovu lineage</title>"));
  EXPECT_THAT(page, HasSubstr(std::string(assets::stylesheet())));
  EXPECT_THAT(page, HasSubstr(std::string(assets::viewer_script())));
  EXPECT_THAT(page, HasSubstr("placeholder=\"Search models, sources, or model.column…\""));
  EXPECT_THAT(page, HasSubstr("Select a model or source to inspect its lineage."));

  // The two data blocks with the selection, deflated and in base64, then the script.
  const auto data = build_graph_data(p, adapters::DbtVocabulary{});
  // The same blocks page_data builds for the model and column selection must appear verbatim,
  // compressed and base64-encoded, between the page's script tags.
  const PageData blocks =
      page_data(data, order_within_layers(data), std::string("model.p.m"), std::string("id"));
  EXPECT_THAT(blocks.graph_json, HasSubstr("m</script>{{viewer_script}}"));
  const std::string base64_graph = text::base64(deflate::compress(blocks.graph_json));
  EXPECT_THAT(
      page,
      HasSubstr("\n<script type=\"application/zlib\" id=\"lineage-data\">" + base64_graph +
                "</script>\n<script type=\"application/zlib\" "
                "id=\"lineage-columns\">" +
                text::base64(deflate::compress(blocks.column_block)) + "</script>\n<script>\n" +
                std::string(assets::viewer_script()) + "\n</script>\n</body>\n</html>\n"));
  EXPECT_EQ(page_blocks(page).graph_json, blocks.graph_json);
  EXPECT_EQ(page_blocks(page).column_block, blocks.column_block);
  // Every closing script tag is the page's own; slots inside the data stay as they are.
  std::size_t closes = 0;
  for (auto at = page.find("</script>"); at != std::string::npos;
       at = page.find("</script>", at + 1)) {
    ++closes;
  }
  // The two data scripts and the viewer script are the only closing tags. The model's "</script>"
  // only exists inside the compressed block, and "{{viewer_script}}" in its name is not treated as
  // a slot.
  EXPECT_EQ(closes, 3u);
  EXPECT_THAT(column_block_json(page_blocks(page).column_block), HasSubstr(R"("texts":["a<b"])"));
  EXPECT_THAT(page, Not(HasSubstr("{{stylesheet}}")));
  EXPECT_THAT(page, Not(HasSubstr("{{graph_data}}")));
  EXPECT_THAT(page, Not(HasSubstr("{{column_data}}")));
}

TEST(LineagePage, NoSelectionLeavesTheInitialKeysOut) {
  const std::string page =
      render_lineage_html(small_project(), adapters::DbtVocabulary{}, std::nullopt, std::nullopt);
  const std::string graph = page_blocks(page).graph_json;
  // The origin comes before the model, since the page orders records by layer.
  EXPECT_THAT(graph, HasSubstr(R"("ids":["source.p.raw.t","model.p.m"])"));
  EXPECT_THAT(graph, Not(HasSubstr("\"initial_")));
}

TEST(LineagePage, TheViewerScriptIsItsFilesInOneClosure) {
  const std::string script(assets::viewer_script());
  std::size_t at = script.find("(function () {");
  ASSERT_NE(at, std::string::npos);
  // The start, which inflates the data blocks, then the viewer's files inside the function it
  // calls.
  for (const char* name : {"start", "runViewer", "state", "data", "layout", "walk", "draw",
                           "search", "panel", "main"}) {
    // runViewer is a function header written into the script rather than a file. The search just
    // moves past it, so the files after it are looked for inside that function.
    if (std::string_view(name) == "runViewer") {
      at = script.find("function runViewer(pageBlocks) {", at);
      EXPECT_NE(at, std::string::npos);
      continue;
    }
    const std::string file =
        test_support::read_file(std::filesystem::path(TOVU_SOURCE_DIR) /
                                "cli/lineage_html/assets/viewer" / (std::string(name) + ".js"));
    // Each file must appear whole and after the previous one, so both the order and the contents
    // are checked.
    const auto found = script.find(file, at);
    EXPECT_NE(found, std::string::npos) << name;
    if (found != std::string::npos) at = found + file.size();
  }
  EXPECT_TRUE(script.ends_with("}\n})();")) << script.substr(script.size() - 20);
  // The embedded template and stylesheet must equal their source files byte for byte.
  for (auto [name, text] : {std::pair{"lineage.html", assets::page_template()},
                            std::pair{"lineage.css", assets::stylesheet()}}) {
    const std::string file = test_support::read_file(std::filesystem::path(TOVU_SOURCE_DIR) /
                                                     "cli/lineage_html/assets" / name);
    EXPECT_EQ(text, file) << name;
  }
}

}  // namespace
}  // namespace tovu::lineage_html
