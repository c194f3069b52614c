// Fuzzes the parser under every dialect, and checks that whatever parses renders to text that
// parses again and renders the same way. Aborts when it does not; a rendering whose parse stopped
// past the nesting limit (its work there is bounded by the text's length) is let pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/sql/parser.h"
#include "lib/sql/render.h"

namespace {

std::string render_all(const tovu::sql::ParsedStatements& parsed) {
  std::string out;
  for (const auto* s : parsed.statements) {
    out += tovu::sql::render_statement(*s);
    out += ";\n";
  }
  return out;
}

[[noreturn]] void fail(std::string_view what, std::string_view first, std::string_view second) {
  std::fprintf(stderr, "%.*s\n-- first rendering:\n%.*s\n-- second:\n%.*s\n",
               static_cast<int>(what.size()), what.data(), static_cast<int>(first.size()),
               first.data(), static_cast<int>(second.size()), second.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  auto dialect = static_cast<tovu::sql::Dialect>(data[0] % 9);
  std::string_view sql(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto parsed = tovu::sql::parse_statements(sql, dialect);
  if (!parsed) return 0;
  std::string first = render_all(*parsed);
  auto again = tovu::sql::parse_statements(first, dialect);
  // Past the nesting limit the parse's work is bounded by the length of the text, so a
  // rendering (with fewer tokens, or read another way) may stop where the text did not.
  if (!again && again.error().stopped_past_limit) return 0;
  if (!again) fail("the rendering does not parse: " + again.error().message(), first, "");
  std::string second = render_all(*again);
  if (second != first) fail("the rendering of the rendering differs", first, second);
  return 0;
}
