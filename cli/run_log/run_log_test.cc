/*
 * Tests the run log: round trips between calendar dates and day numbers, appending to the dated
 * file, writing dbt transcripts only when dbt ran, and purging by retention window. Each test
 * works against a temporary project directory and, where the code allows, a fixed "today".
 */
#include "cli/run_log/run_log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::cli {
namespace {
namespace fs = std::filesystem;

using test_support::read_file;
using test_support::TempDir;

TEST(CivilDays, KnownDates) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // February 31 is not rejected; it rolls over to March 3.
  EXPECT_EQ(days_from_civil(2026, 2, 31), days_from_civil(2026, 3, 3));
  // Each listed day number must survive a trip through civil_from_days and back, including both
  // sides of 2000-03-01.
  for (std::int64_t d : {0, 1, 59, 60, 365, 11016, 11017, 20000, 2932896}) {
    const CivilDate c = civil_from_days(d);
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), d) << d;
  }
  EXPECT_EQ(run_log_file_name(days_from_civil(2026, 1, 5)), "2026-01-05.log");
  EXPECT_EQ(run_log_file_name(0), "1970-01-01.log");
}

TEST(RunLog, AppendsBackToBackCreatingDirectories) {
  TempDir tmp;
  const std::int64_t day = days_from_civil(2026, 12, 14);
  append_run_log_on(tmp.path(), "first\n", day);
  // Appends add no separator, so the two texts run together in one file.
  append_run_log_on(tmp.path(), "second", day);
  EXPECT_EQ(read_file(tmp.path() / "target/tovu/logs/2026-12-14.log"), "first\nsecond");
}

TEST(RunLog, TranscriptOnlyWhenDbtRan) {
  TempDir tmp;
  using adapters::DbtAdapterError;
  using adapters::DbtOutput;
  auto ok = log_dbt_invocation("deps", "/w/proj", tmp.path(), DbtOutput{"", ""});
  EXPECT_TRUE(ok.has_value());
  auto failed =
      log_dbt_invocation("compile", "/w/proj", tmp.path(),
                         tl::unexpected(DbtAdapterError::compile_failed("/w/proj", "o\n", "e")));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), DbtAdapterError::Kind::CompileFailed);
  auto spawn = log_dbt_invocation("compile", "/w/proj", tmp.path(),
                                  tl::unexpected(DbtAdapterError::spawn("dbt", "nope")));
  EXPECT_FALSE(spawn.has_value());
  // log_dbt_invocation uses the real clock, so the expected file is named from today_day_number.
  const fs::path log = run_log_dir(tmp.path()) / run_log_file_name(today_day_number());
  // Holds the deps entry with empty output and the compile entry with its output, and nothing from
  // the spawn failure.
  EXPECT_EQ(read_file(log), "$ dbt deps (in /w/proj)\n\n\n$ dbt compile (in /w/proj)\no\n\ne\n");
}

TEST(RunLog, PurgeKeepsRetentionWindowAndSkipsOtherNames) {
  TempDir tmp;
  const fs::path dir = run_log_dir(tmp.path());
  fs::create_directories(dir);
  const std::int64_t today = days_from_civil(2026, 12, 14);
  // Each name is paired with whether it must survive a purge with 7 days of retention.
  const std::vector<std::pair<std::string, bool>> files = {
      {"2026-12-06.log", false},                              // today - 8: deleted
      {"2026-12-07.log", true},                               // today - 7: kept
      {"2026-12-14.log", true},     {"2020-1-5.log", false},  // no zero padding needed
      {"notes.log", true},          {"2026-13-01.log", true},   {"2026-12-01.LOG", true},
      {"2026-12-01.log.bak", true}, {"2026-12-01-b.log", true}, {"+2020-+01-+05.log", false},
      {"2020-00-05.log", true},
  };
  for (const auto& [name, kept] : files) std::ofstream(dir / name) << "x";
  fs::create_directory(dir / "2000-01-01.log");  // dated, but not a file: never deleted
  purge_run_logs_on(tmp.path(), 7, today);
  for (const auto& [name, kept] : files) EXPECT_EQ(fs::exists(dir / name), kept) << name;
  EXPECT_TRUE(fs::is_directory(dir / "2000-01-01.log"));

  // Without a retention setting nothing is deleted, however far today is moved.
  purge_run_logs_on(tmp.path(), std::nullopt, today + 1000);
  EXPECT_TRUE(fs::exists(dir / "2026-12-14.log"));
  // Zero days keeps only logs dated today.
  purge_run_logs_on(tmp.path(), 0, today);
  EXPECT_TRUE(fs::exists(dir / "2026-12-14.log"));
  EXPECT_FALSE(fs::exists(dir / "2026-12-07.log"));
}

TEST(RunLog, PurgeOfMissingDirectoryIsSilent) {
  TempDir tmp;
  testing::internal::CaptureStderr();
  purge_run_logs_on(tmp.path(), 3, 100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RunLog, UnwritableDirectoryWarns) {
  TempDir tmp;
  // A file named target blocks create_directories, so appending must warn instead of failing.
  std::ofstream(tmp.path() / "target") << "a file where a directory should be";
  testing::internal::CaptureStderr();
  append_run_log_on(tmp.path(), "text", 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind at position 0 checks that the warning is a prefix of what was printed.
  EXPECT_EQ(err.rfind("warning: could not write to run log: ", 0), 0u) << err;
}

}  // namespace
}  // namespace tovu::cli
