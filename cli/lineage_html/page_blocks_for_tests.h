// For the tests: the JSON texts of a written page's two data blocks, read back the way the page's
// script reads them (base64, then a zlib stream).
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cli/lineage_html/page_data.h"
#include "lib/deflate/deflate.h"
#include "lib/text/text.h"

namespace tovu::lineage_html {

// The text of the block with that id, inflated; a test failure and "" when it cannot be read.
inline std::string page_block_json(std::string_view page, std::string_view id) {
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
  auto json = deflate::decompress(*bytes);
  if (!json) {
    ADD_FAILURE() << "block " << id << ": " << json.error();
    return "";
  }
  return *json;
}

inline PageData page_blocks(std::string_view page) {
  return {page_block_json(page, "lineage-data"), page_block_json(page, "lineage-columns")};
}

}  // namespace tovu::lineage_html
