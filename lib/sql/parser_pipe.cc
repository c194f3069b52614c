// BigQuery pipe syntax: FROM t |> WHERE c |> AGGREGATE sum(x) GROUP BY k |> SELECT ... Each
// operator is folded into the ordinary tree: it extends the SELECT block it follows where that
// keeps the meaning (a FROM-only block), and otherwise wraps what came before as a derived table.
// The tree thus has the usual query shapes, and renders as standard SQL.
#include <type_traits>
#include <vector>

#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

namespace {

SelectItem star_item(Arena& arena, uint32_t pos) {
  auto* w = arena.make<Wildcard>();
  w->pos = pos;
  SelectItem item;
  item.expr = w;
  return item;
}

bool is_bare_from(const Query* q) {
  if (q->with || !q->order_by.empty() || q->order_by_all || q->limit || q->offset || q->fetch ||
      q->limit_all) {
    return false;
  }
  const Select* s = q->body->as<Select>();
  return s && s->from_first && s->select_omitted && !s->group_by && !s->having && !s->qualify &&
         s->windows.empty() && !s->pivot_statement;
}

}  // namespace

// FROM relation as a FROM-only block, a query at `query_pos` that carries `with`; the block and
// its implied * are at `pos`.
Query* Parser::from_only_query(TableFactor* relation, uint32_t pos, uint32_t query_pos,
                               With* with) {
  auto* s = arena_.make<Select>();
  s->pos = pos;
  s->from_first = true;
  s->select_omitted = true;
  ListBuilder<TableWithJoins> from(scratch_.tables);
  TableWithJoins t;
  t.relation = relation;
  from.push(t);
  s->from = from.finish(arena_);
  ListBuilder<SelectItem> items(scratch_.items);
  items.push(star_item(arena_, pos));
  s->projection = items.finish(arena_);
  auto* out = arena_.make<Query>();
  out->pos = query_pos;
  out->with = with;
  out->body = s;
  return out;
}

// FROM (q) [AS alias], as a FROM-only block; the WITH clause moves out so that later operators
// still see its names.
Query* Parser::wrap_query(Query* q, TableAlias* alias) {
  auto* d = arena_.make<DerivedTable>();
  d->pos = q->pos;
  d->subquery = q;
  d->alias = alias;
  With* with = q->with;
  q->with = nullptr;
  return from_only_query(d, q->pos, q->pos, with);
}

Select* Parser::pipe_target(Query*& q) {
  if (!is_bare_from(q)) {
    With* with = q->with;
    q = wrap_query(q, nullptr);
    q->with = with;
  }
  return &q->body->cast<Select>();
}

Query* Parser::parse_pipe_operator(Query* q) {
  advance();  // |
  advance();  // >
  uint32_t pos = peek().offset;
  if (at_kw(K::SELECT) || at_word("EXTEND") || at_kw(K::WINDOW)) return pipe_select(q, pos);
  if (at_kw(K::WHERE)) return pipe_where(q);
  if (at_kw(K::SET)) return pipe_set(q, pos);
  if (at_word("DROP")) return pipe_drop(q, pos);
  if (at_kw(K::RENAME)) return pipe_rename(q, pos);
  if (at_word("AGGREGATE")) return pipe_aggregate(q);
  if (at_kw(K::ORDER) && at_kw(K::BY, 1)) return pipe_order_by(q);
  if (at_kw(K::LIMIT)) return pipe_limit(q);
  if (at_kw(K::AS)) return pipe_as(q);
  if (at_kw(K::UNION) || at_kw(K::EXCEPT) || at_kw(K::INTERSECT)) return pipe_set_operation(q);
  if (at_kw(K::JOIN) || at_kw(K::LEFT) || at_kw(K::RIGHT) || at_kw(K::FULL) || at_kw(K::INNER) ||
      at_kw(K::CROSS) || at_kw(K::NATURAL)) {
    return pipe_join(q);
  }
  if (at_kw(K::TABLESAMPLE)) return pipe_tablesample(q);
  if (at_kw(K::PIVOT) || at_kw(K::UNPIVOT)) return pipe_pivot(q);
  if (at_kw(K::CALL) && at_name_token(1)) return pipe_call(q, pos);
  fail("unsupported pipe operator");
  return nullptr;
}

// SELECT items replaces the projection; EXTEND items (and WINDOW items) add to it: * , items.
Query* Parser::pipe_select(Query* q, uint32_t pos) {
  bool extend = !at_kw(K::SELECT);
  advance();
  Select* s = pipe_target(q);
  Select tmp;
  if (!extend && at_kw(K::DISTINCT)) {
    advance();
    s->distinct = DistinctKind::Distinct;
  }
  if (!parse_select_items(&tmp)) return nullptr;
  ListBuilder<SelectItem> items(scratch_.items);
  if (extend) items.push(star_item(arena_, pos));
  for (const SelectItem& it : tmp.projection) items.push(it);
  s->projection = items.finish(arena_);
  s->select_omitted = false;
  return q;
}

// A second WHERE joins the first: (first) AND (second).
Query* Parser::pipe_where(Query* q) {
  advance();
  Select* s = pipe_target(q);
  Expr* cond = parse_expr();
  if (!cond) return nullptr;
  if (!s->where) {
    s->where = cond;
    return q;
  }
  auto* b = arena_.make<BinaryOp>();
  b->pos = s->where->pos;
  b->op = BinaryOperator::And;
  auto* l = arena_.make<Nested>();
  l->pos = s->where->pos;
  l->expr = s->where;
  auto* r = arena_.make<Nested>();
  r->pos = cond->pos;
  r->expr = cond;
  b->left = l;
  b->right = r;
  s->where = b;
  return q;
}

// SET, DROP and RENAME become a * with options as the whole projection: the operator's comma
// list of items, each read by `parse_one`, fills `field` of the options.
template <class T, class ParseOne>
Query* Parser::pipe_star_with(Query* q, uint32_t pos, std::vector<T>& scratch,
                              List<T> WildcardOptions::*field, ParseOne parse_one) {
  advance();
  Select* s = pipe_target(q);
  auto* w = arena_.make<Wildcard>();
  w->pos = pos;
  w->options = arena_.make<WildcardOptions>();
  ListBuilder<T> items(scratch);
  do {
    T item;
    if (!parse_one(item)) return nullptr;
    items.push(item);
  } while (eat(Tok::Comma));
  w->options->*field = items.finish(arena_);
  // The pipe form of RENAME always has its list in parentheses.
  w->options->rename_parens = std::is_same_v<T, RenameItem>;
  SelectItem item;
  item.expr = w;
  ListBuilder<SelectItem> projection(scratch_.items);
  projection.push(item);
  s->projection = projection.finish(arena_);
  s->select_omitted = false;
  return q;
}

// SET a = e: * REPLACE (e AS a)
Query* Parser::pipe_set(Query* q, uint32_t pos) {
  return pipe_star_with(q, pos, scratch_.replaces, &WildcardOptions::replace,
                        [this](ReplaceItem& r) {
                          if (!parse_ident(r.name) || !expect(Tok::Eq, "'='")) return false;
                          r.expr = parse_expr();
                          return r.expr != nullptr;
                        });
}

// DROP a: * EXCEPT (a)
Query* Parser::pipe_drop(Query* q, uint32_t pos) {
  return pipe_star_with(q, pos, scratch_.names, &WildcardOptions::except,
                        [this](ObjectName& n) { return parse_object_name(n); });
}

// RENAME a AS b: * RENAME (a AS b)
Query* Parser::pipe_rename(Query* q, uint32_t pos) {
  return pipe_star_with(q, pos, scratch_.renames, &WildcardOptions::rename, [this](RenameItem& r) {
    if (!parse_ident(r.from)) return false;
    eat_kw(K::AS);
    return parse_ident(r.to);
  });
}

// AGGREGATE aggs [GROUP [AND ORDER] BY keys]: SELECT keys, aggs ... GROUP BY keys.
Query* Parser::pipe_aggregate(Query* q) {
  advance();
  Select* s = pipe_target(q);
  // Ordering suffixes (ASC/DESC) on aggregates and keys only order the output: dropped.
  ListBuilder<SelectItem> agg_items(scratch_.items);
  if (!at_kw(K::GROUP)) {
    do {
      SelectItem item;
      item.expr = parse_expr();
      if (!item.expr || !parse_optional_select_alias(item)) return nullptr;
      eat_kw(K::ASC) || eat_kw(K::DESC);
      agg_items.push(item);
    } while (eat(Tok::Comma) && !at_kw(K::GROUP) && !at_pipe());
  }
  List<SelectItem> aggs = agg_items.finish(arena_);
  ListBuilder<SelectItem> items(scratch_.items);
  auto* g = arena_.make<GroupBy>();
  if (at_kw(K::GROUP) && (at_kw(K::BY, 1) || (at_kw(K::AND, 1) && at_kw(K::ORDER, 2)))) {
    advance();
    if (eat_kw(K::AND)) advance();
    expect_kw(K::BY);
    ListBuilder<Expr*> keys(scratch_.exprs);
    do {
      SelectItem key;
      key.expr = parse_expr();
      if (!key.expr) return nullptr;
      if (!parse_optional_select_alias(key)) return nullptr;
      eat_kw(K::ASC) || eat_kw(K::DESC);
      keys.push(key.expr);
      items.push(key);
    } while (eat(Tok::Comma));
    g->exprs = keys.finish(arena_);
    s->group_by = g;
  }
  for (const SelectItem& it : aggs) items.push(it);
  s->projection = items.finish(arena_);
  s->select_omitted = false;
  return q;
}

Query* Parser::pipe_order_by(Query* q) {
  if (!q->order_by.empty() || q->limit || q->offset) q = wrap_query(q, nullptr);
  advance();
  advance();
  if (!parse_order_by_list(q->order_by)) return nullptr;
  return q;
}

Query* Parser::pipe_limit(Query* q) {
  if (q->limit || q->offset) q = wrap_query(q, nullptr);
  if (!parse_query_tail(q)) return nullptr;
  return q;
}

Query* Parser::pipe_as(Query* q) {
  advance();
  auto* alias = arena_.make<TableAlias>();
  alias->explicit_as = true;
  if (!parse_ident(alias->name)) return nullptr;
  return wrap_query(q, alias);
}

// UNION [ALL|DISTINCT] [BY NAME] (q1), (q2): (before) UNION (q1) UNION (q2).
Query* Parser::pipe_set_operation(Query* q) {
  SetOperator op = at_kw(K::UNION)    ? SetOperator::Union
                   : at_kw(K::EXCEPT) ? SetOperator::Except
                                      : SetOperator::Intersect;
  advance();
  SetQuantifier quantifier = SetQuantifier::None;
  if (eat_kw(K::ALL)) quantifier = SetQuantifier::All;
  else if (eat_kw(K::DISTINCT)) quantifier = SetQuantifier::Distinct;
  if (at_kw(K::BY) && at_word("NAME", 1)) {
    advance();
    advance();
    quantifier = quantifier == SetQuantifier::All        ? SetQuantifier::AllByName
                 : quantifier == SetQuantifier::Distinct ? SetQuantifier::DistinctByName
                                                         : SetQuantifier::ByName;
  }
  auto* outer = arena_.make<Query>();
  outer->pos = q->pos;
  outer->with = q->with;
  q->with = nullptr;
  auto* left = arena_.make<ParenthesizedQuery>();
  left->pos = q->pos;
  left->query = q;
  SetExpr* body = left;
  do {
    if (!at(Tok::LParen)) {
      fail("expected '('");
      return nullptr;
    }
    SetExpr* right = parse_set_primary();
    if (!right) return nullptr;
    auto* s = arena_.make<SetOperation>();
    s->pos = body->pos;
    s->op = op;
    s->quantifier = quantifier;
    s->left = body;
    s->right = right;
    body = s;
  } while (eat(Tok::Comma));
  outer->body = body;
  return outer;
}

Query* Parser::pipe_join(Query* q) {
  Select* s = pipe_target(q);
  Join j;
  bool found = false;
  if (!parse_join(j, found)) return nullptr;
  if (!found) {
    fail("expected JOIN");
    return nullptr;
  }
  TableWithJoins& last = s->from[s->from.size() - 1];
  ListBuilder<Join> joins(scratch_.joins);
  for (const Join& x : last.joins) joins.push(x);
  joins.push(j);
  last.joins = joins.finish(arena_);
  return q;
}

// The FROM item that TABLESAMPLE, PIVOT and UNPIVOT apply to: the last one, once it has no joins.
TableFactor*& Parser::pipe_last_relation(Query*& q) {
  Select* s = pipe_target(q);
  TableWithJoins& last = s->from[s->from.size() - 1];
  if (!last.joins.empty()) {
    q = wrap_query(q, nullptr);
    s = &q->body->cast<Select>();
  }
  return s->from[s->from.size() - 1].relation;
}

Query* Parser::pipe_tablesample(Query* q) {
  TableFactor*& rel = pipe_last_relation(q);
  TableSample* sample = parse_table_sample();
  if (!sample) return nullptr;
  if (auto* t = rel->kind == TableFactorKind::Table ? static_cast<NamedTable*>(rel) : nullptr) {
    if (!t->sample) {
      t->sample = sample;
      return q;
    }
  }
  if (auto* d = rel->kind == TableFactorKind::Derived ? static_cast<DerivedTable*>(rel) : nullptr) {
    if (!d->sample) {
      d->sample = sample;
      return q;
    }
  }
  fail("TABLESAMPLE cannot follow here");
  return nullptr;
}

Query* Parser::pipe_pivot(Query* q) {
  TableFactor*& rel = pipe_last_relation(q);
  TableFactor* f = at_kw(K::PIVOT) ? parse_pivot(rel) : parse_unpivot(rel);
  if (!f) return nullptr;
  rel = f;
  return q;
}

// CALL tvf(args): FROM tvf((before), args), the query so far being the first argument.
Query* Parser::pipe_call(Query* q, uint32_t pos) {
  advance();
  auto* t = arena_.make<NamedTable>();
  t->pos = pos;
  if (!parse_object_name(t->name, true) || !at(Tok::LParen)) {
    if (!failed()) fail("expected '('");
    return nullptr;
  }
  advance();
  t->has_args = true;
  ListBuilder<FunctionArg> args(scratch_.args);
  FunctionArg input;
  auto* sub = arena_.make<Subquery>();
  sub->pos = q->pos;
  With* with = q->with;
  q->with = nullptr;
  sub->query = q;
  input.value = sub;
  args.push(input);
  while (!at(Tok::RParen)) {
    FunctionArg a;
    if (!parse_function_arg(a)) return nullptr;
    args.push(a);
    if (!eat(Tok::Comma)) break;
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  t->args = args.finish(arena_);
  t->alias = parse_optional_table_alias();
  if (failed()) return nullptr;
  return from_only_query(t, pos, q->pos, with);
}

}  // namespace tovu::sql::detail
