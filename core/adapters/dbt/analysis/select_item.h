// One select item as an output column (name, expression text, struct fields, origins), and the
// walk over an expression that finds the columns it reads.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/adapters/dbt/analysis/scope.h"
#include "core/adapters/dbt/manifest/catalog_columns.h"
#include "lib/sql/ast.h"

namespace tovu::adapters::dbt {

// `alias` is the alias identifier's text without quotes, when the item has one.
ResolvedColumn resolve_select_item(const sql::Expr& expr, std::optional<std::string_view> alias,
                                   const RelationScope& scope, const CatalogColumns& catalog);

// Appends to `acc` the upstream columns `expr` reads that `acc` does not hold yet, depth first.
// Only value-producing positions are followed: window functions, predicates such as IS NULL or IN,
// subqueries and literals contribute nothing.
void collect_column_refs(const sql::Expr& expr, const RelationScope& scope,
                         const CatalogColumns& catalog, std::vector<OriginPair>& acc);

}  // namespace tovu::adapters::dbt
