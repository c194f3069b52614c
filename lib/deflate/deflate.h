// zlib streams (RFC 1950: deflate data with a two-byte header and an Adler-32 trailer) made and
// read in memory, the form that browsers' DecompressionStream("deflate") reads.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tovu::deflate {

// `bytes` as one zlib stream at zlib's default level.
std::string compress(std::string_view bytes);

// The bytes of one whole zlib stream; fails (with zlib's text) when `stream` is not one, is cut
// short or has bytes after its end.
tl::expected<std::string, std::string> decompress(std::string_view stream);

}  // namespace tovu::deflate
