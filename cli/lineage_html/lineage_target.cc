/*
 * Parses the [+]model[.column][+] target of the lineage command: it strips at most one plus from
 * each end, picks the direction from whichever end alone had one, and splits the rest at its first
 * dot.
 */
#include "cli/lineage_html/lineage_target.h"

namespace tovu::lineage_html {

LineageTarget parse_lineage_target(std::string_view target) {
  LineageTarget result;
  bool leading = false;
  bool trailing = false;
  if (target.starts_with('+')) {
    leading = true;
    target.remove_prefix(1);
  }
  // A lone "+" is a leading plus with nothing after it.
  if (!target.empty() && target.ends_with('+')) {
    trailing = true;
    target.remove_suffix(1);
  }
  // Both pluses, or neither, keep the default Both. For example, "+orders+" stays Both, while
  // "+orders" becomes UpstreamOnly.
  if (leading != trailing) {
    result.direction =
        leading ? lineage::Direction::UpstreamOnly : lineage::Direction::DownstreamOnly;
  }
  const auto dot = target.find('.');
  if (dot == std::string_view::npos) {
    result.model = std::string(target);
  } else {
    result.model = std::string(target.substr(0, dot));
    result.column = std::string(target.substr(dot + 1));
  }
  return result;
}

}  // namespace tovu::lineage_html
