/*
 * Ranks integer type names by width and join kinds by how many sides keep unmatched rows, so the
 * Rules compare plain ints.
 */
#include "core/rules/narrowing.h"

#include <string>

#include "lib/text/text.h"

namespace tovu::rules {

std::optional<int> integer_width(std::string_view type_text) {
  std::string name(text::trim_unicode_whitespace(type_text));
  // ASCII folding suffices: no non-ASCII letter lower-cases to a plain letter of these names.
  for (char& ch : name) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  // Only exact names match, so 'int(11)' or 'int64' falls through to nullopt.
  if (name == "tinyint") return 0;
  if (name == "smallint") return 1;
  if (name == "int" || name == "integer") return 2;
  if (name == "bigint") return 3;
  return std::nullopt;
}

std::optional<int> join_rank(model::JoinKind kind) {
  switch (kind) {
    case model::JoinKind::Inner: return 0;
    case model::JoinKind::Left:
    case model::JoinKind::Right: return 1;
    case model::JoinKind::Full: return 2;
    // Cross has no rank, so no change into or out of it counts as loosened.
    case model::JoinKind::Cross: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tovu::rules
