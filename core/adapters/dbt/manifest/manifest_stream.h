// Reading manifest.json through a window of a few megabytes instead of holding the whole file:
// a 100 MB manifest then costs little more memory than the records kept from it.
#pragma once

#include <cstddef>

#include <tl/expected.hpp>

#include "core/adapters/dbt/manifest/raw_manifest.h"
#include "lib/json/error.h"

namespace tovu::adapters::dbt {

// Where the bytes come from: `read` gives up to `size` bytes, 0 at the end, or -1 with errno set.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long read(char* into, std::size_t size) = 0;
};

struct ManifestStreamError {
  enum class Kind { Read, NotUtf8, Parse };
  Kind kind = Kind::Parse;
  int os_error = 0;   // Read: errno
  json::Error parse;  // Parse: the reader's message and position
};

// Reads and decodes a whole manifest from `source`, holding about `window` bytes of it at a time
// (more while one record is larger). The outcome is the one of reading everything and then
// calling `parse_manifest`: a read error first, then invalid UTF-8 anywhere, then the reader's.
// `detail` says how much of nodes other than models and seeds to keep.
tl::expected<RawManifest, ManifestStreamError> read_manifest_stream(
    ByteSource& source, std::size_t window, NodeDetail detail = NodeDetail::All);

}  // namespace tovu::adapters::dbt
