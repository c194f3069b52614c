#include "lib/deflate/deflate.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu::deflate {
namespace {

TEST(Deflate, RoundTripsTextsOfEverySize) {
  std::string large;
  for (int i = 0; i < 200000; ++i) large += std::to_string(i * 7919 % 100003) + ",";
  for (const std::string& text :
       {std::string(), std::string("a"), std::string("\0\xff<", 3), large}) {
    const std::string stream = compress(text);
    // The zlib header: deflate with a 32 KiB window, a multiple of 31 as a 16-bit number.
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], '\x78');
    EXPECT_EQ(
        ((static_cast<unsigned char>(stream[0]) << 8) | static_cast<unsigned char>(stream[1])) % 31,
        0);
    auto back = decompress(stream);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, text);
  }
  EXPECT_LT(compress(large).size(), large.size() / 2);
}

TEST(Deflate, RefusesWhatIsNotOneWholeStream) {
  const std::string stream = compress("some text, some text, some text");
  EXPECT_FALSE(decompress("").has_value());
  EXPECT_FALSE(decompress("plain text").has_value());
  EXPECT_FALSE(decompress(stream.substr(0, stream.size() - 3)).has_value());
  EXPECT_FALSE(decompress(stream + "x").has_value());
  std::string damaged = stream;
  damaged[damaged.size() - 1] ^= 1;  // the Adler-32 check no longer holds
  EXPECT_FALSE(decompress(damaged).has_value());
}

}  // namespace
}  // namespace tovu::deflate
