/*
 * Wraps zlib for whole in-memory buffers: compress produces a zlib stream in one call, and
 * decompress inflates exactly one complete stream, reporting truncation, corrupt data or trailing
 * bytes as an error string.
 */
#include "lib/deflate/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "lib/text/fatal.h"

namespace tovu::deflate {
namespace {

// zlib counts input in uInt; larger texts go in slices of this size.
constexpr std::size_t kSlice = std::numeric_limits<uInt>::max() / 2;

Bytef* input_bytes(std::string_view bytes) {
  // zlib never writes through next_in; its type only predates const.
  return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
}

}  // namespace

std::string compress(std::string_view bytes) {
  // compress2 takes whole lengths (uLong) and slices them for zlib itself.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    text::fatal("zlib could not deflate in memory");
  }
  out.resize(size);
  return out;
}

tl::expected<std::string, std::string> decompress(std::string_view compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return tl::make_unexpected("zlib could not start inflating");
  std::string out;
  std::array<char, 1 << 16> buffer{};
  std::size_t read = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // Input is fed in slices of at most kSlice, and output is drained through the 64 KiB buffer on
    // each inflate call.
    const std::size_t slice = std::min(compressed.size() - read, kSlice);
    stream.next_in = input_bytes(compressed.substr(read));
    stream.avail_in = static_cast<uInt>(slice);
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // Only consumed bytes advance read: with a 100-byte slice and 40 left in avail_in, read grows
    // by 60 and the rest is offered again on the next pass.
    read += slice - stream.avail_in;
    out.append(buffer.data(), buffer.size() - stream.avail_out);
    // Z_BUF_ERROR with all input consumed and room left in the buffer means inflate wanted input
    // that does not exist; otherwise the loop calls inflate again.
    if (status == Z_BUF_ERROR && read == compressed.size() && stream.avail_out != 0) {
      inflateEnd(&stream);
      return tl::make_unexpected(std::string("the zlib stream is cut short"));
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      std::string message = stream.msg ? stream.msg : "not a zlib stream";
      inflateEnd(&stream);
      return tl::make_unexpected(message);
    }
  }
  inflateEnd(&stream);
  // Z_STREAM_END can arrive before the input is used up.
  if (read != compressed.size()) {
    return tl::make_unexpected(std::string("bytes follow the end of the zlib stream"));
  }
  return out;
}

}  // namespace tovu::deflate
