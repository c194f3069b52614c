// Ties a column reference (`a`, t.a, t.s.f) to the upstream columns it stands for, against the
// scope of the SELECT block that holds it. Never fails: an unresolvable or ambiguous reference
// gives an empty list.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/dbt/analysis/scope.h"
#include "core/adapters/dbt/manifest/catalog_columns.h"

namespace tovu::adapters::dbt {

// An unqualified reference: `parts` are the identifier texts of the dotted name (one or more).
std::vector<OriginPair> resolve_column_ref(std::span<const std::string_view> parts,
                                           const RelationScope& scope,
                                           const CatalogColumns& catalog);

// A reference whose first part names a relation of the scope.
std::vector<OriginPair> resolve_qualified_ref(std::string_view qualifier,
                                              std::span<const std::string_view> rest,
                                              const RelationScope& scope,
                                              const CatalogColumns& catalog);

// The parts (zero or more) looked up in one relation's schema.
std::vector<OriginPair> resolve_in_schema(const LocalSchema& schema,
                                          std::span<const std::string_view> parts,
                                          const CatalogColumns& catalog);

// The same lookups appending to `acc` the pairs it did not hold yet (as `append_new_origins`),
// without building a list per reference.
void append_column_ref(std::span<const std::string_view> parts, const RelationScope& scope,
                       const CatalogColumns& catalog, std::vector<OriginPair>& acc);
void append_qualified_ref(std::string_view qualifier, std::span<const std::string_view> rest,
                          const RelationScope& scope, const CatalogColumns& catalog,
                          std::vector<OriginPair>& acc);

// Column names inside analysed lists and catalog lists are matched ignoring ASCII case.
bool column_name_equals(std::string_view a, std::string_view b);

}  // namespace tovu::adapters::dbt
