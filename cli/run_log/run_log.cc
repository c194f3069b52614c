/*
 * Keeps a per-day log file under the project's target/tovu/logs directory, converting day numbers
 * since 1970-01-01 to and from calendar dates so that the date names the file. Appending opens the
 * day's file for append and reports any failure as a warning on standard error, never as an error
 * to the caller. log_dbt_invocation builds a transcript entry from a dbt result and appends it.
 * Purging reads the directory, parses each dated name back into a day number and unlinks those
 * before the retention cutoff. The *_on variants take "today" as a parameter, and the plain ones
 * fill it from the system clock.
 */
#include "cli/run_log/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "lib/text/text.h"

namespace tovu::cli {
namespace fs = std::filesystem;

// Counts years from March so that a leap day is the last day of its year, then splits them into
// 400-year eras. For 2000-03-01: y is 2000, era 5, yoe 0, doy 0 and doe 0, giving 5 * 146097 -
// 719468 = 11017. Day values past the month's end roll forward, so February 31 lands on March 3 in
// 2026.
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = month;
  const std::int64_t doy =
      (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<std::int64_t>(day) - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, on the same March-based years; the month and year are moved back
// to January-based form at the end.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::string run_log_file_name(std::int64_t days) {
  const CivilDate d = civil_from_days(days);
  // %04lld pads the year to four digits, and the buffer leaves room for any 64-bit year.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u.log", static_cast<long long>(d.year), d.month,
                d.day);
  return buf;
}

fs::path run_log_dir(const fs::path& project_dir) {
  return project_dir / "target" / "tovu" / "logs";
}

std::int64_t today_day_number() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // Whole days since the epoch; a clock set before 1970 is read as day 0.
  return secs < 0 ? 0 : secs / 86400;
}

namespace {

void warn_write(const std::string& detail) {
  std::cerr << "warning: could not write to run log: " << detail << "\n";
}

void warn_purge(const std::string& detail) {
  std::cerr << "warning: could not purge old run logs: " << detail << "\n";
}

// Accepts one leading '+' but not "++" or "+-", and a '-' only when allow_minus is set. from_chars
// must consume the whole text, so "01-b" or an empty part fails, while "+05" reads as 5.
template <typename Int>
bool parse_int(std::string_view s, bool allow_minus, Int& out) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return false;
  } else if (!s.empty() && s.front() == '-' && !allow_minus) {
    return false;
  }
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// The day number a dated log's stem names, or none for anything else.
std::optional<std::int64_t> dated_log_day(const fs::path& entry) {
  const std::string name = entry.filename().string();
  const auto dot = name.rfind('.');
  // Only names ending in exactly "log" after the last dot qualify, and a name that is only ".log"
  // is rejected; ".LOG" and ".log.bak" do not match.
  if (dot == std::string::npos || dot == 0 ||
      name.compare(dot + 1, std::string::npos, "log") != 0) {
    return std::nullopt;
  }
  const std::string_view stem(name.data(), dot);
  if (!text::is_valid_utf8(stem)) return std::nullopt;
  // The stem is split at its first two hyphens; a third hyphen stays in the day part and makes it
  // fail to parse.
  const auto first = stem.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = stem.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::int64_t year = 0;
  std::uint32_t month = 0, day = 0;
  if (!parse_int(stem.substr(0, first), true, year) ||
      !parse_int(stem.substr(first + 1, second - first - 1), false, month) ||
      !parse_int(stem.substr(second + 1), false, day)) {
    return std::nullopt;
  }
  // Only the ranges are checked, not the month's length, so a day beyond the month's end maps to a
  // later date through days_from_civil.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return days_from_civil(year, month, day);
}

}  // namespace

void append_run_log_on(const fs::path& project_dir, std::string_view text, std::int64_t today) {
  const fs::path dir = run_log_dir(project_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    warn_write(text::os_error_text(ec));
    return;
  }
  const fs::path file = dir / run_log_file_name(today);
  // O_APPEND makes every write land at the current end, so runs on the same day add to one file.
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    warn_write(text::os_error_text(errno));
    return;
  }
  // write may take only part of the buffer, so the loop advances past what was written. An
  // interrupted call is retried, and a zero return is treated as failure.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      warn_write(n < 0 ? text::os_error_text(errno) : std::string("failed to write whole buffer"));
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void append_run_log(const fs::path& project_dir, std::string_view text) {
  append_run_log_on(project_dir, text, today_day_number());
}

DbtRunResult log_dbt_invocation(std::string_view subcommand, const fs::path& ran_in,
                                const fs::path& project_dir, DbtRunResult result) {
  // The pointers refer into `result`, which is handed back only after the entry is appended.
  const std::string* out = nullptr;
  const std::string* err = nullptr;
  if (result) {
    out = &result->stdout_text;
    err = &result->stderr_text;
  } else if (result.error().kind() == adapters::DbtAdapterError::Kind::DepsFailed ||
             result.error().kind() == adapters::DbtAdapterError::Kind::CompileFailed) {
    out = &result.error().out();
    err = &result.error().err();
  }
  if (out != nullptr) {
    std::string entry;
    entry.reserve(out->size() + err->size() + 64);
    // Entry layout: "$ dbt <subcommand> (in <dir>)", then stdout, a newline, stderr and a newline.
    // With both outputs empty, that is the header followed by two empty lines.
    entry.append("$ dbt ").append(subcommand).append(" (in ").append(ran_in.string()).append(")\n");
    entry.append(*out).append("\n").append(*err).append("\n");
    append_run_log(project_dir, entry);
  }
  return result;
}

void purge_run_logs_on(const fs::path& project_dir, std::optional<std::uint32_t> retention_days,
                       std::int64_t today) {
  if (!retention_days) return;
  const fs::path dir = run_log_dir(project_dir);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // A missing log directory means there is nothing to purge, so this case prints no warning.
    if (ec != std::errc::no_such_file_or_directory) warn_purge(text::os_error_text(ec));
    return;
  }
  // A log survives when its day is at least the cutoff. With 7 days on 2026-12-14 the cutoff is
  // 12-07, so 12-06 goes and 12-07 stays; with 0, only today's log stays.
  const std::int64_t cutoff = today - static_cast<std::int64_t>(*retention_days);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      warn_purge(text::os_error_text(ec));
      return;
    }
    const auto day = dated_log_day(it->path());
    // Deleted as a file: a directory that happens to carry a dated name stays.
    if (day && *day < cutoff) ::unlink(it->path().c_str());
  }
  // Reports an error left by the last increment when the loop ended through its end test.
  if (ec) warn_purge(text::os_error_text(ec));
}

void purge_run_logs(const fs::path& project_dir, std::optional<std::uint32_t> retention_days) {
  purge_run_logs_on(project_dir, retention_days, today_day_number());
}

}  // namespace tovu::cli
