/*
 * Builds column lists from a relation's schema and merges the branches of a set operation.
 * resolve_output_columns chooses by schema alternative: an analysed column list comes back as is,
 * a model is expanded from `known` or else from the catalog, a source from the catalog only, and
 * any other alternative gives none. Each expanded column has one origin that names the relation
 * and the column itself, with no expression or struct fields. merge_set_branches folds a right
 * branch into a left one, position by position.
 */
#include "core/adapters/dbt/analysis/output_columns.h"

#include <cstddef>

namespace tovu::adapters::dbt {
namespace {

// Columns taken over whole from a relation: each reads its own name there.
template <typename Names>
std::vector<ResolvedColumn> relation_columns(const model::Upstream& up, const Names& names) {
  std::vector<ResolvedColumn> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    // Converting through string_view lets the template take catalog names of any type that
    // converts to a string_view.
    std::string text{std::string_view(name)};
    out.push_back(ResolvedColumn{text, {OriginPair{up, text}}, std::nullopt, std::nullopt});
  }
  return out;
}

std::string_view name_text(const model::ColumnName& n) { return n.view(); }

bool same_fields(const std::vector<model::StructField>& a,
                 const std::vector<model::StructField>& b) {
  return a == b;  // name, and type absent on both sides or present and equal
}

}  // namespace

std::optional<std::vector<ResolvedColumn>> resolve_output_columns(const LocalSchema& schema,
                                                                  const KnownColumns& known,
                                                                  const CatalogColumns& catalog) {
  if (const auto* cols = schema.get_if<LocalSchema::Columns>()) return cols->columns;
  if (const auto* node = schema.get_if<LocalSchema::Node>()) {
    const model::Upstream up = model::Upstream::node(node->id);
    // A model found in `known` is used even when its list is empty; the catalog is read only when
    // `known` lacks the id.
    if (auto it = known.find(node->id); it != known.end()) {
      std::vector<ResolvedColumn> out;
      out.reserve(it->second.size());
      for (const model::ColumnName& n : it->second) {
        std::string text(name_text(n));
        out.push_back(ResolvedColumn{text, {OriginPair{up, text}}, std::nullopt, std::nullopt});
      }
      return out;
    }
    // An empty catalog entry means the columns are unknown, not that there are none.
    if (auto it = catalog.find(node->id.str()); it != catalog.end() && !it->second.empty()) {
      return relation_columns(up, it->second);
    }
    return std::nullopt;
  }
  if (const auto* origin = schema.get_if<LocalSchema::Origin>()) {
    if (auto it = catalog.find(origin->id.str()); it != catalog.end() && !it->second.empty()) {
      return relation_columns(model::Upstream::origin(origin->id), it->second);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<ResolvedColumn> merge_set_branches(std::vector<ResolvedColumn> left,
                                               const std::vector<ResolvedColumn>& right) {
  // Stops at the shorter branch and leaves any extra left columns as they are.
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    ResolvedColumn& l = left[i];
    const ResolvedColumn& r = right[i];
    // Left origins keep their order and unseen right origins follow in right order; a linear scan
    // is enough for short origin lists.
    for (const OriginPair& pair : r.origins) {
      bool seen = false;
      for (const OriginPair& have : l.origins) {
        if (have == pair) {
          seen = true;
          break;
        }
      }
      if (!seen) l.origins.push_back(pair);
    }
    // Example: "1" against "1" is kept, while "2" against "3", or either side absent, clears it.
    if (!(l.expression && r.expression && *l.expression == *r.expression)) l.expression.reset();
    if (!(l.struct_fields && r.struct_fields && same_fields(*l.struct_fields, *r.struct_fields))) {
      l.struct_fields.reset();
    }
  }
  return left;
}

}  // namespace tovu::adapters::dbt
