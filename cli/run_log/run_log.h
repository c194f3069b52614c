// The daily run log under target/tovu/logs/: what check, diff and lineage print, plus a
// transcript of each dbt deps/compile run they make. Writing it never stops a command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "core/adapters/dbt_error.h"

namespace tovu::cli {

struct CivilDate {
  std::int64_t year;
  std::uint32_t month;
  std::uint32_t day;
};

// Days from 1970-01-01 to a proleptic Gregorian date (negative before it).
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day);
CivilDate civil_from_days(std::int64_t days);

// "YYYY-MM-DD.log" for a day number.
std::string run_log_file_name(std::int64_t days);
std::filesystem::path run_log_dir(const std::filesystem::path& project_dir);

// Appends `text` to today's log; prints a warning on standard error on failure.
void append_run_log(const std::filesystem::path& project_dir, std::string_view text);

using DbtRunResult = tl::expected<adapters::DbtOutput, adapters::DbtAdapterError>;

// Appends the transcript of a deps/compile run when dbt actually ran, and hands the result back.
DbtRunResult log_dbt_invocation(std::string_view subcommand, const std::filesystem::path& ran_in,
                                const std::filesystem::path& project_dir, DbtRunResult result);

// Deletes dated logs older than `retention_days` days; nothing when no retention is set.
void purge_run_logs(const std::filesystem::path& project_dir,
                    std::optional<std::uint32_t> retention_days);

// Seams for tests: the same operations against a given "today".
void append_run_log_on(const std::filesystem::path& project_dir, std::string_view text,
                       std::int64_t today);
void purge_run_logs_on(const std::filesystem::path& project_dir,
                       std::optional<std::uint32_t> retention_days, std::int64_t today);
std::int64_t today_day_number();

}  // namespace tovu::cli
