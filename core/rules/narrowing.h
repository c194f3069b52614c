// The orders the narrowing and loosening Rules compare: integer widths and join ranks.
#pragma once

#include <optional>
#include <string_view>

#include "core/model/model.h"

namespace tovu::rules {

// Width class of an integer type name, trimmed and lower-cased: tinyint 0, smallint 1,
// int/integer 2, bigint 3. Every other text (int64, varchar(10), decimal(5,2), int(11),
// "bigint unsigned") has none, so changes between such types are never called narrowings.
std::optional<int> integer_width(std::string_view type_text);

// How many rows a join may keep unmatched: inner 0, left and right 1, full 2; cross has no rank.
std::optional<int> join_rank(model::JoinKind kind);

}  // namespace tovu::rules
