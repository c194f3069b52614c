// Turning an analysed relation into a column list, and merging the branches of a set operation.
#pragma once

#include <optional>
#include <vector>

#include "core/adapters/dbt/analysis/scope.h"
#include "core/adapters/dbt/manifest/catalog_columns.h"
#include "core/adapters/dbt/manifest/relation_index.h"

namespace tovu::adapters::dbt {

// The columns a schema stands for: analysed lists as they are; a model through `known` (even an
// empty list), else through the catalog; a source through the catalog only. None when unknown.
std::optional<std::vector<ResolvedColumn>> resolve_output_columns(const LocalSchema& schema,
                                                                  const KnownColumns& known,
                                                                  const CatalogColumns& catalog);

// Position-by-position merge of two set-operation branches of equal length: the left names, the
// union of origins, and expression or struct fields only where both branches agree.
std::vector<ResolvedColumn> merge_set_branches(std::vector<ResolvedColumn> left,
                                               const std::vector<ResolvedColumn>& right);

}  // namespace tovu::adapters::dbt
