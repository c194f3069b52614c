// Compares two loaded projects model by model into an ordered list of Changes.
#pragma once

#include <vector>

#include "core/diff/change.h"
#include "core/model/model.h"

namespace tovu::diff {

// Changes from `baseline` to `current`, node by node in current node order; within a node the
// column changes (per current column: added, or type, expression and struct field changes; then
// the removed columns), then the join changes. Models only on one side are not changes, nor are
// changes of name or materialization. Pure; cannot fail.
std::vector<Change> diff(const model::ParsedProject& baseline, const model::ParsedProject& current);

}  // namespace tovu::diff
