#include "core/adapters/dbt/analysis/query_analysis.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/adapters/dbt/analysis/select_item.h"
#include "lib/sql/render.h"

namespace tovu::adapters::dbt {
namespace {

// The common table expressions a query body sees: those of its own WITH, then those of the
// queries around it, innermost first, so inner names shadow outer ones. A nested WITH (an inlined
// ephemeral model has one) adds a level instead of copying every outer expression's columns.
struct CteChain {
  const CteScope* names = nullptr;
  const CteChain* outer = nullptr;

  const LocalSchema* find(std::string_view name) const {
    for (const CteChain* level = this; level; level = level->outer) {
      if (auto it = level->names->find(name); it != level->names->end()) return &it->second;
    }
    return nullptr;
  }
};

using OrderBy = sql::List<sql::OrderByExpr>;

LocalSchema query_schema(const sql::Query& query, const CteChain& ctes, const AnalysisContext& ctx);
LocalSchema set_expr_schema(const sql::SetExpr& body, const CteChain& ctes,
                            const AnalysisContext& ctx, const OrderBy* order_by = nullptr);
LocalSchema select_schema(const sql::Select& select, const CteChain& ctes,
                          const AnalysisContext& ctx, const OrderBy* order_by);
void add_from_relation(const sql::TableFactor& relation, const CteChain& ctes,
                       const AnalysisContext& ctx,
                       std::vector<std::pair<std::string, LocalSchema>>& entries);

void strip(std::string& text, std::string_view chars) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [&](char c) { return chars.find(c) != std::string_view::npos; }),
             text.end());
}

// The relation name when `body` is `SELECT * FROM name` over one unjoined one-part name, the
// shape most dbt models end with: its schema is then that relation's, whatever else the block
// holds (`select_schema` passes such a relation through whole).
std::optional<std::string> sole_wildcard_source(const sql::SetExpr& body) {
  const auto* select = body.as<sql::Select>();
  if (!select || select->from.size() != 1) return std::nullopt;
  const sql::TableWithJoins& item = select->from[0];
  if (!item.relation || !item.joins.empty()) return std::nullopt;
  const auto* table = item.relation->as<sql::NamedTable>();
  if (!table || table->has_args) return std::nullopt;
  const auto& items = select->projection;
  if (items.size() != 1 || !items[0].expr || items[0].expr->kind != sql::ExprKind::Wildcard) {
    return std::nullopt;
  }
  std::vector<std::string> parts = relation_name_parts(table->name);
  if (parts.size() != 1) return std::nullopt;
  return std::move(parts[0]);
}

// The analysis of a query that sees none of the blocks around it (a CTE, a derived table).
AnalysisContext uncorrelated(const AnalysisContext& ctx) {
  AnalysisContext own = ctx;
  own.outer = nullptr;
  return own;
}

LocalSchema query_schema(const sql::Query& query, const CteChain& ctes,
                         const AnalysisContext& ctx) {
  if (!query.body) return LocalSchema::unknown();
  // The ORDER BY after a block may name the block's relations; after a set operation it names
  // output columns only.
  const OrderBy* order_by = ctx.references && !query.order_by.empty() ? &query.order_by : nullptr;
  if (!query.with || query.with->ctes.empty())
    return set_expr_schema(*query.body, ctes, ctx, order_by);
  CteScope scope;
  const CteChain chain{&scope, &ctes};
  const AnalysisContext cte_ctx = uncorrelated(ctx);
  for (const sql::Cte& cte : query.with->ctes) {
    // Each expression sees only those defined before it. Its query is analysed whole: dbt inlines
    // an ephemeral model as an expression whose SQL often opens with a WITH of its own, and those
    // names are visible inside that expression only, shadowing outer ones.
    LocalSchema schema =
        cte.query ? query_schema(*cte.query, chain, cte_ctx) : LocalSchema::unknown();
    scope.insert_or_assign(std::string(cte.name.value), std::move(schema));
  }
  // `select * from final`: this query's own expressions are taken over rather than copied.
  if (!order_by) {
    if (auto name = sole_wildcard_source(*query.body)) {
      if (auto it = scope.find(*name); it != scope.end()) return std::move(it->second);
    }
  }
  return set_expr_schema(*query.body, chain, ctx, order_by);
}

LocalSchema set_expr_schema(const sql::SetExpr& body, const CteChain& ctes,
                            const AnalysisContext& ctx, const OrderBy* order_by) {
  switch (body.kind) {
    case sql::SetExprKind::Select:
      return select_schema(body.cast<sql::Select>(), ctes, ctx, order_by);
    case sql::SetExprKind::Parenthesized: {
      const auto& p = body.cast<sql::ParenthesizedQuery>();
      return p.query ? query_schema(*p.query, ctes, ctx) : LocalSchema::unknown();
    }
    case sql::SetExprKind::SetOperation: {
      // a UNION b UNION c ... is a left-deep chain, as long as the model has branches: walk its
      // left spine with a loop, then merge outwards level by level.
      std::vector<const sql::SetOperation*> spine;
      const sql::SetExpr* leftmost = &body;
      while (const auto* op = leftmost->as<sql::SetOperation>()) {
        if (!op->left || !op->right) return LocalSchema::unknown();
        spine.push_back(op);
        leftmost = op->left;
      }
      auto merged =
          resolve_output_columns(set_expr_schema(*leftmost, ctes, ctx), ctx.known, ctx.catalog);
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        // Once a level is unknown, every level above it is too.
        if (!merged || merged->empty()) return LocalSchema::unknown();
        // Columns are matched by position whatever the operator.
        auto right = resolve_output_columns(set_expr_schema(*(*it)->right, ctes, ctx), ctx.known,
                                            ctx.catalog);
        if (!right || merged->size() != right->size()) return LocalSchema::unknown();
        merged = merge_set_branches(std::move(*merged), *right);
      }
      return LocalSchema::columns(std::move(*merged));
    }
    default: return LocalSchema::unknown();
  }
}

RelationScope group_scope_entries(std::vector<std::pair<std::string, LocalSchema>> entries) {
  // FROM clauses are short: count name occurrences by scanning rather than hashing (before any
  // name is moved away).
  std::vector<std::size_t> occurrences(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const auto& e : entries) occurrences[i] += e.first == entries[i].first ? 1 : 0;
  }
  RelationScope scope;
  scope.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& [name, schema] = entries[i];
    if (occurrences[i] == 1) {
      scope.emplace(std::move(name), std::move(schema));
      continue;
    }
    auto it = scope.find(name);
    if (it == scope.end()) it = scope.emplace(name, LocalSchema::ambiguous({})).first;
    it->second.get_if<LocalSchema::Ambiguous>()->members.push_back(std::move(schema));
  }
  return scope;
}

// Analyses the queries nested in a block's expressions for the references inside them.
class NestedAnalysis final : public NestedQueries {
 public:
  NestedAnalysis(const CteChain& ctes, const AnalysisContext& ctx) : ctes_(ctes), ctx_(ctx) {}
  void analyze(const sql::Query& query, const ScopeChain& outer) override {
    AnalysisContext inner = ctx_;
    inner.outer = &outer;
    query_schema(query, ctes_, inner);
  }

 private:
  const CteChain& ctes_;
  const AnalysisContext& ctx_;
};

LocalSchema select_schema(const sql::Select& select, const CteChain& ctes,
                          const AnalysisContext& ctx, const OrderBy* order_by) {
  std::vector<std::pair<std::string, LocalSchema>> entries;
  for (const sql::TableWithJoins& item : select.from) {
    if (item.relation) add_from_relation(*item.relation, ctes, ctx, entries);
    for (const sql::Join& join : item.joins) {
      if (join.relation) add_from_relation(*join.relation, ctes, ctx, entries);
    }
  }
  RelationScope scope = group_scope_entries(std::move(entries));
  if (ctx.references) {
    const ScopeChain scopes{&scope, ctx.outer};
    NestedAnalysis nested(ctes, ctx);
    ReferenceSink sink{ctx.known, ctx.catalog, nested, *ctx.references};
    collect_block_references(select, order_by, scopes, sink);
  }

  const auto& items = select.projection;
  if (items.size() == 1 && items[0].expr && items[0].expr->kind == sql::ExprKind::Wildcard &&
      scope.size() == 1) {
    // The relation passes through whole; its columns are expanded only when needed.
    return std::move(scope.begin()->second);
  }

  std::vector<ResolvedColumn> out;
  out.reserve(items.size());
  for (const sql::SelectItem& item : items) {
    if (!item.expr) return LocalSchema::unknown();
    const sql::Expr& e = *item.expr;
    if (e.kind == sql::ExprKind::Wildcard) {
      if (scope.size() != 1) return LocalSchema::unknown();
      auto cols = resolve_output_columns(scope.begin()->second, ctx.known, ctx.catalog);
      if (!cols) return LocalSchema::unknown();
      std::move(cols->begin(), cols->end(), std::back_inserter(out));
      continue;
    }
    if (const auto* qw = e.as<sql::QualifiedWildcard>()) {
      if (qw->qualifier.parts.empty()) return LocalSchema::unknown();
      std::string qualifier = sql::render_ident(qw->qualifier.parts.back());
      strip(qualifier, "\"");
      auto it = scope.find(qualifier);
      if (it == scope.end()) return LocalSchema::unknown();
      auto cols = resolve_output_columns(it->second, ctx.known, ctx.catalog);
      if (!cols) return LocalSchema::unknown();
      std::move(cols->begin(), cols->end(), std::back_inserter(out));
      continue;
    }
    if (item.has_alias_list) {
      std::vector<OriginPair> origins;
      collect_column_refs(e, scope, ctx.catalog, origins);
      std::string text = sql::render_expr(e);
      for (const sql::Ident& alias : item.alias_list) {
        out.push_back(ResolvedColumn{std::string(alias.value), origins, text, std::nullopt});
      }
      continue;
    }
    std::optional<std::string_view> alias;
    if (item.has_alias) alias = item.alias.value;
    out.push_back(resolve_select_item(e, alias, scope, ctx.catalog));
  }
  return LocalSchema::columns(std::move(out));
}

void add_from_relation(const sql::TableFactor& relation, const CteChain& ctes,
                       const AnalysisContext& ctx,
                       std::vector<std::pair<std::string, LocalSchema>>& entries) {
  if (const auto* table = relation.as<sql::NamedTable>()) {
    std::vector<std::string> parts = relation_name_parts(table->name);
    std::string scope_name;
    if (relation.alias) {
      scope_name = std::string(relation.alias->name.value);
    } else if (!parts.empty()) {
      scope_name = parts.back();
    }
    LocalSchema schema = LocalSchema::unknown();
    if (!table->has_args) {
      if (parts.size() == 1) {
        if (const LocalSchema* cte = ctes.find(parts[0])) schema = *cte;
      } else if (parts.size() == 2 || parts.size() == 3) {
        // Two parts find only relations keyed without a database (`RelationNaming`).
        RelationKey key =
            parts.size() == 3
                ? RelationKey{std::move(parts[0]), std::move(parts[1]), std::move(parts[2])}
                : RelationKey{std::nullopt, std::move(parts[0]), std::move(parts[1])};
        if (auto it = ctx.relations.find(key); it != ctx.relations.end()) {
          schema = it->second.is_node() ? LocalSchema::node(it->second.node_id())
                                        : LocalSchema::origin(it->second.origin_id());
        }
      }
    }
    entries.emplace_back(std::move(scope_name), std::move(schema));
    return;
  }
  if (const auto* derived = relation.as<sql::DerivedTable>()) {
    // The subquery sees the common table expressions in force, not the other FROM items; only
    // its references may name those before a LATERAL one.
    LocalSchema schema = LocalSchema::unknown();
    if (derived->subquery && derived->lateral && ctx.references) {
      const RelationScope before = group_scope_entries(entries);
      const ScopeChain scopes{&before, ctx.outer};
      AnalysisContext lateral = ctx;
      lateral.outer = &scopes;
      schema = query_schema(*derived->subquery, ctes, lateral);
    } else if (derived->subquery) {
      schema = query_schema(*derived->subquery, ctes, uncorrelated(ctx));
    }
    std::string scope_name =
        relation.alias ? std::string(relation.alias->name.value) : std::string();
    entries.emplace_back(std::move(scope_name), std::move(schema));
    return;
  }
  // Table functions, UNNEST, parenthesised joins, PIVOT and the like stay invisible.
}

}  // namespace

std::vector<std::string> relation_name_parts(const sql::ObjectName& name) {
  std::vector<std::string> parts;
  parts.reserve(name.parts.size());
  for (const sql::Ident& p : name.parts) {
    std::string text = sql::render_ident(p);
    strip(text, "\"`[]");
    parts.push_back(std::move(text));
  }
  return parts;
}

void collect_from_relations(const sql::TableFactor& relation, const CteScope& ctes,
                            const AnalysisContext& ctx,
                            std::vector<std::pair<std::string, LocalSchema>>& entries) {
  add_from_relation(relation, CteChain{&ctes, nullptr}, ctx, entries);
}

LocalSchema analyze_query(const sql::Query& query, const CteScope& ctes,
                          const RelationIndex& relations, const KnownColumns& known,
                          const CatalogColumns& catalog) {
  return query_schema(query, CteChain{&ctes, nullptr}, AnalysisContext{relations, known, catalog});
}

LocalSchema analyze_query_with_references(const sql::Query& query, const RelationIndex& relations,
                                          const KnownColumns& known, const CatalogColumns& catalog,
                                          std::vector<OriginPair>& references) {
  const CteScope none;
  AnalysisContext ctx{relations, known, catalog};
  ctx.references = &references;
  return query_schema(query, CteChain{&none, nullptr}, ctx);
}

LocalSchema analyze_set_expr(const sql::SetExpr& body, const CteScope& ctes,
                             const RelationIndex& relations, const KnownColumns& known,
                             const CatalogColumns& catalog) {
  return set_expr_schema(body, CteChain{&ctes, nullptr},
                         AnalysisContext{relations, known, catalog});
}

LocalSchema analyze_select(const sql::Select& select, const CteScope& ctes,
                           const RelationIndex& relations, const KnownColumns& known,
                           const CatalogColumns& catalog) {
  return select_schema(select, CteChain{&ctes, nullptr}, AnalysisContext{relations, known, catalog},
                       nullptr);
}

}  // namespace tovu::adapters::dbt
