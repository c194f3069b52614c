/*
 * Tests layered tovu.yml loading against real temporary directories: which files are read between
 * the git root and the project, how inner files override outer ones key by key, how relative and
 * symbolically linked project paths are resolved, and the exact messages for bad values and
 * unreadable files. Several tests place a file with an invalid preset where it must not be read,
 * so reading it would fail the load. The last test checks the preset severity table cell by cell.
 */
#include "core/config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::config {
namespace {

namespace fs = std::filesystem;
using rules::RuleId;
using rules::Severity;

using test_support::TempDir;
using test_support::write_file;

// Makes a real repository with the git command through the shell, so git must be on PATH; a failed
// ASSERT_EQ here ends only this helper, not the calling test.
void git_init(const fs::path& dir) {
  fs::create_directories(dir);
  const std::string command = "git init -q '" + dir.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

tl::expected<Config, ConfigError> load(const fs::path& dir) {
  return Config::load_for_project(dir);
}

// With no .git entry found on the way up, only the starting directory's file is read, so tool from
// a/tovu.yml stays unset.
TEST(Config, WithoutGitOnlyTheProjectsOwnFileIsRead) {
  TempDir tmp;
  write_file(tmp.path() / "a" / "tovu.yml", "against: outer\ntool: outer\n");
  write_file(tmp.path() / "a" / "b" / "tovu.yml", "against: inner\n");
  auto config = load(tmp.path() / "a" / "b");
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->against, "inner");
  EXPECT_FALSE(config->tool.has_value());
}

// A .git file, not a directory, marks the root because only its metadata is checked; the invalid
// preset one level up shows the walk stops there.
TEST(Config, AGitFileInTheProjectMarksTheRoot) {
  TempDir tmp;
  write_file(tmp.path() / "tovu.yml", "preset: [not read]\n");
  write_file(tmp.path() / "p" / ".git", "gitdir: /elsewhere\n");
  write_file(tmp.path() / "p" / "tovu.yml", "against: main\n");
  auto config = load(tmp.path() / "p");
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->against, "main");
}

TEST(Config, FilesAreLayeredFromTheGitRootDown) {
  TempDir tmp;
  const fs::path root = tmp.path() / "r";
  git_init(root);
  // Above the root: its invalid preset would fail the load if the walk went too far.
  write_file(tmp.path() / "tovu.yml", "preset: [above the root, not read]\n");
  write_file(root / "tovu.yml",
             "defer:\n  state: prod-artifacts\n  target: outer\n"
             "log:\n  retention_days: 30\n"
             "rules:\n  column-added: error\n  column-type-narrowed: error\n"
             "show:\n  default_limit: 0\n");
  write_file(root / "p" / "tovu.yml", "against: develop\nlog:\n  level: debug\n");
  write_file(root / "p" / "q" / "tovu.yml",
             "defer:\n  target: prod\n"
             "preset: lenient\n"
             "rules:\n  column-type-narrowed: warn\n"
             "against:\n");
  auto config = load(root / "p" / "q");
  ASSERT_TRUE(config.has_value()) << config.error().message();
  // target comes from q and state from the root, so defer's keys merge one by one, not as a whole
  // block.
  EXPECT_EQ(config->defer_target, "prod");
  EXPECT_EQ(config->defer_state, "prod-artifacts");
  EXPECT_EQ(config->against, "develop");  // an empty inner value unsets nothing
  EXPECT_EQ(config->log_level, LogLevel::Debug);
  EXPECT_EQ(config->log_retention_days, 30u);
  // A limit of 0 counts as set and survives the merge.
  EXPECT_EQ(config->show_default_limit, 0u);
  EXPECT_EQ(config->preset, Preset::Lenient);
  // Explicit entries from any file win over the preset.
  EXPECT_EQ(config->severity_for(RuleId::ColumnAdded), Severity::Error);
  // q's warn replaces the root's error for the same rule.
  EXPECT_EQ(config->severity_for(RuleId::ColumnTypeNarrowed), Severity::Warn);
  // Named by no file, so the lenient preset decides: Warn here, Pass for the next rule.
  EXPECT_EQ(config->severity_for(RuleId::ColumnRemovedWithActiveReferences), Severity::Warn);
  EXPECT_EQ(config->severity_for(RuleId::JoinCardinalityLoosened), Severity::Pass);
}

// Files are merged root first, so the root's case-mismatched preset is reported although p's own
// file is valid.
TEST(Config, TheFirstBadFileEndsTheLoadOutermostFirst) {
  TempDir tmp;
  const fs::path root = tmp.path() / "r";
  git_init(root);
  write_file(root / "tovu.yml", "preset: Strict\n");
  write_file(root / "p" / "tovu.yml", "preset: strict\n");
  auto config = load(root / "p");
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().kind(), ConfigError::Kind::UnknownPreset);
  // The message starts with the file's display path, which the test expects to equal the path's
  // plain string.
  EXPECT_EQ(config.error().message(),
            (root / "tovu.yml").string() +
                ": unknown preset \"Strict\" (expected one of: default, strict, lenient)");
}

// Covers a directory with no tovu.yml and one with an empty file; both leave every setting at its
// Config default.
TEST(Config, NothingSetGivesTheDefaults) {
  TempDir tmp;
  write_file(tmp.path() / "empty" / "tovu.yml", "");
  for (const fs::path& dir : {tmp.path(), tmp.path() / "empty"}) {
    auto config = load(dir);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_FALSE(config->against.has_value());
    EXPECT_FALSE(config->dbt_command.has_value());
    EXPECT_FALSE(config->dbt_args.has_value());
    EXPECT_FALSE(config->log_retention_days.has_value());
    EXPECT_TRUE(config->rules.empty());
    EXPECT_EQ(config->log_level, LogLevel::Mirror);
    EXPECT_EQ(config->preset, Preset::Default);
  }
}

TEST(Config, RelativeProjectDirectoriesAreResolved) {
  TempDir tmp;
  write_file(tmp.path() / "p" / "tovu.yml", "preset: nope\n");
  fs::create_directories(tmp.path() / "other");
  // The current directory is restored before any assertion, since a failing ASSERT would return
  // early and leave later tests in the wrong directory.
  const fs::path saved = fs::current_path();
  fs::current_path(tmp.path() / "other");
  // ./../p is canonicalized against other, giving the real path of p; ./../absent cannot be
  // canonicalized, so it is made absolute lexically and still loads without error.
  auto config = load("./../p");
  auto missing = load("./../absent");  // cannot be resolved: taken as written
  fs::current_path(saved);
  ASSERT_FALSE(config.has_value());
  // canonical on the temp root also resolves any symbolic link in the temporary directory's own
  // path, matching what the loader saw.
  EXPECT_EQ(config.error().path(), (fs::canonical(tmp.path()) / "p" / "tovu.yml").string());
  EXPECT_TRUE(missing.has_value());
}

// The files read, and so the severities, do not depend on how the project's path is spelled.
TEST(Config, SymbolicLinksReadTheSameFilesAsTheRealPath) {
  TempDir tmp;
  const fs::path root = tmp.path() / "r";
  git_init(root);
  write_file(root / "tovu.yml", "against: root\ntool: root\n");
  write_file(root / "p" / "tovu.yml", "against: p\ndbt-args: from-p\n");
  write_file(root / "p" / "q" / "tovu.yml", "against: q\n");
  fs::create_directory_symlink(root / "p" / "q", tmp.path() / "outside");  // from outside the repo
  fs::create_directory_symlink(root / "p" / "q", root / "inside");         // one level higher up
  // Every spelling canonicalizes to root/p/q, so each walk reads q, p and root: against from q,
  // dbt-args from p and tool from root.
  for (const fs::path& dir : {root / "p" / "q", tmp.path() / "outside", root / "inside"}) {
    auto config = load(dir);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->against, "q") << dir;
    EXPECT_EQ(config->dbt_args, "from-p") << dir;
    EXPECT_EQ(config->tool, "root") << dir;
  }
}

// One file's text and its expected error; the test prepends the file's path to message.
struct FileCase {
  const char* yaml;
  const char* message;  // after "<path>"
};

TEST(ConfigFile, ValueChecksGiveExactMessages) {
  TempDir tmp;
  const fs::path file = tmp.path() / "tovu.yml";
  const std::string p = file.string();
  // Each case overwrites the same file and expects one error. The unknown-rule list follows the
  // order the loader prints rules in, a non-string preset such as 5 is reported as its text, and a
  // NUL shows as \0 however the YAML spelled it.
  const FileCase cases[] = {
      {"preset: \"\"\n", ": unknown preset \"\" (expected one of: default, strict, lenient)"},
      {"preset: 5\n", ": unknown preset \"5\" (expected one of: default, strict, lenient)"},
      {"preset: ' strict'\n",
       ": unknown preset \" strict\" (expected one of: default, strict, lenient)"},
      {"rules:\n  column_added: nope\n",
       ": unknown rule \"column_added\" (expected one of: column-removed-with-active-references, "
       "column-type-narrowed, join-cardinality-loosened, column-added, "
       "column-expression-changed, struct-field-removed, struct-field-added, "
       "struct-field-type-narrowed)"},
      {"rules:\n  column-added:\n",
       ": rule \"column-added\" has invalid severity \"\" (expected one of: error, warn, pass)"},
      {"rules:\n  column-added: Error\n",
       ": rule \"column-added\" has invalid severity \"Error\" (expected one of: error, warn, "
       "pass)"},
      {"log:\n  level: DEBUG\n",
       ": log.level \"DEBUG\" is not valid (expected one of: mirror, debug)"},
      {"log:\n  level: \"a\\tb\"\n",
       ": log.level \"a\\tb\" is not valid (expected one of: mirror, debug)"},
      // A NUL escape in a setting that becomes a program argument would cut it short.
      {"dbt-command: \"dbt\\0 --evil\"\n",
       ": dbt-command \"dbt\\0 --evil\" contains a NUL character, which no program argument "
       "can hold"},
      {"dbt-args: \"--target\\x00prod\"\n",
       ": dbt-args \"--target\\0prod\" contains a NUL character, which no program argument can "
       "hold"},
      // The ref would run against "master"; the others reach the recommended command.
      {"against: \"master\\0nope\"\n",
       ": against \"master\\0nope\" contains a NUL character, which no program argument can "
       "hold"},
      {"defer:\n  target: \"prod\\0x\"\n",
       ": defer.target \"prod\\0x\" contains a NUL character, which no program argument can "
       "hold"},
      {"defer:\n  target: prod\n  state: \"st\\0ate\"\n",
       ": defer.state \"st\\0ate\" contains a NUL character, which no program argument can "
       "hold"},
      {"recommended-command:\n  subcommand: \"run\\0\"\n",
       ": recommended-command.subcommand \"run\\0\" contains a NUL character, which no program "
       "argument can hold"},
      // Settings checked against fixed names refuse it with their own message.
      {"preset: \"default\\0\"\n",
       ": unknown preset \"default\\0\" (expected one of: default, strict, lenient)"},
  };
  for (const auto& c : cases) {
    write_file(file, c.yaml);
    auto layer = load_config_file(file);
    ASSERT_FALSE(layer.has_value()) << c.yaml;
    EXPECT_EQ(layer.error().message(), p + c.message) << c.yaml;
  }

  // A repeated top-level key is a YAML parse error, reported with the parser's own line and
  // column.
  write_file(file, "preset: a\npreset: b\n");
  auto layer = load_config_file(file);
  ASSERT_FALSE(layer.has_value());
  EXPECT_EQ(layer.error().kind(), ConfigError::Kind::Parse);
  EXPECT_EQ(layer.error().message(),
            "could not parse " + p + " as YAML: duplicate field `preset` at line 2 column 1");
}

TEST(ConfigFile, UnreadableFilesAndMissingOnes) {
  TempDir tmp;
  // A directory named tovu.yml passes the metadata check, so it is opened and refused with the
  // operating system's is-a-directory text.
  fs::create_directories(tmp.path() / "dir" / "tovu.yml");
  auto layer = load_config_file(tmp.path() / "dir" / "tovu.yml");
  ASSERT_FALSE(layer.has_value());
  EXPECT_EQ(layer.error().message(), "could not read " +
                                         (tmp.path() / "dir" / "tovu.yml").string() +
                                         ": Is a directory (os error 21)");

  // The byte after caf makes the file invalid UTF-8, which is refused as a read error before any
  // YAML parsing.
  write_file(tmp.path() / "latin1" / "tovu.yml", "against: caf\xe9\n");
  layer = load_config_file(tmp.path() / "latin1" / "tovu.yml");
  ASSERT_FALSE(layer.has_value());
  EXPECT_EQ(layer.error().message(), "could not read " +
                                         (tmp.path() / "latin1" / "tovu.yml").string() +
                                         ": stream did not contain valid UTF-8");

  fs::create_directories(tmp.path() / "link");
  // A link to a missing file fails the metadata check, so it counts as missing and gives an empty
  // layer, not an error.
  fs::create_symlink(tmp.path() / "nowhere.yml", tmp.path() / "link" / "tovu.yml");
  layer = load_config_file(tmp.path() / "link" / "tovu.yml");
  ASSERT_TRUE(layer.has_value());
  EXPECT_FALSE(layer->preset.has_value());

  // A file in a directory that does not exist is likewise an empty layer.
  layer = load_config_file(tmp.path() / "absent" / "tovu.yml");
  ASSERT_TRUE(layer.has_value());
  EXPECT_TRUE(layer->rules.empty());
}

TEST(ConfigFile, RulesMapToTheirSeverities) {
  TempDir tmp;
  // Unlike a repeated top-level key, a rule named twice inside rules is accepted and the later
  // severity wins, leaving two entries.
  write_file(tmp.path() / "tovu.yml",
             "rules:\n  column-added: error\n  column-added: pass\n  struct-field-added: warn\n"
             "log:\n  level: debug\n");
  auto layer = load_config_file(tmp.path() / "tovu.yml");
  ASSERT_TRUE(layer.has_value()) << layer.error().message();
  EXPECT_EQ(layer->rules.size(), 2u);
  EXPECT_EQ(layer->rules.at(RuleId::ColumnAdded), Severity::Pass);
  EXPECT_EQ(layer->rules.at(RuleId::StructFieldAdded), Severity::Warn);
  EXPECT_EQ(layer->log_level, LogLevel::Debug);
}

// Each Config is built directly with no explicit rules, so severity_for falls through to
// preset_severity for every rule and preset.
TEST(Config, PresetsGiveTheirSeverities) {
  // Columns: default, strict, lenient.
  const struct {
    RuleId rule;
    Severity severities[3];
  } table[] = {
      {RuleId::ColumnRemovedWithActiveReferences,
       {Severity::Error, Severity::Error, Severity::Warn}},
      {RuleId::ColumnTypeNarrowed, {Severity::Warn, Severity::Error, Severity::Pass}},
      {RuleId::JoinCardinalityLoosened, {Severity::Warn, Severity::Error, Severity::Pass}},
      {RuleId::ColumnAdded, {Severity::Pass, Severity::Warn, Severity::Pass}},
      {RuleId::ColumnExpressionChanged, {Severity::Warn, Severity::Error, Severity::Pass}},
      {RuleId::StructFieldRemoved, {Severity::Error, Severity::Error, Severity::Warn}},
      {RuleId::StructFieldAdded, {Severity::Error, Severity::Error, Severity::Warn}},
      {RuleId::StructFieldTypeNarrowed, {Severity::Error, Severity::Error, Severity::Warn}},
  };
  const Preset presets[] = {Preset::Default, Preset::Strict, Preset::Lenient};
  for (const auto& row : table) {
    // i selects the preset and the matching column of the row together.
    for (int i = 0; i < 3; ++i) {
      Config config;
      config.preset = presets[i];
      EXPECT_EQ(config.severity_for(row.rule), row.severities[i])
          << rules::config_name(row.rule) << " " << preset_text(presets[i]);
    }
  }
}

}  // namespace
}  // namespace tovu::config
