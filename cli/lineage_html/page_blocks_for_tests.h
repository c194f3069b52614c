// For the tests: a written page's two data blocks, read back the way the page's script reads them
// (base64, then a zlib stream), and the column block's bytes written out as JSON to compare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cli/lineage_html/page_data.h"
#include "lib/deflate/deflate.h"
#include "lib/text/text.h"

namespace tovu::lineage_html {

// The bytes of the block with that id, inflated; a test failure and "" when it cannot be read.
inline std::string page_block_bytes(std::string_view page, std::string_view id) {
  const std::string open = "<script type=\"application/zlib\" id=\"" + std::string(id) + "\">";
  const std::size_t start = page.find(open);
  if (start == std::string_view::npos) {
    ADD_FAILURE() << "no block " << id;
    return "";
  }
  const std::size_t from = start + open.size();
  const std::size_t end = page.find("</script>", from);
  const auto bytes = text::from_base64(page.substr(from, end - from));
  if (!bytes) {
    ADD_FAILURE() << "block " << id << " is not base64";
    return "";
  }
  auto inflated = deflate::decompress(*bytes);
  if (!inflated) {
    ADD_FAILURE() << "block " << id << ": " << inflated.error();
    return "";
  }
  return *inflated;
}

// The column block (page_data.h) as one JSON object: its text part's names and texts, then its
// number lists under their own names (columns, model_links, edges); a test failure and "" when
// the bytes do not hold together.
inline std::string column_block_json(std::string_view block) {
  const auto number = [&block](std::size_t at) {
    std::uint32_t u = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      u |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[at + k])) << (8 * k);
    }
    return static_cast<std::int32_t>(u);
  };
  if (block.size() < 16) {
    ADD_FAILURE() << "column block of " << block.size() << " bytes";
    return "";
  }
  const auto text_size = static_cast<std::size_t>(number(0));
  const std::size_t numbers_at = 16 + (text_size + 3) / 4 * 4;
  std::size_t counts[3];
  std::size_t numbers = 0;
  for (std::size_t k = 0; k < 3; ++k) numbers += counts[k] = static_cast<std::size_t>(number(4 + 4 * k));
  if (numbers_at + 4 * numbers != block.size() || text_size < 2) {
    ADD_FAILURE() << "column block sizes do not add up to its " << block.size() << " bytes";
    return "";
  }
  for (std::size_t at = 16 + text_size; at < numbers_at; ++at) {
    if (block[at] != ' ') ADD_FAILURE() << "column block padding byte " << at << " not a space";
  }
  std::string out(block.substr(16, text_size - 1));  // without its closing brace
  std::size_t at = numbers_at;
  const char* names[3] = {"columns", "model_links", "edges"};
  for (std::size_t k = 0; k < 3; ++k) {
    out += std::string(",\"") + names[k] + "\":[";
    for (std::size_t i = 0; i < counts[k]; ++i, at += 4) {
      if (i > 0) out += ',';
      out += std::to_string(number(at));
    }
    out += ']';
  }
  return out + '}';
}

inline PageData page_blocks(std::string_view page) {
  return {page_block_bytes(page, "lineage-data"), page_block_bytes(page, "lineage-columns")};
}

}  // namespace tovu::lineage_html
