/*
 * Maps Node and Origin schemas to their Upstream, and merges origin lists without repeating pairs
 * already present.
 */
#include "core/adapters/dbt/analysis/scope.h"

#include <algorithm>

namespace tovu::adapters::dbt {

std::optional<model::Upstream> LocalSchema::upstream() const {
  if (const auto* n = get_if<Node>()) return model::Upstream::node(n->id);
  if (const auto* o = get_if<Origin>()) return model::Upstream::origin(o->id);
  return std::nullopt;
}

void append_new_origins(std::vector<OriginPair>& acc, std::vector<OriginPair> fresh) {
  // Only pairs held before the call are searched, so two equal pairs inside fresh are both
  // appended.
  const auto known_end = static_cast<std::ptrdiff_t>(acc.size());
  for (OriginPair& pair : fresh) {
    auto end = acc.begin() + known_end;
    if (std::find(acc.begin(), end, pair) == end) acc.push_back(std::move(pair));
  }
}

}  // namespace tovu::adapters::dbt
