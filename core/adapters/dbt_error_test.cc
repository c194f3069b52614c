/*
 * Pins the exact user-facing text of every DbtAdapterError factory with a table of error and
 * expected message pairs, all checked in one loop.
 */
#include "core/adapters/dbt_error.h"

#include <gtest/gtest.h>

namespace tovu::adapters {
namespace {

TEST(DbtAdapterError, Messages) {
  // The failed-run messages put the captured output and error streams after the header line,
  // joined by one newline and never trimmed, so two empty streams still end the text with two
  // newlines; quotes inside a spawn command come out backslash-escaped within the quoted command.
  const std::pair<DbtAdapterError, std::string> cases[] = {
      {DbtAdapterError::manifest_read("t/manifest.json", "No such file or directory (os error 2)"),
       "could not read manifest at t/manifest.json: No such file or directory (os error 2)"},
      {DbtAdapterError::manifest_parse("m.json", "trailing characters at line 1 column 4"),
       "could not parse manifest at m.json as a dbt manifest: trailing characters at line 1 "
       "column 4"},
      {DbtAdapterError::spawn("uv run dbt", "No such file or directory (os error 2)"),
       "could not run \"uv run dbt\" -- is dbt installed and on PATH? (No such file or directory "
       "(os error 2))"},
      {DbtAdapterError::spawn("my \"dbt\"", "missing closing quote"),
       "could not run \"my \\\"dbt\\\"\" -- is dbt installed and on PATH? (missing closing quote)"},
      {DbtAdapterError::deps_failed("/p", "", ""), "dbt deps failed in /p:\n\n"},
      {DbtAdapterError::compile_failed("/p", "out\n", "err\n"),
       "dbt compile failed in /p:\nout\n\nerr\n"},
      {DbtAdapterError::show_failed("/p", "orders", "o", "e"),
       "dbt show failed for orders in /p:\no\ne"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
}

}  // namespace
}  // namespace tovu::adapters
