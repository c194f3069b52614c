// Reaches the warehouse through dbt: `DbtQueryExecutor` writes a small macro into the project's
// macros folder for the length of one call, runs it with `dbt run-operation` and reads the
// answer from a marker line of dbt's output.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/warehouse/query_executor.h"

namespace tovu::adapters::dbt {

// The name of the one macro the executor knows.
inline constexpr std::string_view RELATION_EXISTS_MACRO_NAME = "tovu_relation_exists";

// Its text. It takes the relation's parts as macro arguments (never
// spliced into the template text) and lets dbt's adapter look the relation up, so the values
// are quoted by dbt the same way as for its own relations.
inline constexpr std::string_view RELATION_EXISTS_MACRO =
    "{% macro tovu_relation_exists(relation_database=none, relation_schema=none, "
    "relation_identifier=none) %}\n"
    "  {% set relation = adapter.get_relation(database=relation_database, "
    "schema=relation_schema, identifier=relation_identifier) %}\n"
    "  {{ log(\"TOVU_RELATION_EXISTS_RESULT:\" ~ (\"true\" if relation is not none else "
    "\"false\"), info=True) }}\n"
    "{% endmacro %}\n";

// The macro logs this followed by its answer.
inline constexpr std::string_view RELATION_EXISTS_MARKER = "TOVU_RELATION_EXISTS_RESULT:";

// `macros/__tovu_relation_exists_<pid>.sql` in the project: the process id keeps two runs on one
// project apart.
std::filesystem::path relation_exists_macro_path(const std::filesystem::path& project_dir);

// The answer in dbt's standard output: on the first line holding the marker, the text after it
// (up to a second marker, if any), trimmed of white space. None when no line holds the marker.
std::optional<std::string> find_marker_result(std::string_view output);

// Borrows its three values, which must outlive it.
class DbtQueryExecutor final : public warehouse::QueryExecutor {
 public:
  DbtQueryExecutor(const std::filesystem::path& project_dir, const std::string& dbt_command,
                   const std::vector<std::string>& extra_args)
      : project_dir(project_dir), dbt_command(dbt_command), extra_args(extra_args) {}

  tl::expected<std::string, std::string> run_macro(
      const std::string& macro_name, const std::map<std::string, std::string>& args) override;

  const std::filesystem::path& project_dir;
  const std::string& dbt_command;
  const std::vector<std::string>& extra_args;
};

}  // namespace tovu::adapters::dbt
