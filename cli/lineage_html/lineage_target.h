// The target syntax of `tovu lineage`: [+]model[.column][+], a leading plus for upstream only,
// a trailing plus for downstream only, both or neither for both directions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/lineage/lineage.h"

namespace tovu::lineage_html {

struct LineageTarget {
  std::string model;
  std::optional<std::string> column;  // the text after the first "."; may be empty
  lineage::Direction direction = lineage::Direction::Both;
  friend bool operator==(const LineageTarget&, const LineageTarget&) = default;
};

// Never fails: at most one plus is taken from each end and the rest is split at its first ".".
LineageTarget parse_lineage_target(std::string_view target);

}  // namespace tovu::lineage_html
