// The edit script between two join lists and the join changes it implies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/diff/change.h"
#include "core/model/model.h"

namespace tovu::diff {

enum class JoinEditOp : std::uint8_t { Keep = 0, Delete = 1, Insert = 2 };

// One step of the script: Keep and Delete carry the Baseline join's kind, Insert the current one's.
struct JoinEditStep {
  JoinEditOp op;
  JoinKind kind;
  friend bool operator==(const JoinEditStep&, const JoinEditStep&) = default;
};

// The longest-common-subsequence edit script from `baseline` to `current`, in forward order.
// Ties in the trace-back go to Insert, so between two Keeps every Delete precedes every Insert.
std::vector<JoinEditStep> join_edit_script(std::span<const JoinKind> baseline,
                                           std::span<const JoinKind> current);

// Appends the JoinChanged changes of one node to `out`: a Delete directly followed by an
// Insert is one replacement; other Deletes and Inserts stand alone.
void append_join_changes(const NodeId& node, std::span<const JoinKind> baseline,
                         std::span<const JoinKind> current, std::vector<Change>& out);

}  // namespace tovu::diff
