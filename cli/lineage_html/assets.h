// The lineage page's three parts, carried in the binary: the HTML template with its slots, the
// stylesheet and the viewer script (sources in assets/).
#pragma once

#include <string_view>

namespace tovu::lineage_html::assets {

std::string_view page_template();
std::string_view stylesheet();
std::string_view viewer_script();

}  // namespace tovu::lineage_html::assets
