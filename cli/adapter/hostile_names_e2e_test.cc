// Names a pull request controls, end to end through the built binary: quoted SQL names holding
// terminal escapes, line breaks and path separators, in the example project's manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/tovu_binary.h"

namespace {
namespace fs = std::filesystem;
using tovu::test_support::Outcome;
using tovu::test_support::read_file;
using tovu::test_support::run_tovu;
using tovu::test_support::TempDir;
using tovu::test_support::write_file;

const fs::path kSource = TOVU_SOURCE_DIR;

void replace_once(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

class HostileNames : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy(kSource / "examples" / "shop", project_, fs::copy_options::recursive);
    fs::remove_all(project_ / "target" / "tovu");
    // In the manifest's JSON text: a column whose name colours the terminal red, starts a forged
    // summary line and then reverses the text after it (a right-to-left override, a left-to-right
    // isolate), and one whose name climbs out of the project.
    std::string manifest = read_file(project_ / "target" / "manifest.json");
    replace_once(manifest, "as discount",
                 R"(as \"x\u001b[31mred\nSummary: 0 model(s) changed\u0085\u202edesrever\u2066\")");
    replace_once(manifest, "o.status,", R"(o.status as \"x/../../../../../escaped\",)");
    write_file(project_ / "target" / "manifest.json", manifest);
  }

  Outcome tovu(const std::vector<std::string>& args) {
    return run_tovu(args,
                    {.cwd = project_, .set = {"GIT_CEILING_DIRECTORIES=" + root_.path().string()}});
  }

  std::string today_log() {
    for (const auto& e : fs::directory_iterator(project_ / "target/tovu/logs")) {
      return read_file(e.path());
    }
    return {};
  }

  TempDir root_;
  const fs::path project_ = root_.path() / "shop";
};

const std::string kShownName =
    R"(x\u001b[31mred\nSummary: 0 model(s) changed\u0085\u202edesrever\u2066)";

TEST_F(HostileNames, TextReportShowsControlCharactersEscaped) {
  Outcome r = tovu({"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find("\xc2\x85"), std::string::npos);
  EXPECT_EQ(r.out.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(r.out.find("\xe2\x81\xa6"), std::string::npos);
  EXPECT_NE(r.out.find("    + column added: " + kShownName + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    [WARN] " + kShownName + " derives from amount"), std::string::npos);
  EXPECT_NE(r.out.find("manual schema evolution: + column added: " + kShownName + "\n"),
            std::string::npos);
  // One summary line: the name did not forge a second.
  std::size_t summaries = 0;
  for (std::size_t at = r.out.find("\nSummary: "); at != std::string::npos;
       at = r.out.find("\nSummary: ", at + 1)) {
    ++summaries;
  }
  EXPECT_EQ(summaries, 1u);
  EXPECT_EQ(today_log(), r.out);

  // The JSON report keeps escaping the name its own way and carries the name itself.
  Outcome json = tovu(
      {"diff", "--state", "baseline/manifest.json", "--allow-stale-manifest", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(R"("column": "x\u001b[31mred\nSummary: 0 model(s) changed)"
                          "\xc2\x85\xe2\x80\xae"
                          "desrever\xe2\x81\xa6\""),
            std::string::npos);
}

TEST_F(HostileNames, LineageTextShowsControlCharactersEscaped) {
  Outcome r = tovu({"lineage", "--text", "stg_payments.amount+"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  model model.shop.orders." + kShownName + "\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(today_log(), r.out);
}

TEST_F(HostileNames, LineagePageStaysInItsFolder) {
  Outcome r = tovu({"lineage", "orders.x/../../../../../escaped"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path page = project_ / "target/tovu/lineage_graphs" /
                        "partial_lineage_orders_x_.._.._.._.._.._escaped.html";
  EXPECT_TRUE(fs::is_regular_file(page));
  EXPECT_EQ(r.out.find("Wrote ./target/tovu/lineage_graphs/partial_lineage_orders_x_.._.._.._.._.._"
                       "escaped.html -- open it at file://"),
            0u)
      << r.out;
  for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
    const bool other_page =
        e.path().filename().string().ends_with("escaped.html") && e.path() != page;
    EXPECT_FALSE(other_page) << e.path();
  }
}

}  // namespace
