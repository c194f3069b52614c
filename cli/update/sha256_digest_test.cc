/*
 * Checks sha256_hex against fixed expected digests. Checks parse_published_digest against a table
 * of checksum texts, each paired with the digest it must yield or with none.
 */
#include "cli/update/sha256_digest.h"

#include <gtest/gtest.h>

namespace tovu::update {
namespace {

TEST(Sha256Digest, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Digest, PublishedDigestForms) {
  const std::string hex = sha256_hex("abc");
  std::string upper = hex;
  // The upper-cased copy shows that parsing lower-cases the digest it returns.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string asset = "tovu-x86_64-unknown-linux-gnu.tar.gz";
  struct Case {
    std::string text;
    std::optional<std::string> digest;
  };
  // Each case's text is streamed into the failure message below, so a failing row names its input.
  const Case cases[] = {
      {hex, hex},
      {hex + "\n", hex},
      {"  " + hex + "\r\n", hex},
      {upper, hex},
      {hex + "  " + asset + "\n", hex},
      {hex + " *" + asset, hex},
      {hex + "  tovu-other.tar.gz\n" + hex + "  " + asset + "\n", hex},
      {hex + "  tovu-other.tar.gz\n", std::nullopt},
      {hex + "0", std::nullopt},
      {hex.substr(0, 63), std::nullopt},
      {"sha256:" + hex, std::nullopt},
      {"", std::nullopt},
      {std::string(64, 'g'), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_published_digest(c.text, asset), c.digest) << c.text;
  }
}

}  // namespace
}  // namespace tovu::update
