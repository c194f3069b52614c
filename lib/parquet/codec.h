// Decompression of page data for every codec a current writer uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tl/expected.hpp>

#include "lib/parquet/buffer.h"
#include "lib/parquet/metadata.h"

namespace tovu::parquet {

// The largest uncompressed page this reader accepts: writers cut pages at about a megabyte, so a
// page that claims more than this is hostile or broken.
inline constexpr std::size_t kMaxPageSize = std::size_t{256} << 20;

// Decompresses `in` into `out`, which ends up exactly `out_size` bytes long. The output never grows
// past `out_size`; the streaming codecs grow it only as real output arrives, so a page that merely
// claims a large size costs no memory. Anything else than exactly `out_size` bytes is an error.
tl::expected<void, Error> decompress(Codec codec, const std::uint8_t* in, std::size_t in_size,
                                     std::size_t out_size, Buffer& out);

}  // namespace tovu::parquet
