// The frame of the column analysis of one query: WITH clauses, parenthesised queries, set
// operations, SELECT blocks and their FROM clauses. Best effort: what it cannot follow becomes an
// unknown relation; it never fails.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/adapters/dbt/analysis/column_references.h"
#include "core/adapters/dbt/analysis/output_columns.h"
#include "core/adapters/dbt/analysis/scope.h"
#include "core/adapters/dbt/manifest/catalog_columns.h"
#include "core/adapters/dbt/manifest/relation_index.h"
#include "lib/sql/ast.h"

namespace tovu::adapters::dbt {

// The maps of one project load, read by the analysis of every query.
struct AnalysisContext {
  const RelationIndex& relations;
  const KnownColumns& known;
  const CatalogColumns& catalog;
  // When set, every column reference of every block is appended here (`collect_block_references`).
  std::vector<OriginPair>* references = nullptr;
  // The blocks a correlated subquery or a LATERAL item may refer to.
  const ScopeChain* outer = nullptr;
};

LocalSchema analyze_query(const sql::Query& query, const CteScope& ctes,
                          const RelationIndex& relations, const KnownColumns& known,
                          const CatalogColumns& catalog);
// The same, also appending every column reference of the statement to `references`: each
// block's clauses, its CTEs whether or not they reach the output, and nested queries.
LocalSchema analyze_query_with_references(const sql::Query& query, const RelationIndex& relations,
                                          const KnownColumns& known, const CatalogColumns& catalog,
                                          std::vector<OriginPair>& references);
LocalSchema analyze_set_expr(const sql::SetExpr& body, const CteScope& ctes,
                             const RelationIndex& relations, const KnownColumns& known,
                             const CatalogColumns& catalog);
LocalSchema analyze_select(const sql::Select& select, const CteScope& ctes,
                           const RelationIndex& relations, const KnownColumns& known,
                           const CatalogColumns& catalog);

// Adds the scope entry (scope name, schema) of one FROM relation to `entries`; relations the
// analysis cannot see into (table functions, UNNEST, parenthesised joins, PIVOT, ...) add none.
void collect_from_relations(const sql::TableFactor& relation, const CteScope& ctes,
                            const AnalysisContext& ctx,
                            std::vector<std::pair<std::string, LocalSchema>>& entries);

// The parts of a table name as the warehouse sees them: quote characters removed, case kept.
std::vector<std::string> relation_name_parts(const sql::ObjectName& name);

}  // namespace tovu::adapters::dbt
