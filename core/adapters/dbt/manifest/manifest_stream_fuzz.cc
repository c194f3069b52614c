// Fuzzes the windowed manifest read against reading the whole text at once: whatever the
// input, window and read sizes, both must give the same records or the same error.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/adapters/dbt/manifest/manifest.h"
#include "core/adapters/dbt/manifest/manifest_stream.h"
#include "lib/json/utf8.h"

namespace {

using namespace tovu::adapters::dbt;

// Serves the text in pieces of at most `chunk` bytes and never fails, so reads end at every
// possible offset as the fuzzer varies `chunk`.
class Chunks final : public ByteSource {
 public:
  Chunks(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  long read(char* into, std::size_t size) override {
    // `n` is the smallest of the request, the chunk size and what is left. Once the text is used
    // up, `n` is 0, which `ByteSource` treats as the end.
    std::size_t n = std::min({size, chunk_, text_.size() - pos_});
    std::memcpy(into, text_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// Two optionals match when both are absent, or both hold equal text. `*a` is read only after both
// are known to hold values.
bool same(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// `b` was read keeping only the id and type of nodes other than models and seeds when `brief`.
bool same_manifest(const RawManifest& a, const RawManifest& b, bool brief) {
  if (a.metadata.adapter_type != b.metadata.adapter_type) return false;
  if (a.nodes.size() != b.nodes.size() || a.sources.size() != b.sources.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const auto& [ka, x] = a.nodes[i];
    const auto& [kb, y] = b.nodes[i];
    // When `brief`, `x`'s type from the whole read decides the case. Such a node must keep its
    // key, id and type, with an empty name and no compiled code, database, dependencies or
    // columns.
    if (brief && x.resource_type != "model" && x.resource_type != "seed") {
      if (ka != kb || x.unique_id != y.unique_id || x.resource_type != y.resource_type ||
          !y.name.empty() || y.compiled_code || y.database || !y.depends_on.nodes.empty() ||
          !y.columns.empty()) {
        return false;
      }
      continue;
    }
    // Otherwise every compared field must match. The list sizes are checked first, so the loops
    // below index both lists within range.
    if (ka != kb || x.unique_id != y.unique_id || x.resource_type != y.resource_type ||
        x.name != y.name || !same(x.database, y.database) || !same(x.schema, y.schema) ||
        !same(x.alias, y.alias) || !same(x.compiled_code, y.compiled_code) ||
        !same(x.config.materialized, y.config.materialized) ||
        x.depends_on.nodes.size() != y.depends_on.nodes.size() ||
        x.columns.size() != y.columns.size()) {
      return false;
    }
    for (std::size_t d = 0; d < x.depends_on.nodes.size(); ++d) {
      if (x.depends_on.nodes[d] != y.depends_on.nodes[d]) return false;
    }
    for (std::size_t c = 0; c < x.columns.size(); ++c) {
      if (x.columns[c].first != y.columns[c].first ||
          !same(x.columns[c].second.data_type, y.columns[c].second.data_type)) {
        return false;
      }
    }
  }
  for (std::size_t i = 0; i < a.sources.size(); ++i) {
    const auto& [ka, x] = a.sources[i];
    const auto& [kb, y] = b.sources[i];
    if (ka != kb || x.unique_id != y.unique_id || x.name != y.name ||
        !same(x.database, y.database) || !same(x.schema, y.schema) ||
        !same(x.identifier, y.identifier)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An input under two bytes has no settings to choose from and is skipped.
  if (size < 2) return 0;
  // The first two bytes choose the window, the read size and how much of other nodes is kept.
  const std::size_t window = 16 + data[0] % 64;
  // For example, `data[0]` = 0x85 (133) gives a window of 16 + 133 % 64 = 21 with `brief` set. The
  // window always falls in 16..79.
  const bool brief = (data[0] & 0x80) != 0;
  // Read sizes run from 1 to 32 bytes, so no read is ever empty before the end.
  const std::size_t chunk = 1 + data[1] % 32;
  std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  Chunks source(text, chunk);
  auto streamed =
      read_manifest_stream(source, window, brief ? NodeDetail::ModelsAndSeeds : NodeDetail::All);
  // Invalid UTF-8 must outrank any parse error, so the stream must report `NotUtf8`. The whole
  // parse is not run in that case.
  if (!tovu::json::is_utf8(text)) {
    if (streamed || streamed.error().kind != ManifestStreamError::Kind::NotUtf8) __builtin_trap();
    return 0;
  }
  auto whole = parse_manifest(text);
  // Both reads must either succeed or fail together; any mismatch aborts so the fuzzer keeps the
  // input.
  if (whole.has_value() != streamed.has_value()) __builtin_trap();
  if (whole) {
    if (!same_manifest(*whole, *streamed, brief)) __builtin_trap();
  } else if (streamed.error().kind != ManifestStreamError::Kind::Parse ||
             streamed.error().parse.message() != whole.error().message()) {
    // A failed stream read must be a parse error with the same message as the whole read.
    __builtin_trap();
  }
  return 0;
}
