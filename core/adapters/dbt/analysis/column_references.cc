/*
 * Collects the upstream columns that one SELECT block refers to. Walker visits each expression in
 * the block's clauses. It resolves identifier names against the innermost relation scope, or, for
 * qualified names, against enclosing scopes, and moves the resulting OriginPairs into sink.found.
 * Subqueries go to sink.nested. JOIN USING and NATURAL add pairs from known column lists even
 * where no expression names them. Output aliases are installed only before GROUP BY, QUALIFY and
 * the outer ORDER BY. distinct_references then drops duplicates, value origins and self
 * references, and sorts.
 */
#include "core/adapters/dbt/analysis/column_references.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "core/adapters/dbt/analysis/query_analysis.h"
#include "core/adapters/dbt/analysis/resolve.h"

namespace tovu::adapters::dbt {
namespace {

// The column names a relation is known to have; none when they are not known.
std::optional<std::vector<std::string_view>> known_names(const LocalSchema& schema,
                                                         const KnownColumns& known,
                                                         const CatalogColumns& catalog) {
  // Tries, in order, a Columns schema's own names, a Node's entry in known, and then any
  // upstream's catalog entry. A node missing from known can still be served by the catalog, and an
  // empty catalog list counts as unknown.
  std::vector<std::string_view> names;
  if (const auto* cols = schema.get_if<LocalSchema::Columns>()) {
    for (const ResolvedColumn& c : cols->columns) names.push_back(c.name);
    return names;
  }
  if (const auto* node = schema.get_if<LocalSchema::Node>()) {
    if (auto it = known.find(node->id); it != known.end()) {
      for (const model::ColumnName& c : it->second) names.push_back(c.view());
      return names;
    }
  }
  if (auto up = schema.upstream()) {
    if (auto it = catalog.find(up->id_text()); it != catalog.end() && !it->second.empty()) {
      for (const std::string& c : it->second) names.push_back(c);
      return names;
    }
  }
  return std::nullopt;
}

// Compares through column_name_equals rather than ==, so matching follows that function's rules.
bool holds_name(const std::vector<std::string_view>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return column_name_equals(n, name); });
}

// The scope name a FROM relation is entered under; none for the kinds that add no entry.
std::optional<std::string> scope_name_of(const sql::TableFactor& relation) {
  // An alias wins. A named table is entered under its last name part, so db.s.orders gives
  // "orders". An unaliased derived table gets an empty name; other unaliased kinds get none.
  if (relation.alias) return std::string(relation.alias->name.value);
  if (const auto* table = relation.as<sql::NamedTable>()) {
    std::vector<std::string> parts = relation_name_parts(table->name);
    return parts.empty() ? std::string() : std::move(parts.back());
  }
  if (relation.as<sql::DerivedTable>()) return std::string();
  return std::nullopt;
}

// Always credits whenever the relation is in scope. IfKnownToHold also requires the column to be
// in that relation's known list.
enum class Credit { Always, IfKnownToHold };

// Walks expressions of one block and turns column names into OriginPairs in sink_.found. scratch_
// and parts_ are reused across names to avoid reallocating.
class Walker {
 public:
  Walker(const ScopeChain& scopes, ReferenceSink& sink) : scopes_(scopes), sink_(sink) {}

  // Output aliases shadow upstream names while a clause that may name them is walked.
  void set_aliases(const std::vector<std::string_view>* aliases) { aliases_ = aliases; }

  void expr(const sql::Expr* e) {
    if (e) walk(*e);
  }

  void order_by(const sql::List<sql::OrderByExpr>& items) {
    for (const sql::OrderByExpr& o : items) expr(o.expr);
  }

  void window(const sql::WindowSpec* spec) {
    if (!spec) return;
    for (const sql::Expr* e : spec->partition_by) expr(e);
    order_by(spec->order_by);
    if (spec->frame) {
      expr(spec->frame->start.offset);
      expr(spec->frame->end.offset);
    }
  }

  void nested(const sql::Query* query) {
    if (query) sink_.nested.analyze(*query, scopes_);
  }

  // One column of the relation entered under `name`; reports whether it was credited.
  bool credit(std::string_view name, std::string_view column, Credit when) {
    // Only the innermost scope is searched, so a relation of an enclosing block is never credited
    // here.
    auto it = scopes_.scope->find(name);
    if (it == scopes_.scope->end()) return false;
    if (when == Credit::IfKnownToHold) {
      auto names = known_names(it->second, sink_.known, sink_.catalog);
      if (!names || !holds_name(*names, column)) return false;
    }
    // The single column is passed as a one-element span, and the resolved pairs go straight into
    // sink_.found.
    resolve_into(resolve_in_schema(it->second, std::span<const std::string_view>(&column, 1),
                                   sink_.catalog));
    return true;
  }

  // A one-part name equal to an active output alias is skipped entirely. Otherwise a first part
  // naming a relation of the inner scope makes a qualified reference on it: a.x with relation a in
  // scope resolves x on a. Names of other shapes fall to the unqualified resolution at the end.
  void column_names(std::span<const std::string_view> parts) {
    if (parts.empty()) return;
    if (parts.size() == 1 && aliases_) {
      for (std::string_view alias : *aliases_) {
        if (column_name_equals(alias, parts[0])) return;
      }
    }
    const RelationScope& inner = *scopes_.scope;
    if (inner.find(parts[0]) != inner.end()) {
      append_qualified_ref(parts[0], parts.subspan(1), inner, sink_.catalog, scratch_);
      flush();
      return;
    }
    // A qualifier of an enclosing block: a correlated reference.
    if (parts.size() > 1) {
      for (const ScopeChain* level = scopes_.outer; level; level = level->outer) {
        if (level->scope->find(parts[0]) != level->scope->end()) {
          append_qualified_ref(parts[0], parts.subspan(1), *level->scope, sink_.catalog, scratch_);
          flush();
          return;
        }
      }
    }
    // Neither a local nor an outer qualifier matched, so the whole name is resolved as a column
    // reference against the inner scope.
    append_column_ref(parts, inner, sink_.catalog, scratch_);
    flush();
  }

 private:
  void resolve_into(std::vector<OriginPair> pairs) {
    // Pairs are moved, not copied, onto the end of sink_.found.
    std::move(pairs.begin(), pairs.end(), std::back_inserter(sink_.found));
  }

  void flush() {
    std::move(scratch_.begin(), scratch_.end(), std::back_inserter(sink_.found));
    // Clearing keeps scratch_ empty for the next name, so no pair is reported twice.
    scratch_.clear();
  }

  // The root identifier plus its leading field accesses form one dotted name. Take root a with
  // accesses field b, index i, field c: the name is a.b, then i is walked. Field c carries no
  // expressions, so nothing more is visited.
  void name_chain(const sql::AccessChain& chain) {
    std::size_t next = 0;
    if (chain.root &&
        (chain.root->as<sql::Identifier>() || chain.root->as<sql::CompoundIdentifier>())) {
      parts_.clear();
      if (const auto* id = chain.root->as<sql::Identifier>()) {
        parts_.push_back(id->ident.value);
      } else {
        for (const sql::Ident& p : chain.root->cast<sql::CompoundIdentifier>().parts)
          parts_.push_back(p.value);
      }
      while (next < chain.accesses.size() && chain.accesses[next].kind == sql::AccessKind::Field) {
        parts_.push_back(chain.accesses[next].field.value);
        ++next;
      }
      column_names(parts_);
    } else {
      // A root that is not an identifier, such as a function call, is walked as an ordinary
      // expression.
      expr(chain.root);
    }
    for (std::size_t i = next; i < chain.accesses.size(); ++i) {
      const sql::Access& a = chain.accesses[i];
      expr(a.index);
      expr(a.lower);
      expr(a.upper);
      expr(a.stride);
    }
  }

  void function(const sql::Function& f) {
    for (const sql::Expr* p : f.parameters) expr(p);
    for (const sql::FunctionArg& arg : f.args) {
      // Wildcard arguments such as the * of COUNT(*) name no single column and are skipped.
      if (arg.value && (arg.value->kind == sql::ExprKind::Wildcard)) continue;
      expr(arg.value);
    }
    // A subquery argument is handed to the nested analyser, which sees the current scope chain as
    // its outer levels.
    nested(f.subquery);
    order_by(f.order_by);
    expr(f.having_value);
    order_by(f.within_group);
    expr(f.filter);
    window(f.over);
  }

  void walk(const sql::Expr& e) {
    using K = sql::ExprKind;
    switch (e.kind) {
      case K::Identifier: {
        std::string_view part = e.cast<sql::Identifier>().ident.value;
        column_names(std::span<const std::string_view>(&part, 1));
        return;
      }
      case K::CompoundIdentifier: {
        parts_.clear();
        for (const sql::Ident& p : e.cast<sql::CompoundIdentifier>().parts)
          parts_.push_back(p.value);
        column_names(parts_);
        return;
      }
      case K::AccessChain: return name_chain(e.cast<sql::AccessChain>());
      case K::SemiStructuredAccess: {
        const auto& s = e.cast<sql::SemiStructuredAccess>();
        expr(s.value);
        for (const sql::PathElement& p : s.path) expr(p.index);
        return;
      }
      case K::BinaryOp: {
        // Left-deep chains of thousands of operands: follow the left spine with a loop.
        std::vector<const sql::BinaryOp*> spine;
        const sql::Expr* leftmost = &e;
        while (const auto* b = leftmost ? leftmost->as<sql::BinaryOp>() : nullptr) {
          spine.push_back(b);
          leftmost = b->left;
        }
        expr(leftmost);
        for (auto it = spine.rbegin(); it != spine.rend(); ++it) expr((*it)->right);
        return;
      }
      case K::UnaryOp: return expr(e.cast<sql::UnaryOp>().operand);
      case K::Nested: return expr(e.cast<sql::Nested>().expr);
      case K::Cast: expr(e.cast<sql::Cast>().expr); return expr(e.cast<sql::Cast>().format);
      case K::Extract: return expr(e.cast<sql::Extract>().expr);
      case K::Ceil: expr(e.cast<sql::Ceil>().expr); return expr(e.cast<sql::Ceil>().scale);
      case K::Floor: expr(e.cast<sql::Floor>().expr); return expr(e.cast<sql::Floor>().scale);
      case K::Position:
        expr(e.cast<sql::Position>().needle);
        return expr(e.cast<sql::Position>().haystack);
      case K::Substring: {
        const auto& s = e.cast<sql::Substring>();
        expr(s.expr);
        expr(s.from);
        return expr(s.length);
      }
      case K::Trim: {
        const auto& t = e.cast<sql::Trim>();
        expr(t.expr);
        expr(t.what);
        for (const sql::Expr* c : t.characters) expr(c);
        return;
      }
      case K::Overlay: {
        const auto& o = e.cast<sql::Overlay>();
        expr(o.expr);
        expr(o.what);
        expr(o.from);
        return expr(o.length);
      }
      case K::Case: {
        const auto& c = e.cast<sql::Case>();
        expr(c.operand);
        for (const sql::WhenClause& w : c.whens) {
          expr(w.condition);
          expr(w.result);
        }
        return expr(c.else_result);
      }
      case K::Function: return function(e.cast<sql::Function>());
      case K::StructLiteral:
        for (const sql::Expr* v : e.cast<sql::StructLiteral>().values) expr(v);
        return;
      case K::Named: return expr(e.cast<sql::Named>().expr);
      case K::Is: return expr(e.cast<sql::Is>().expr);
      case K::IsDistinctFrom:
        expr(e.cast<sql::IsDistinctFrom>().left);
        return expr(e.cast<sql::IsDistinctFrom>().right);
      case K::InList:
        expr(e.cast<sql::InList>().expr);
        for (const sql::Expr* item : e.cast<sql::InList>().list) expr(item);
        return;
      case K::InSubquery:
        expr(e.cast<sql::InSubquery>().expr);
        return nested(e.cast<sql::InSubquery>().subquery);
      case K::InUnnest:
        expr(e.cast<sql::InUnnest>().expr);
        return expr(e.cast<sql::InUnnest>().array);
      case K::Between: {
        const auto& b = e.cast<sql::Between>();
        expr(b.expr);
        expr(b.low);
        return expr(b.high);
      }
      case K::Like: {
        const auto& l = e.cast<sql::Like>();
        expr(l.expr);
        expr(l.pattern);
        return expr(l.escape);
      }
      case K::AnyAll: expr(e.cast<sql::AnyAll>().left); return expr(e.cast<sql::AnyAll>().right);
      case K::Convert: return expr(e.cast<sql::Convert>().expr);
      case K::AtTimeZone:
        expr(e.cast<sql::AtTimeZone>().expr);
        return expr(e.cast<sql::AtTimeZone>().zone);
      case K::Collate: return expr(e.cast<sql::Collate>().expr);
      case K::Exists: return nested(e.cast<sql::Exists>().subquery);
      case K::Subquery: return nested(e.cast<sql::Subquery>().query);
      case K::GroupingSets:
        for (const sql::Expr* s : e.cast<sql::GroupingSets>().sets) expr(s);
        return;
      case K::Cube:
        for (const sql::Expr* s : e.cast<sql::Cube>().items) expr(s);
        return;
      case K::Rollup:
        for (const sql::Expr* s : e.cast<sql::Rollup>().items) expr(s);
        return;
      case K::Tuple:
        for (const sql::Expr* s : e.cast<sql::Tuple>().items) expr(s);
        return;
      case K::Dictionary:
        // Keys are names of the built value, not columns.
        for (const sql::DictionaryEntry& d : e.cast<sql::Dictionary>().entries) expr(d.value);
        return;
      case K::Map:
        for (const sql::DictionaryEntry& d : e.cast<sql::Map>().entries) {
          expr(d.key);
          expr(d.value);
        }
        return;
      case K::Array:
        for (const sql::Expr* s : e.cast<sql::Array>().items) expr(s);
        return nested(e.cast<sql::Array>().subquery);
      case K::Interval: return expr(e.cast<sql::Interval>().value);
      case K::QualifiedWildcard: return expr(e.cast<sql::QualifiedWildcard>().qualifier_expr);
      case K::OuterJoinMarker: return expr(e.cast<sql::OuterJoinMarker>().expr);
      case K::Prior: return expr(e.cast<sql::Prior>().expr);
      // Kinds not listed, including the lambdas noted below, contribute no references.
      default:
        // Literals, parameters, wildcards, and lambdas, whose parameters would read as columns.
        return;
    }
  }

  // scopes_ and sink_ are references, so both must outlive the Walker.
  const ScopeChain& scopes_;
  ReferenceSink& sink_;
  // Null until set_aliases installs a list; while null, no name is treated as an output alias.
  const std::vector<std::string_view>* aliases_ = nullptr;
  std::vector<OriginPair> scratch_;
  std::vector<std::string_view> parts_;  // of the name being resolved; reused
};

// USING (a): the column of the joined relation and of whichever relation before it is known to
// hold a; when none is, of every relation before it, since the statement needs one of them to.
void using_columns(const sql::TableWithJoins& item, std::size_t join, Walker& walker) {
  // Scope names of the first relation and of every join before this one; relations without a scope
  // name are left out.
  std::vector<std::string> left;
  if (auto name = scope_name_of(*item.relation)) left.push_back(std::move(*name));
  for (std::size_t i = 0; i < join; ++i) {
    if (item.joins[i].relation) {
      if (auto name = scope_name_of(*item.joins[i].relation)) left.push_back(std::move(*name));
    }
  }
  const sql::Join& j = item.joins[join];
  const std::optional<std::string> right = j.relation ? scope_name_of(*j.relation) : std::nullopt;
  for (const sql::ObjectName& column : j.using_columns) {
    // Only the last part of each USING name is used as the column.
    if (column.parts.empty()) continue;
    const std::string_view name = column.parts.back().value;
    // The joined relation is credited whether or not its column list is known.
    if (right) walker.credit(*right, name, Credit::Always);
    bool found = false;
    for (const std::string& l : left)
      found = walker.credit(l, name, Credit::IfKnownToHold) || found;
    if (!found) {
      // No earlier relation is known to hold the column, so all of them are credited. Those absent
      // from the scope are still skipped by credit.
      for (const std::string& l : left) walker.credit(l, name, Credit::Always);
    }
  }
}

// NATURAL: the columns the joined relation shares with a relation before it, where both lists
// are known.
void natural_columns(const sql::TableWithJoins& item, std::size_t join, const ScopeChain& scopes,
                     const ReferenceSink& sink, Walker& walker) {
  // Returns an empty name with no list when the relation has no scope name or is not in scope.
  auto names_of = [&](const sql::TableFactor* relation)
      -> std::pair<std::string, std::optional<std::vector<std::string_view>>> {
    auto name = relation ? scope_name_of(*relation) : std::nullopt;
    if (!name) return {};
    auto it = scopes.scope->find(*name);
    if (it == scopes.scope->end()) return {};
    return {*name, known_names(it->second, sink.known, sink.catalog)};
  };
  auto [right, right_names] = names_of(item.joins[join].relation);
  // Without the joined relation's column list no shared column can be found, so nothing is
  // credited.
  if (!right_names) return;
  // i runs over the first relation (i == 0) and every join before this one (joins[i - 1]).
  for (std::size_t i = 0; i <= join; ++i) {
    auto [left, left_names] = names_of(i == 0 ? item.relation : item.joins[i - 1].relation);
    if (!left_names) continue;
    for (std::string_view column : *right_names) {
      if (!holds_name(*left_names, column)) continue;
      // Each shared column is credited to both sides. A column shared with several earlier
      // relations credits each of them.
      walker.credit(left, column, Credit::IfKnownToHold);
      walker.credit(right, column, Credit::IfKnownToHold);
    }
  }
}

// Expressions inside FROM items: join conditions and the arguments of lateral table functions,
// whose names refer to the relations of the block.
void from_item(const sql::TableFactor* relation, Walker& walker);

// Order matters for output: each relation's own expressions come first, then ON and match
// conditions, then USING or NATURAL credits.
void from_items(const sql::TableWithJoins& item, const ScopeChain& scopes,
                const ReferenceSink& sink, Walker& walker) {
  from_item(item.relation, walker);
  for (std::size_t i = 0; i < item.joins.size(); ++i) {
    const sql::Join& j = item.joins[i];
    from_item(j.relation, walker);
    walker.expr(j.on);
    walker.expr(j.match_condition);
    // using_columns and natural_columns dereference item.relation, so they run only when it is
    // present.
    if (!item.relation) continue;
    if (j.constraint == sql::JoinConstraintKind::Using) using_columns(item, i, walker);
    if (j.constraint == sql::JoinConstraintKind::Natural)
      natural_columns(item, i, scopes, sink, walker);
  }
}

void from_item(const sql::TableFactor* relation, Walker& walker) {
  if (!relation) return;
  switch (relation->kind) {
    case sql::TableFactorKind::TableFunction:
      return walker.expr(relation->cast<sql::TableFunctionFactor>().expr);
    case sql::TableFactorKind::Function:
      return walker.expr(relation->cast<sql::FunctionFactor>().function);
    case sql::TableFactorKind::Unnest:
      for (const sql::Expr* a : relation->cast<sql::UnnestFactor>().arrays) walker.expr(a);
      return;
    // Only the ON conditions of the inner joins are walked here.
    case sql::TableFactorKind::NestedJoin: {
      const sql::TableWithJoins* inner = relation->cast<sql::NestedJoinFactor>().inner;
      if (!inner) return;
      for (const sql::Join& j : inner->joins) walker.expr(j.on);
      return;
    }
    default: return;
  }
}

// Collects single aliases and each name of an alias list. These are the names that GROUP BY,
// QUALIFY and ORDER BY may use for the block's own outputs.
std::vector<std::string_view> output_aliases(const sql::Select& select) {
  std::vector<std::string_view> out;
  for (const sql::SelectItem& item : select.projection) {
    if (item.has_alias) out.push_back(item.alias.value);
    for (const sql::Ident& a : item.alias_list) out.push_back(a.value);
  }
  return out;
}

using PairKey = std::tuple<bool, std::string_view, std::string_view>;

// The node flag keeps a node and a source with equal id text apart. The key holds views into the
// pair, so it is valid only while that pair stays in place.
PairKey pair_key(const OriginPair& p) {
  return {p.upstream.is_node(), p.upstream.id_text(), p.column};
}

struct PairKeyHash {
  std::size_t operator()(const PairKey& k) const noexcept {
    // Mixes the id hash with the node flag, then folds in the column hash with shifts and a fixed
    // constant.
    const std::size_t h = std::hash<std::string_view>{}(std::get<1>(k)) * 31 + std::get<0>(k);
    return h ^ (std::hash<std::string_view>{}(std::get<2>(k)) + 0x9e3779b97f4a7c15ULL + (h << 6) +
                (h >> 2));
  }
};

}  // namespace

// Each clause before the alias step is walked with aliases_ null, so a name there matching an
// output alias is still treated as an upstream reference. order_by may be null.
void collect_block_references(const sql::Select& select,
                              const sql::List<sql::OrderByExpr>* order_by, const ScopeChain& scopes,
                              ReferenceSink& sink) {
  Walker walker(scopes, sink);
  for (const sql::Expr* e : select.distinct_on) walker.expr(e);
  for (const sql::SelectItem& item : select.projection) walker.expr(item.expr);
  for (const sql::TableWithJoins& item : select.from) from_items(item, scopes, sink, walker);
  for (const sql::LateralView& view : select.lateral_views) walker.expr(view.function);
  walker.expr(select.where);
  walker.expr(select.having);
  for (const sql::NamedWindow& w : select.windows) walker.window(w.spec);
  for (const sql::Expr* e : select.cluster_by) walker.expr(e);
  for (const sql::Expr* e : select.distribute_by) walker.expr(e);
  walker.order_by(select.sort_by);
  if (select.connect_by) {
    walker.expr(select.connect_by->start_with);
    walker.expr(select.connect_by->condition);
  }

  // Engines let these clauses name the block's own output columns; such a name is not upstream.
  const std::vector<std::string_view> aliases = output_aliases(select);
  walker.set_aliases(&aliases);
  if (select.group_by) {
    for (const sql::Expr* e : select.group_by->exprs) walker.expr(e);
  }
  walker.expr(select.qualify);
  if (order_by) walker.order_by(*order_by);
}

// Keeps the first occurrence of each pair in found, dropping references to self and pairs already
// among value_origins. The rest is sorted by (is_node, id, column), so source pairs come before
// node pairs. Example: found [a.x, a.x, self.y] with no value origins gives [a.x].
std::vector<OriginPair> distinct_references(std::vector<OriginPair> found,
                                            std::vector<const OriginPair*> value_origins,
                                            const model::NodeId& self) {
  // Most references repeat or are value origins too: hash them away before anything is moved.
  std::unordered_set<PairKey, PairKeyHash> seen;
  // The reserve assumes roughly half the found pairs repeat; it only sizes the set.
  seen.reserve(value_origins.size() + found.size() / 2);
  for (const OriginPair* p : value_origins) seen.insert(pair_key(*p));
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const OriginPair& p = found[i];
    if (p.upstream.is_node() && p.upstream.node_id() == self) continue;
    if (seen.insert(pair_key(p)).second) kept.push_back(i);
  }
  std::vector<OriginPair> out;
  out.reserve(kept.size());
  // Moving happens only after all keys are hashed, since the keys in seen are views into these
  // pairs.
  for (std::size_t i : kept) out.push_back(std::move(found[i]));
  std::sort(out.begin(), out.end(),
            [](const OriginPair& a, const OriginPair& b) { return pair_key(a) < pair_key(b); });
  return out;
}

}  // namespace tovu::adapters::dbt
