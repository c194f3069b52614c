/*
 * Computes lower-case hex SHA-256 digests and finds one asset's digest in a published checksum
 * text. parse_published_digest splits the text on newlines and passes each line to digest_of_line.
 * That helper accepts a line's first 64 hex characters, lower-cased, when the line ends there. It
 * also accepts them when a blank follows and the rest, after an optional "*", equals the asset
 * name.
 */
#include "cli/update/sha256_digest.h"

#include <array>
#include <cctype>

#include <openssl/evp.h>

namespace tovu::update {
namespace {

// Carriage return counts as a blank, so a "\r\n" line ending is trimmed like trailing spaces.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string> digest_of_line(std::string_view line, std::string_view asset_name) {
  line = trim_blanks(line);
  // A SHA-256 digest is 64 hex characters, so a shorter trimmed line can't hold one.
  if (line.size() < 64) return std::nullopt;
  std::string hex;
  hex.reserve(64);
  for (char c : line.substr(0, 64)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  std::string_view rest = line.substr(64);
  // A bare digest line matches whichever asset is asked for.
  if (rest.empty()) return hex;
  // Rejects "<hex>0" and similar: after the 64 characters there must be a blank, not more text.
  if (!is_blank(rest.front())) return std::nullopt;
  rest = trim_blanks(rest);
  if (rest.starts_with('*')) rest.remove_prefix(1);
  if (rest == asset_name) return hex;
  return std::nullopt;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xf]);
  }
  return hex;
}

std::optional<std::string> parse_published_digest(std::string_view text,
                                                  std::string_view asset_name) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (auto digest = digest_of_line(line, asset_name)) return digest;
    if (end == std::string_view::npos) break;
    // Skips the newline itself. A trailing "\n" leaves an empty text and ends the loop.
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace tovu::update
