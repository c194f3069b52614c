#include "lib/parquet/codec.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4frame.h>
#include <zstd.h>

#include <string>

namespace tovu::parquet {
namespace {

std::string sample() {
  std::string s;
  for (int i = 0; i < 2000; ++i) s += "model.shop.orders_" + std::to_string(i % 17) + ";";
  return s;
}

std::string raw_block(const std::string& in) {
  std::string out(LZ4_compressBound(static_cast<int>(in.size())), '\0');
  out.resize(LZ4_compress_default(in.data(), out.data(), static_cast<int>(in.size()),
                                  static_cast<int>(out.size())));
  return out;
}

std::string frame(const std::string& in) {
  std::string out(LZ4F_compressFrameBound(in.size(), nullptr), '\0');
  out.resize(LZ4F_compressFrame(out.data(), out.size(), in.data(), in.size(), nullptr));
  return out;
}

std::string hadoop(const std::string& in) {
  std::string block = raw_block(in);
  std::string out;
  for (std::size_t n : {in.size(), block.size()}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  return out + block;
}

std::string run(Codec codec, const std::string& in, std::size_t declared) {
  Buffer out;
  auto done =
      decompress(codec, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), declared, out);
  if (!done) return "error: " + done.error().message();
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// The LZ4 codec has been written in three framings by different writers; all must read.
TEST(Codec, Lz4InEveryFraming) {
  const std::string text = sample();
  EXPECT_EQ(run(Codec::Lz4, hadoop(text), text.size()), text);
  EXPECT_EQ(run(Codec::Lz4, frame(text), text.size()), text);
  EXPECT_EQ(run(Codec::Lz4, raw_block(text), text.size()), text);
  EXPECT_EQ(run(Codec::Lz4Raw, raw_block(text), text.size()), text);
}

TEST(Codec, SizeOtherThanDeclaredIsAnError) {
  const std::string text = sample();
  for (std::size_t declared : {text.size() - 1, text.size() + 1, std::size_t{0}}) {
    SCOPED_TRACE(declared);
    EXPECT_EQ(run(Codec::Lz4, hadoop(text), declared).rfind("error: ", 0), 0u);
    EXPECT_EQ(run(Codec::Lz4Raw, raw_block(text), declared).rfind("error: ", 0), 0u);
    EXPECT_EQ(run(Codec::Uncompressed, text, declared).rfind("error: ", 0), 0u);
  }
  EXPECT_EQ(run(Codec::Zstd, text, text.size()).rfind("error: ", 0), 0u);     // not zstd at all
  EXPECT_EQ(run(Codec::Zstd, "", 0).rfind("error: ", 0), std::string::npos);  // nothing to do
  EXPECT_EQ(run(Codec::Lz4Raw, "x", kMaxPageSize + 1), "error: page too large");
}

// A zstd frame written by the streaming compressor, which declares its window instead of its size.
std::string zstd_stream(const std::string& in, int window_log) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, window_log);
  std::string out(ZSTD_compressBound(in.size()) + 64, '\0');
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  // Given as a stream of unknown length, so that the frame keeps the window asked for.
  ZSTD_compressStream2(ctx, &output, &input, ZSTD_e_continue);
  ZSTD_inBuffer rest{nullptr, 0, 0};
  while (ZSTD_compressStream2(ctx, &output, &rest, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(ctx);
  out.resize(output.pos);
  return out;
}

std::string zstd_frame(const std::string& in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
  return out;
}

// Pages of one frame are decoded at once, others streamed; both read alike and refuse alike.
TEST(Codec, ZstdInOneFrameOrSeveral) {
  const std::string text = sample();
  EXPECT_EQ(run(Codec::Zstd, zstd_frame(text), text.size()), text);
  EXPECT_EQ(run(Codec::Zstd, zstd_stream(text, 20), text.size()), text);
  EXPECT_EQ(run(Codec::Zstd, zstd_frame(text) + zstd_frame(text), 2 * text.size()), text + text);
  for (std::size_t declared : {text.size() - 1, text.size() + 1, std::size_t{0}}) {
    SCOPED_TRACE(declared);
    EXPECT_EQ(run(Codec::Zstd, zstd_frame(text), declared).rfind("error: ", 0), 0u);
    EXPECT_EQ(run(Codec::Zstd, zstd_stream(text, 20), declared).rfind("error: ", 0), 0u);
  }
  // A frame cut short, one with bytes after it, and one that asks for a window beyond 2^27 bytes.
  std::string cut = zstd_frame(text);
  cut.pop_back();
  EXPECT_EQ(run(Codec::Zstd, cut, text.size()).rfind("error: ", 0), 0u);
  EXPECT_EQ(run(Codec::Zstd, zstd_frame(text) + "xyz", text.size()).rfind("error: ", 0), 0u);
  std::string wide = zstd_stream(text, 28);
  ASSERT_EQ(static_cast<unsigned char>(wide[4]) & 0x20, 0);  // the window is declared
  EXPECT_EQ(run(Codec::Zstd, wide, text.size()).rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace tovu::parquet
