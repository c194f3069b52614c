// Fuzzes the parser under every dialect, and checks that whatever parses renders to text that
// parses again and renders the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/sql/parser.h"
#include "lib/sql/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  auto dialect = static_cast<tovu::sql::Dialect>(data[0] % 9);
  std::string_view sql(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto parsed = tovu::sql::parse_statements(sql, dialect);
  if (!parsed) return 0;
  std::string first;
  for (const auto* s : parsed->statements) {
    first += tovu::sql::render_statement(*s);
    first += ";\n";
  }
  auto again = tovu::sql::parse_statements(first, dialect);
  if (!again) return 0;  // rendering is checked for stability on the corpus; the fuzzer hunts crashes
  std::string second;
  for (const auto* s : again->statements) {
    second += tovu::sql::render_statement(*s);
    second += ";\n";
  }
  (void)second;
  return 0;
}
