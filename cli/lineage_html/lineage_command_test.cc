// `tovu lineage` end to end: the built binary on copies of a small hand-written project.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/lineage_html/page_blocks_for_tests.h"
#include "cli/run_log/run_log.h"
#include "lib/test_support/files.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"
#include "lib/test_support/tovu_binary.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;
using tovu::test_support::Outcome;
using tovu::test_support::read_file;
using tovu::test_support::run_tovu;
using tovu::test_support::TempDir;
using tovu::test_support::without_progress;
using tovu::test_support::write_file;

// Each test copies this hand-written project into its own scratch root, so tests that move, edit
// or delete its files never touch the shared copy.
const fs::path kShop = fs::path(TOVU_TESTDATA_DIR) / "shop";

// Every test gets a fresh temporary root holding the project at root/shop; commands run with that
// root as their working directory, so relative output paths land beside the project, not inside
// it.
class LineageCommand : public testing::Test {
 protected:
  // Copies recursively, so the project's target/manifest.json is present before any test body
  // runs; project_ must not exist yet.
  void SetUp() override { fs::copy(kShop, project_, fs::copy_options::recursive); }

  // Runs `tovu lineage <args> --project-dir <project>` from the temporary root.
  Outcome lineage(std::vector<std::string> args) {
    // The subcommand goes first and the project directory last, so callers pass only a target and
    // flags, e.g. {"orders", "--text"} becomes lineage orders --text --project-dir <root>/shop.
    args.insert(args.begin(), "lineage");
    args.push_back("--project-dir");
    args.push_back(project_.string());
    // Running from root_ rather than the project is what makes a bare --html name resolve against
    // root_ in HtmlPathAsWritten.
    return run_tovu(args, {.cwd = root_});
  }

  // The export, the logs and the default pages all sit here, and TargetPathMovesOnlyTheManifest
  // checks that they stay here even when --target-path points elsewhere.
  fs::path tovu_dir() const { return project_ / "target" / "tovu"; }
  fs::path graphs() const { return tovu_dir() / "lineage_graphs"; }
  // The log file for the current day number; the tests compare it with what the command printed on
  // standard output, since each printed line is also appended there.
  std::string today_log() const {
    return read_file(tovu_dir() / "logs" /
                     tovu::cli::run_log_file_name(tovu::cli::today_day_number()));
  }
  // The expected success line for a page named by an absolute path; fs::canonical resolves any
  // symbolic links in the temporary root and needs the page to exist, so it is called only after a
  // run.
  std::string wrote(const fs::path& page) const {
    return "Wrote " + page.string() + " -- open it at file://" + fs::canonical(page).string() +
           "\n";
  }

  // Declared before root_ and project_ because members initialise in declaration order, and both
  // paths are built from scratch_.path().
  TempDir scratch_{"tovu-lineage-"};
  const fs::path root_ = scratch_.path();
  const fs::path project_ = root_ / "shop";
};

TEST_F(LineageCommand, WholeProjectFromTheProjectDirectory) {
  // No --project-dir here: the command finds the project from its working directory, which is why
  // the printed path below is the relative ./target/... form.
  Outcome r = run_tovu({"lineage"}, {.cwd = project_});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path page = graphs() / "full_lineage.html";
  EXPECT_EQ(r.out, "Wrote ./target/tovu/lineage_graphs/full_lineage.html -- open it at file://" +
                       fs::canonical(page).string() + "\n");
  EXPECT_EQ(r.err, "");

  const std::string json = read_file(tovu_dir() / "full_lineage.json");
  // The export lists nodes first, starting with the constants model at layer 0 with its custom
  // materialization kept as written.
  EXPECT_THAT(json, StartsWith(R"({"nodes":[{"id":"model.shop.constants","name":"constants",)"
                               R"("kind":"node","materialization":"my_custom","layer":0,)"));
  EXPECT_TRUE(json.ends_with(R"(],"node_term":"model","origin_term":"source"})")) << json;
  // The export holds the closing script tag as it is; the page escapes it.
  EXPECT_THAT(json, HasSubstr(R"("expression":"'</script><b>x</b>'")"));
  const std::string html = read_file(page);
  // The page must never contain the raw closing-script sequence, or a browser would end the
  // embedded data block early.
  EXPECT_EQ(html.find("</script><b>"), std::string::npos);
  const tovu::lineage_html::PageData blocks = tovu::lineage_html::page_blocks(html);
  // Decoding the page's column block gives back the literal unchanged, so the escaping is
  // lossless.
  EXPECT_THAT(tovu::lineage_html::column_block_json(blocks.column_block), HasSubstr(R"("'</script><b>x</b>'")"));
  // A whole-project page carries no initial_target or initial_column keys; target pages add them
  // at the end.
  EXPECT_EQ(blocks.graph_json.find("\"initial_"), std::string::npos);

  EXPECT_EQ(today_log(), r.out);
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  // The umask can only be read by setting it, so the lambda sets 0 and restores the old value;
  // with umask 022 the expected mode is 0666 & ~022 = 0644.
  EXPECT_EQ(
      st.st_mode & 0777, 0666u & ~[] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());
}

TEST_F(LineageCommand, TargetPagesAreNamedAfterTheTarget) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string initial;
  };
  // A leading + keeps only upstream and a trailing + only downstream, both or neither keep both;
  // the package, if given, joins the file name, and seeds are targets as well as models.
  const std::vector<Case> cases = {
      {{"orders"}, "partial_lineage_orders.html", R"("initial_target":"model.shop.orders"})"},
      {{"+orders", "--package", "shop"},
       "partial_lineage_shop_orders_upstream_only.html",
       R"("initial_target":"model.shop.orders"})"},
      {{"orders.id+"},
       "partial_lineage_orders_id_downstream_only.html",
       R"("initial_target":"model.shop.orders","initial_column":"id"})"},
      {{"+orders.id+"},
       "partial_lineage_orders_id.html",
       R"("initial_target":"model.shop.orders","initial_column":"id"})"},
      {{"country_codes"},
       "partial_lineage_country_codes.html",
       R"("initial_target":"seed.shop.country_codes"})"},
  };
  for (const Case& c : cases) {
    Outcome r = lineage(c.args);
    ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
    const fs::path page = graphs() / c.file;
    ASSERT_TRUE(fs::exists(page)) << c.file;
    EXPECT_EQ(r.out, wrote(page));
    EXPECT_TRUE(tovu::lineage_html::page_blocks(read_file(page)).graph_json.ends_with(c.initial))
        << c.file;
  }
  // Every printed line is mirrored in the run log, in order.
  const std::string log = today_log();
  // Five successful runs each print one line, so the day's log holds exactly five newlines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5);
}

TEST_F(LineageCommand, TargetErrorsStillWriteTheExportAndPurge) {
  // A log far older than three days is planted so that --purge-logs 3 has something to delete even
  // though every run fails.
  write_file(tovu_dir() / "logs" / "2000-01-01.log", "old\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An empty name after + or after the dot is still looked up and reported as missing; column
  // names match case-sensitively, and a source's name is not a valid target.
  const std::vector<Case> cases = {
      {{"nope"}, "error: no model named \"nope\" was found in the project\n"},
      {{"+"}, "error: no model named \"\" was found in the project\n"},
      {{"orders."}, "error: model \"orders\" has no column named \"\"\n"},
      {{"orders.ID"}, "error: model \"orders\" has no column named \"ID\"\n"},
      {{"orders", "--package", "other"},
       "error: no model named \"orders\" was found in the project\n"},
      {{"orders_raw"}, "error: no model named \"orders_raw\" was found in the project\n"},
      {{"--text"},
       "error: a target is required for --text output -- omit --text to generate a whole-project "
       "HTML graph instead\n"},
      {{"nope", "--text"}, "error: no model named \"nope\" was found in the project\n"},
  };
  for (const Case& c : cases) {
    // Removing the export before each case shows that every failing run wrote it again before
    // rejecting the target.
    fs::remove(tovu_dir() / "full_lineage.json");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--purge-logs", "3"});
    Outcome r = lineage(args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(tovu_dir() / "full_lineage.json")) << c.err;
  }
  // Purging happened despite the errors, while no page directory was ever created.
  EXPECT_FALSE(fs::exists(tovu_dir() / "logs" / "2000-01-01.log"));
  EXPECT_FALSE(fs::exists(graphs()));
  // Failures print nothing on standard output, so nothing reaches the run log.
  EXPECT_FALSE(fs::exists(tovu_dir() / "logs" /
                          tovu::cli::run_log_file_name(tovu::cli::today_day_number())));
}

TEST_F(LineageCommand, RetentionFromTovuYml) {
  // With two days' retention a log three days old is removed and one exactly two days old is kept.
  write_file(project_ / "tovu.yml", "log:\n  retention_days: 2\n");
  const std::int64_t today = tovu::cli::today_day_number();
  const fs::path logs = tovu_dir() / "logs";
  write_file(logs / tovu::cli::run_log_file_name(today - 3), "old\n");
  write_file(logs / tovu::cli::run_log_file_name(today - 2), "kept\n");
  Outcome r = lineage({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(logs / tovu::cli::run_log_file_name(today - 3)));
  EXPECT_TRUE(fs::exists(logs / tovu::cli::run_log_file_name(today - 2)));
}

TEST_F(LineageCommand, AmbiguousModel) {
  std::string manifest = read_file(project_ / "target" / "manifest.json");
  const std::string extra =
      R"("model.other.orders": {"unique_id": "model.other.orders", "resource_type": "model",
      "name": "orders", "database": "db", "schema": "o", "alias": "orders",
      "compiled_code": "select 1 as id"},
    )";
  // The extra entry ends with a comma and is inserted just before the seed's key, so the manifest
  // stays valid JSON with a second model named orders in another package.
  manifest.insert(manifest.find("\"seed.shop.country_codes\""), extra);
  write_file(project_ / "target" / "manifest.json", manifest);

  // Both the page and the text mode reject the bare name, listing the matching ids in sorted
  // order.
  for (const auto& args : {std::vector<std::string>{"orders"}, {"orders", "--text"}}) {
    Outcome r = lineage(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "error: \"orders\" matches more than one model in the project "
              "([\"model.other.orders\", \"model.shop.orders\"]) -- disambiguate by package\n");
  }
  Outcome r = lineage({"orders", "--package", "other", "--text"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The other package's orders reads no model and is read by none, so both sections show (none).
  EXPECT_EQ(r.out, "Upstream:\n  (none)\nDownstream:\n  (none)\n");
}

TEST_F(LineageCommand, TextReport) {
  Outcome r = lineage({"orders", "--text"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Upstream reaches through the staging models to the raw sources, not just direct parents.
  EXPECT_EQ(r.out,
            "Upstream:\n"
            "  source source.shop.raw.orders_raw\n"
            "  source source.shop.raw.customers_raw\n"
            "  model model.shop.stg_orders\n"
            "  model model.shop.stg_customers\n"
            "Downstream:\n"
            "  model model.shop.customer_orders\n");
  Outcome column = lineage({"+orders.customer_id", "--text"});
  ASSERT_EQ(column.status, 0) << column.err;
  EXPECT_EQ(column.out,
            "Upstream:\n"
            "  source source.shop.raw.orders_raw.customer_id\n"
            "  model model.shop.stg_orders.customer_id\n");
  Outcome literal = lineage({"orders.label+", "--text"});
  ASSERT_EQ(literal.status, 0) << literal.err;
  // The label column feeds orders itself, which the report marks as unresolved.
  EXPECT_EQ(literal.out, "Downstream:\n  model model.shop.orders (unresolved)\n");

  // The three reports appear in the log in run order with nothing between them.
  EXPECT_EQ(today_log(), r.out + column.out + literal.out);
  EXPECT_TRUE(fs::exists(tovu_dir() / "full_lineage.json"));
  // Text mode still writes the export but never the page directory.
  EXPECT_FALSE(fs::exists(graphs()));
}

TEST_F(LineageCommand, HtmlPathAsWritten) {
  // A bare file name lands in the current directory.
  Outcome bare = lineage({"--html", "page.html"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out,
            "Wrote page.html -- open it at file://" + (root_ / "page.html").string() + "\n");
  EXPECT_TRUE(fs::exists(root_ / "page.html"));

  // Missing directories are created.
  Outcome nested = lineage({"orders", "--html", "out/deeper/o.html"});
  ASSERT_EQ(nested.status, 0) << nested.err;
  EXPECT_EQ(nested.out, "Wrote out/deeper/o.html -- open it at file://" +
                            (root_ / "out" / "deeper" / "o.html").string() + "\n");
  EXPECT_FALSE(fs::exists(graphs()));

  // A directory in the way of the page.
  fs::create_directories(root_ / "taken.html");
  Outcome blocked = lineage({"--html", "taken.html"});
  EXPECT_EQ(blocked.status, 2);
  // The error ends with the system's message and errno, 21 for writing over a directory.
  EXPECT_EQ(blocked.err, "error: could not write taken.html: Is a directory (os error 21)\n");
  // A file in the way of the page's directory.
  write_file(root_ / "file", "x");
  Outcome no_dir = lineage({"--html", "file/p.html"});
  EXPECT_EQ(no_dir.status, 2);
  // Creating a directory where a regular file stands fails with errno 20.
  EXPECT_EQ(no_dir.err, "error: could not create file: Not a directory (os error 20)\n");
}

// The page and the export are written under a temporary name and renamed into place: a run cut
// short never leaves an empty or partial file where the previous one stood.
TEST_F(LineageCommand, FilesAreReplacedWholeByARename) {
  // The first run makes both files exist, so the second run has something to replace.
  ASSERT_EQ(lineage({}).status, 0);
  const fs::path page = graphs() / "full_lineage.html";
  const fs::path export_file = tovu_dir() / "full_lineage.json";
  // A second name for each old file keeps its content: the new file is another one.
  for (const fs::path& file : {page, export_file}) {
    write_file(file, "previous\n");
    // A hard link shares the file's contents; if the tool rewrote the file in place, the .old name
    // would show the new text too.
    fs::create_hard_link(file, root_ / (file.filename().string() + ".old"));
  }
  Outcome r = lineage({});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const fs::path& file : {page, export_file}) {
    EXPECT_EQ(read_file(root_ / (file.filename().string() + ".old")), "previous\n") << file;
    EXPECT_NE(read_file(file), "previous\n") << file;
  }
  // No temporary file is left in the output tree after a successful run.
  for (const auto& e : fs::recursive_directory_iterator(tovu_dir())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
  }

  // A page path that is a symbolic link updates the file it names.
  write_file(root_ / "real.html", "previous\n");
  fs::create_symlink(root_ / "real.html", root_ / "link.html");
  // The link must stay a link, and the page lands in the file it points to.
  Outcome linked = lineage({"--html", "link.html"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(root_ / "link.html"));
  EXPECT_NE(read_file(root_ / "real.html").find("<html"), std::string::npos);
}

TEST_F(LineageCommand, TargetPathMovesOnlyTheManifest) {
  fs::create_directories(project_ / "build" / "out");
  fs::rename(project_ / "target" / "manifest.json", project_ / "build" / "out" / "manifest.json");
  // Only the manifest's location moves; the export and page stay under target/tovu and nothing is
  // created beside the moved manifest.
  Outcome r = lineage({"--dbt-args", "--target-path build/out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(tovu_dir() / "full_lineage.json"));
  EXPECT_TRUE(fs::exists(graphs() / "full_lineage.html"));
  EXPECT_FALSE(fs::exists(project_ / "build" / "out" / "tovu"));
}

TEST_F(LineageCommand, LoadErrors) {
  fs::remove(project_ / "target" / "manifest.json");
  Outcome missing = lineage({});
  EXPECT_EQ(missing.status, 2);
  const std::string manifest = (project_ / "target" / "manifest.json").string();
  // The manifest path appears twice, once as the error's subject and once in the read failure,
  // with the system's errno 2 text.
  EXPECT_EQ(missing.err, "error: " + manifest + ": could not read manifest at " + manifest +
                             ": No such file or directory (os error 2)\n");
  // A failed load creates no output directory at all.
  EXPECT_FALSE(fs::exists(tovu_dir()));

  Outcome args = lineage({"--dbt-args", "--vars '{"});
  EXPECT_EQ(args.status, 2);
  // An unbalanced quote in --dbt-args is rejected before anything is run.
  EXPECT_EQ(args.err, "error: could not parse --dbt-args \"--vars '{\": missing closing quote\n");

  write_file(project_ / "tovu.yml", "preset: nonsense\n");
  Outcome config = lineage({});
  EXPECT_EQ(config.status, 2);
  EXPECT_THAT(config.err, StartsWith("error: "));
  // Only the prefix and the quoted bad value are checked, leaving the rest of the message free.
  EXPECT_THAT(config.err, HasSubstr("\"nonsense\""));

  fs::remove(project_ / "tovu.yml");
  // With neither configuration file present, the command fails before loading.
  fs::remove(project_ / "dbt_project.yml");
  Outcome no_tool = lineage({});
  EXPECT_EQ(no_tool.status, 2);
  EXPECT_THAT(no_tool.err, StartsWith("error: "));
}

TEST_F(LineageCommand, ExportDirectoryCannotBeCreated) {
  fs::remove_all(project_ / "target" / "tovu");
  write_file(project_ / "target" / "tovu", "not a directory");
  Outcome r = lineage({});
  EXPECT_EQ(r.status, 2);
  // A regular file standing where the output directory belongs stops the run with errno 20.
  EXPECT_EQ(r.err, "error: could not create " + (project_ / "target" / "tovu").string() +
                       ": Not a directory (os error 20)\n");
}

// A stand-in for dbt: answers the version probe, and for `compile` puts the staged manifest in
// place (or fails when asked to).
void write_fake_dbt(const fs::path& path, bool fail) {
  std::string script =
      "#!/bin/sh\n"
      "if [ \"$1\" = \"--version\" ]; then echo 'Core: 1.9.0'; exit 0; fi\n"
      "[ \"$1\" = \"compile\" ] || exit 3\n"
      "echo \"compiling with: $*\"\n"
      "echo 'a warning from dbt' >&2\n";
  script += fail ? "echo 'Compilation Error in model orders' >&2\nexit 1\n"
                 : "mkdir -p target && cp staged_manifest.json target/manifest.json\n";
  write_file(path, script);
  // Owner read, write and execute, so the script can be run directly.
  fs::permissions(path, fs::perms::owner_all);
}

TEST_F(LineageCommand, CompileFirst) {
  // The manifest is moved aside, so only the compile step can put it back; a run that skipped
  // compiling would fail to read it.
  fs::rename(project_ / "target" / "manifest.json", project_ / "staged_manifest.json");
  const fs::path dbt = root_ / "fake-dbt";
  write_fake_dbt(dbt, false);

  Outcome r = lineage(
      {"orders", "--text", "--compile", "--dbt-command", dbt.string(), "--dbt-arg", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Standard error is no terminal here: a line as the compile starts and one as it ends.
  EXPECT_THAT(
      r.err, MatchesRegex("tovu: dbt compile \\.\\.\\.\ntovu: dbt compile done \\([0-9.]+ s\\)\n"));
  EXPECT_THAT(r.out, StartsWith("Upstream:\n  source source.shop.raw.orders_raw\n"));
  // The log records the command and directory, then dbt's standard output, a blank line, its
  // standard error, a blank line, and then the report.
  EXPECT_EQ(today_log(), "$ dbt compile (in " + project_.string() + ")\n" +
                             "compiling with: compile --quiet\n\n" + "a warning from dbt\n\n" +
                             r.out);
}

TEST_F(LineageCommand, CompileFailure) {
  const fs::path dbt = root_ / "fake-dbt";
  write_fake_dbt(dbt, true);
  Outcome r = lineage({"--compile", "--dbt-command", dbt.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // On failure both of dbt's streams are repeated in the error, with the progress lines stripped
  // before comparing.
  EXPECT_EQ(without_progress(r.err), "error: dbt compile failed in " + project_.string() +
                                         ":\ncompiling with: compile\n\na warning from dbt\n"
                                         "Compilation Error in model orders\n\n");
  EXPECT_EQ(today_log(), "$ dbt compile (in " + project_.string() + ")\n" +
                             "compiling with: compile\n\n" +
                             "a warning from dbt\nCompilation Error in model orders\n\n");
  // A failed compile stops the run before any export is written.
  EXPECT_FALSE(fs::exists(tovu_dir() / "full_lineage.json"));

  Outcome spawn = lineage({"--compile", "--dbt-command", (root_ / "no-such-dbt").string()});
  EXPECT_EQ(spawn.status, 2);
  // A command that cannot be started is reported with its path; only the start of the message is
  // fixed.
  EXPECT_THAT(without_progress(spawn.err),
              StartsWith("error: could not run \"" + (root_ / "no-such-dbt").string()));
}

}  // namespace
