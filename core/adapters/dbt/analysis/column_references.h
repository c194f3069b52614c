// Every column a SELECT block refers to, in every clause: select items whole (conditions, window
// clauses, predicates and subqueries included), join conditions, WHERE, GROUP BY, HAVING,
// QUALIFY, WINDOW and ORDER BY. Unlike the origins of an output column these say nothing about
// where a value comes from, only that the statement cannot run without the column.
#pragma once

#include <vector>

#include "core/adapters/dbt/analysis/output_columns.h"
#include "core/adapters/dbt/analysis/scope.h"
#include "core/adapters/dbt/manifest/catalog_columns.h"
#include "lib/sql/ast.h"

namespace tovu::adapters::dbt {

// The scope of a block, then those of the blocks around it that a correlated name may reach.
struct ScopeChain {
  const RelationScope* scope = nullptr;
  const ScopeChain* outer = nullptr;
};

// Analyses a query nested in an expression (EXISTS, IN, a scalar subquery) so that its own
// references are collected too; `outer` is what its correlated names may refer to.
class NestedQueries {
 public:
  virtual void analyze(const sql::Query& query, const ScopeChain& outer) = 0;

 protected:
  ~NestedQueries() = default;
};

struct ReferenceSink {
  const KnownColumns& known;
  const CatalogColumns& catalog;
  NestedQueries& nested;
  std::vector<OriginPair>& found;  // in walk order, repeats included
};

// Appends the references of one block resolved against `scopes`. `order_by` is the ORDER BY of
// the query whose body the block is, or null. A name in ORDER BY, GROUP BY or QUALIFY that is an
// output alias of the block means that output column, not an upstream one.
void collect_block_references(const sql::Select& select,
                              const sql::List<sql::OrderByExpr>* order_by, const ScopeChain& scopes,
                              ReferenceSink& sink);

// Sorts and de-duplicates `found`, leaving out what `value_origins` holds and what names `self`.
std::vector<OriginPair> distinct_references(std::vector<OriginPair> found,
                                            std::vector<const OriginPair*> value_origins,
                                            const model::NodeId& self);

}  // namespace tovu::adapters::dbt
