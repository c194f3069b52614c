#include "lib/text/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "lib/text/grapheme_extend_table.h"
#include "lib/text/nonprintable_table.h"

namespace tovu::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One decoded step of a UTF-8 scan: the code point (or nullopt for an ill-formed maximal
// subpart) and how many bytes it took.
struct Decoded {
  std::optional<char32_t> code_point;
  std::size_t length;
};

// Decodes at `pos`, following the Unicode "maximal subpart" rule: an ill-formed sequence is
// consumed only as far as it is a valid prefix of some well-formed sequence (at least one byte).
Decoded decode_at(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {std::nullopt, 1};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= bytes.size()) return {std::nullopt, i};
    unsigned char b = byte(pos + i);
    unsigned char min = i == 1 ? lo : 0x80;
    unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return {std::nullopt, i};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

template <std::size_t N>
bool in_table(const detail::CodePointRange (&table)[N], char32_t cp) {
  auto it = std::upper_bound(
      std::begin(table), std::end(table), cp,
      [](char32_t value, const detail::CodePointRange& range) { return value < range.first; });
  if (it == std::begin(table)) return false;
  --it;
  return cp <= it->last;
}

bool is_printable(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp != 0x7F;
  return !in_table(detail::kNonPrintable, cp);
}

bool is_grapheme_extend(char32_t cp) {
  return cp >= 0x300 && in_table(detail::kGraphemeExtend, cp);
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

void append_hex_escape(std::string& out, char32_t cp) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\u{";
  while (n > 0) out.push_back(buf[--n]);
  out.push_back('}');
}

std::string quote(std::string_view value, bool escape_marks) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < value.size()) {
    Decoded d = decode_at(value, pos);
    pos += d.length;
    char32_t cp = d.code_point.value_or(kReplacement);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (is_printable(cp) && !(escape_marks && is_grapheme_extend(cp))) {
      append_utf8(out, cp);
    } else {
      append_hex_escape(out, cp);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string quoted(std::string_view value) { return quote(value, false); }

std::string quoted_escaping_marks(std::string_view value) { return quote(value, true); }

namespace {

// The invisible format characters (general category Cf) that can make a line read differently
// from what it holds: the bidirectional marks, embeddings, overrides and isolates, zero-width
// spaces and joiners of words, the byte-order mark, the interlinear annotation and other
// invisible controls, and the tag characters. The two joiners U+200C and U+200D are left out:
// words of several scripts and emoji sequences need them. So are the visible prepended marks
// such as U+0600.
constexpr detail::CodePointRange kInvisibleFormat[] = {
    {0xAD, 0xAD},       {0x61C, 0x61C},     {0x180E, 0x180E},   {0x200B, 0x200B},
    {0x200E, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool is_escaped_control(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return true;
  return cp >= 0xAD && in_table(kInvisibleFormat, cp);
}

}  // namespace

std::size_t control_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c < 0x20 || c == 0x7f ? 1 : 0;
  const Decoded d = decode_at(s, i);
  return d.code_point && is_escaped_control(*d.code_point) ? d.length : 0;
}

std::string escape_controls(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto append_unit = [](std::string& out, unsigned unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
  };
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t length = control_length(value, i);
    if (length == 0) {
      out.push_back(value[i++]);
      continue;
    }
    const char32_t code = *decode_at(value, i).code_point;
    i += length;
    switch (code) {
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (code < 0x10000) {
      append_unit(out, code);
    } else {
      // Beyond the basic plane, as a JSON string writes it: a surrogate pair.
      append_unit(out, 0xD800 + ((code - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string quoted_list(std::span<const std::string> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += text::quoted(values[i]);
  }
  out += "]";
  return out;
}

std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    Decoded d = decode_at(bytes, pos);
    if (d.code_point) {
      out.append(bytes.substr(pos, d.length));
    } else {
      append_utf8(out, kReplacement);
    }
    pos += d.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Fast path over ASCII runs: captured process output is mostly ASCII.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Decoded d = decode_at(bytes, pos);
    if (!d.code_point) return false;
    pos += d.length;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Leading: decode forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    Decoded d = decode_at(text, begin);
    if (!d.code_point || !is_white_space(*d.code_point)) break;
    begin += d.length;
  }
  // Trailing: step back over one code point at a time (continuation bytes first).
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    Decoded d = decode_at(text, start);
    if (!d.code_point || start + d.length != end || !is_white_space(*d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string os_error_text(int errno_value) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(errno_value, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

namespace {
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](std::size_t i) -> std::uint32_t {
    return static_cast<unsigned char>(bytes[i]);
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out.push_back(kBase64[n >> 18]);
    out.push_back(kBase64[(n >> 12) & 63]);
    out.push_back(kBase64[(n >> 6) & 63]);
    out.push_back(kBase64[n & 63]);
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out.push_back(kBase64[n >> 18]);
    out.push_back(kBase64[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> from_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t n = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      const std::size_t value = kBase64.find(c);
      // "=" only at the end: "xx==" or "xxx=".
      if (c == '=' && i + 4 == text.size() && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        ++padding;
      } else if (value == std::string_view::npos || padding > 0) {
        return std::nullopt;
      }
      n = n << 6 | (value == std::string_view::npos ? 0 : static_cast<std::uint32_t>(value));
    }
    // Bits past the last byte must be zero, so that each text stands for its bytes alone.
    if ((padding == 2 && (n & 0xffff) != 0) || (padding == 1 && (n & 0xff) != 0)) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(n >> 16));
    if (padding < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

}  // namespace tovu::text
