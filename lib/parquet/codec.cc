#include "lib/parquet/codec.h"

#include <algorithm>
#include <string>

#include <brotli/decode.h>
#include <lz4.h>
#include <lz4frame.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace tovu::parquet {

namespace {

tl::unexpected<Error> failure(const char* codec, const std::string& what) {
  return tl::unexpected(Error{std::string("cannot decompress ") + codec + " page: " + what});
}

// The first output size for streaming codecs: enough for ordinary pages in one go, but bounded by
// the input so that a small page claiming a huge size starts small.
std::size_t initial_capacity(std::size_t in_size, std::size_t out_size) {
  std::size_t guess = std::max<std::size_t>(in_size * 8, 64 * 1024);
  return std::min(guess, out_size);
}

std::size_t grow(std::size_t current, std::size_t out_size) {
  return std::min(std::max<std::size_t>(current * 2, 64 * 1024), out_size);
}

tl::expected<void, Error> gzip(const std::uint8_t* in, std::size_t in_size, std::size_t out_size,
                               Buffer& out) {
  out.resize_uninitialized(initial_capacity(in_size, out_size));
  z_stream z{};
  // 15 + 32: accept both gzip and zlib headers.
  if (inflateInit2(&z, 15 + 32) != Z_OK) return failure("GZIP", "cannot start inflate");
  z.next_in = const_cast<Bytef*>(in);
  std::size_t in_left = in_size;
  std::size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    if (produced == out.size() && out.size() < out_size)
      out.resize_keep(grow(out.size(), out_size));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
    uInt in_before = z.avail_in;
    uInt out_before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    in_left -= in_before - z.avail_in;
    produced += out_before - z.avail_out;
    if (rc == Z_STREAM_END) {
      // Several gzip members may follow each other.
      if (in_left == 0) break;
      if (inflateReset(&z) != Z_OK) break;
      continue;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (rc == Z_BUF_ERROR && in_left == 0) break;
    if (in_before == z.avail_in && out_before == z.avail_out) break;  // no progress
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return failure("GZIP", "corrupt data");
  if (produced != out_size || in_left != 0)
    return failure("GZIP", "size differs from the page header");
  return {};
}

tl::expected<void, Error> brotli(const std::uint8_t* in, std::size_t in_size, std::size_t out_size,
                                 Buffer& out) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (s == nullptr) return failure("BROTLI", "cannot start decoder");
  out.resize_uninitialized(initial_capacity(in_size, out_size));
  std::size_t avail_in = in_size;
  const std::uint8_t* next_in = in;
  std::size_t produced = 0;
  BrotliDecoderResult rc;
  for (;;) {
    std::size_t avail_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    rc = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
    if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    if (out.size() == out_size) break;
    out.resize_keep(grow(out.size(), out_size));
  }
  BrotliDecoderDestroyInstance(s);
  if (rc != BROTLI_DECODER_RESULT_SUCCESS)
    return failure("BROTLI", "corrupt data or size differs from the page header");
  if (produced != out_size) return failure("BROTLI", "size differs from the page header");
  return {};
}

// Whether a page can be decoded in one call into a buffer of its declared size: one ordinary frame
// filling the whole input, with a window the streaming decoder would accept too, stating no other
// size than the page's, and a size small enough that allocating it for a page that lies costs
// little. Anything else goes
// through the streaming decoder, which grows its output only as real output arrives.
bool one_zstd_frame(const std::uint8_t* in, std::size_t in_size, std::size_t out_size) {
  constexpr std::size_t kMaxOneShot = std::size_t{8} << 20;
  if (out_size > kMaxOneShot || in_size < 6) return false;
  const std::uint32_t magic = std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) |
                              (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[3]} << 24);
  if (magic != ZSTD_MAGICNUMBER) return false;
  const std::uint8_t descriptor = in[4];
  if ((descriptor & 0x20) == 0) {  // not a single segment: the window is declared
    const std::uint8_t window = in[5];
    const std::uint64_t base = std::uint64_t{1} << (10 + (window >> 3));
    if (base + (base / 8) * (window & 7) > (std::uint64_t{1} << 27)) return false;
  }
  std::size_t frame = ZSTD_findFrameCompressedSize(in, in_size);
  if (ZSTD_isError(frame) || frame != in_size) return false;
  // A frame that states a size other than the page's is left to the streaming decoder's judgement.
  unsigned long long content = ZSTD_getFrameContentSize(in, in_size);
  return content == ZSTD_CONTENTSIZE_UNKNOWN || content == out_size;
}

tl::expected<void, Error> zstd(const std::uint8_t* in, std::size_t in_size, std::size_t out_size,
                               Buffer& out) {
  // A context is costly to create and pages are many: keep one per thread.
  struct Context {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    ~Context() { ZSTD_freeDCtx(ctx); }
  };
  thread_local Context context;
  ZSTD_DCtx* ctx = context.ctx;
  if (ctx == nullptr) return failure("ZSTD", "cannot start decoder");
  ZSTD_DCtx_reset(ctx, ZSTD_reset_session_and_parameters);
  // Refuse frames that need a window beyond the page size (2^27 bytes at most).
  ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, 27);
  if (one_zstd_frame(in, in_size, out_size)) {
    // Decoded straight into a buffer of the declared size: no copies out of the decoder's window.
    out.resize_uninitialized(out_size);
    std::size_t n = ZSTD_decompressDCtx(ctx, out.data(), out_size, in, in_size);
    if (ZSTD_isError(n) && ZSTD_getErrorCode(n) != ZSTD_error_dstSize_tooSmall) {
      return failure("ZSTD", ZSTD_getErrorName(n));
    }
    if (ZSTD_isError(n) || n != out_size)
      return failure("ZSTD", "size differs from the page header");
    return {};
  }
  out.resize_uninitialized(initial_capacity(in_size, out_size));
  ZSTD_inBuffer input{in, in_size, 0};
  std::size_t produced = 0;
  std::size_t rc = 0;
  bool failed = false;
  while (input.pos < input.size) {
    if (produced == out.size() && out.size() < out_size)
      out.resize_keep(grow(out.size(), out_size));
    ZSTD_outBuffer output{out.data(), out.size(), produced};
    std::size_t in_before = input.pos;
    rc = ZSTD_decompressStream(ctx, &output, &input);
    if (ZSTD_isError(rc)) {
      failed = true;
      break;
    }
    bool progress = output.pos != produced || input.pos != in_before;
    produced = output.pos;
    if (!progress) break;  // output full with input left, or stuck: the size check below fails
  }
  if (failed) return failure("ZSTD", ZSTD_getErrorName(rc));
  if (input.pos != input.size || rc != 0 || produced != out_size) {
    return failure("ZSTD", "size differs from the page header");
  }
  return {};
}

tl::expected<void, Error> snappy(const std::uint8_t* in, std::size_t in_size, std::size_t out_size,
                                 Buffer& out) {
  std::size_t length = 0;
  auto src = reinterpret_cast<const char*>(in);
  if (snappy_uncompressed_length(src, in_size, &length) != SNAPPY_OK)
    return failure("SNAPPY", "corrupt data");
  if (length != out_size) return failure("SNAPPY", "size differs from the page header");
  // Snappy expands at most about 22 times; a larger claim is corrupt.
  if (out_size > in_size * 32 + 64) return failure("SNAPPY", "corrupt data");
  out.resize_uninitialized(out_size);
  if (snappy_uncompress(src, in_size, reinterpret_cast<char*>(out.data()), &length) != SNAPPY_OK ||
      length != out_size) {
    return failure("SNAPPY", "corrupt data");
  }
  return {};
}

std::uint32_t big_endian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// LZ4 blocks expand at most 255 times.
bool lz4_ratio_ok(std::size_t in_size, std::size_t out_size) {
  return out_size <= in_size * 256 + 64;
}

bool lz4_raw_into(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                  std::size_t out_size) {
  if (in_size > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE) ||
      out_size > static_cast<std::size_t>(INT32_MAX))
    return false;
  int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                              static_cast<int>(in_size), static_cast<int>(out_size));
  return n >= 0 && static_cast<std::size_t>(n) == out_size;
}

// Hadoop's framing: blocks of [big-endian uncompressed size][big-endian compressed size][LZ4 block].
bool lz4_hadoop(const std::uint8_t* in, std::size_t in_size, std::size_t out_size, Buffer& out) {
  out.resize_uninitialized(out_size);
  std::size_t pos = 0, produced = 0;
  while (pos < in_size) {
    if (in_size - pos < 8) return false;
    std::size_t raw = big_endian32(in + pos);
    std::size_t packed = big_endian32(in + pos + 4);
    pos += 8;
    if (packed > in_size - pos || raw > out_size - produced) return false;
    if (!lz4_raw_into(in + pos, packed, out.data() + produced, raw)) return false;
    pos += packed;
    produced += raw;
  }
  return produced == out_size;
}

bool lz4_frame(const std::uint8_t* in, std::size_t in_size, std::size_t out_size, Buffer& out) {
  LZ4F_dctx* ctx = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION))) return false;
  out.resize_uninitialized(out_size);
  std::size_t in_pos = 0, produced = 0;
  bool ok = true;
  std::size_t hint = 1;
  while (in_pos < in_size && hint != 0) {
    std::size_t src = in_size - in_pos;
    std::size_t dst = out_size - produced;
    hint = LZ4F_decompress(ctx, out.data() + produced, &dst, in + in_pos, &src, nullptr);
    if (LZ4F_isError(hint) || (src == 0 && dst == 0)) {
      ok = false;
      break;
    }
    in_pos += src;
    produced += dst;
  }
  LZ4F_freeDecompressionContext(ctx);
  return ok && hint == 0 && in_pos == in_size && produced == out_size;
}

tl::expected<void, Error> lz4(const std::uint8_t* in, std::size_t in_size, std::size_t out_size,
                              Buffer& out) {
  if (!lz4_ratio_ok(in_size, out_size)) return failure("LZ4", "size differs from the page header");
  // The LZ4 codec has been written three ways; try them from the most to the least common.
  if (lz4_hadoop(in, in_size, out_size, out)) return {};
  if (in_size >= 4 && in[0] == 0x04 && in[1] == 0x22 && in[2] == 0x4d && in[3] == 0x18) {
    if (lz4_frame(in, in_size, out_size, out)) return {};
  }
  out.resize_uninitialized(out_size);
  if (lz4_raw_into(in, in_size, out.data(), out_size)) return {};
  return failure("LZ4", "corrupt data");
}

tl::expected<void, Error> lz4_raw(const std::uint8_t* in, std::size_t in_size, std::size_t out_size,
                                  Buffer& out) {
  if (!lz4_ratio_ok(in_size, out_size))
    return failure("LZ4_RAW", "size differs from the page header");
  out.resize_uninitialized(out_size);
  if (!lz4_raw_into(in, in_size, out.data(), out_size)) return failure("LZ4_RAW", "corrupt data");
  return {};
}

}  // namespace

tl::expected<void, Error> decompress(Codec codec, const std::uint8_t* in, std::size_t in_size,
                                     std::size_t out_size, Buffer& out) {
  if (out_size > kMaxPageSize) return tl::unexpected(Error{"page too large"});
  switch (codec) {
    case Codec::Uncompressed:
      if (in_size != out_size)
        return tl::unexpected(Error{"uncompressed page size differs from its header"});
      out.resize_uninitialized(out_size);
      if (out_size > 0) std::memcpy(out.data(), in, out_size);
      return {};
    case Codec::Snappy: return snappy(in, in_size, out_size, out);
    case Codec::Gzip: return gzip(in, in_size, out_size, out);
    case Codec::Brotli: return brotli(in, in_size, out_size, out);
    case Codec::Lz4: return lz4(in, in_size, out_size, out);
    case Codec::Zstd: return zstd(in, in_size, out_size, out);
    case Codec::Lz4Raw: return lz4_raw(in, in_size, out_size, out);
    case Codec::Lzo: break;
  }
  return tl::unexpected(
      Error{"unsupported compression codec " + std::to_string(static_cast<int>(codec))});
}

}  // namespace tovu::parquet
