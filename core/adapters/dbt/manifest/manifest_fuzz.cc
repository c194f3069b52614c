// Fuzzes manifest and catalog decoding and the generic JSON value: any input must give a value
// or an error with a position, never a crash, and a parsed value must survive a write-back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/adapters/dbt/manifest/manifest.h"
#include "lib/json/utf8.h"
#include "lib/json/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The manifest reader only ever sees UTF-8 text; the rest is a read error before parsing.
  if (!tovu::json::is_utf8(text)) return 0;

  auto manifest = tovu::adapters::dbt::parse_manifest(text);
  if (!manifest && manifest.error().line() == 0) __builtin_trap();
  if (manifest) {
    for (const auto& [id, node] : manifest->nodes) {
      (void)tovu::adapters::dbt::node_relation_key(node);
    }
  }

  auto catalog = tovu::adapters::dbt::parse_catalog(text);
  if (catalog) (void)tovu::adapters::dbt::build_catalog_schemas(*catalog);

  auto value = tovu::json::Value::parse(text);
  if (value) {
    auto again = tovu::json::Value::parse(value->to_compact());
    if (!again || !(*again == *value)) __builtin_trap();
    auto pretty = tovu::json::Value::parse(value->to_pretty());
    if (!pretty || !(*pretty == *value)) __builtin_trap();
  }
  return 0;
}
