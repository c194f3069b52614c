// Fuzzes the column analysis: any SQL that parses, in any dialect, is analysed against a small
// project and turned into output columns without crashing, and collecting every column reference
// on the way leaves the analysis's result exactly as it is without.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/adapters/dbt/analysis/analysis_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  static const tovu::adapters::dbt::testing::MiniProject project;
  auto dialect = static_cast<tovu::sql::Dialect>(data[0] % 9);
  std::string_view sql(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto parsed = tovu::sql::parse_statements(sql, dialect);
  if (!parsed) return 0;
  for (const auto* statement : parsed->statements) {
    if (!statement->query) continue;
    auto schema = tovu::adapters::dbt::analyze_query(*statement->query, {}, project.relations,
                                                     project.known, project.catalog);
    auto columns =
        tovu::adapters::dbt::resolve_output_columns(schema, project.known, project.catalog);
    (void)columns;
    std::vector<tovu::adapters::dbt::OriginPair> references;
    auto with_references = tovu::adapters::dbt::analyze_query_with_references(
        *statement->query, project.relations, project.known, project.catalog, references);
    if (!(with_references == schema)) std::abort();
  }
  return 0;
}
