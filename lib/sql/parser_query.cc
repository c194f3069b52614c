// Queries: WITH, set operations, SELECT blocks, VALUES, TABLE, and the clauses after a body.
#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

// Reads WITH [RECURSIVE] and then comma-separated CTEs, each of the form name [(columns)] [USING
// KEY (exprs)] AS [NOT] MATERIALIZED (query), with an optional SEARCH or CYCLE clause after it;
// any failed step returns null, and the partial list is dropped.
With* Parser::parse_with() {
  advance();  // WITH
  auto* w = arena_.make<With>();
  w->recursive = eat_kw(K::RECURSIVE);
  ListBuilder<Cte> ctes(scratch_.ctes);
  do {
    Cte c;
    c.pos = peek().offset;
    if (!parse_ident(c.name)) return nullptr;
    if (at(Tok::LParen)) {
      c.has_columns = true;
      if (!parse_ident_list_parens(c.columns)) return nullptr;
    }
    if (at_kw(K::USING) && at_word("KEY", 1)) {
      advance();
      advance();
      c.has_using_key = true;
      if (!parse_paren_expr_list(c.using_key)) return nullptr;
    }
    if (!expect_kw(K::AS)) return nullptr;
    if (at_kw(K::NOT) && at_word("MATERIALIZED", 1)) {
      advance();
      advance();
      // materialized is 0 for NOT MATERIALIZED and 1 for MATERIALIZED, and this code leaves it
      // untouched when neither word is given.
      c.materialized = 0;
    } else if (eat_word("MATERIALIZED")) {
      c.materialized = 1;
    }
    if (!expect(Tok::LParen, "'('")) return nullptr;
    c.query = parse_query();
    if (!c.query || !expect(Tok::RParen, "')'")) return nullptr;
    if ((at_word("SEARCH") && (at_word("DEPTH", 1) || at_word("BREADTH", 1))) ||
        (at_word("CYCLE") && at_name_token(1))) {
      // The SEARCH/CYCLE clause is kept as raw text. Capture stops where the next CTE seems to
      // begin (a comma, a name, then AS or '('), or where starts_query reports the main body.
      c.search_cycle = capture_until([this] {
        return (at(Tok::Comma) && at_name_token(1) && (at_kw(K::AS, 2) || at(Tok::LParen, 2))) ||
               starts_query();
      });
    }
    ctes.push(c);
  } while (eat(Tok::Comma) && at_name_token());
  w->ctes = ctes.finish(arena_);
  return w;
}

Query* Parser::parse_query() {
  return remembering_failure(Attempt::Query, [this] { return parse_query_here(); });
}

Query* Parser::parse_query_here() {
  // Both guards are built before any token is read, so when either is not ok the query is refused
  // with nothing consumed.
  Depth depth(*this);
  Level level(*this);
  if (!depth.ok || !level.ok) return nullptr;
  // The position is taken before WITH, so the query's position covers its WITH clause.
  uint32_t pos = peek().offset;
  With* with = nullptr;
  if (at_kw(K::WITH)) {
    with = parse_with();
    if (!with) return nullptr;
  }
  return parse_query_after_with(with, pos);
}

// The set-expression body is parsed from precedence 0, then the ORDER BY/LIMIT/FETCH/locking tail.
// In BigQuery an alias and pipe operators may follow, and each of them replaces q.
Query* Parser::parse_query_after_with(With* with, uint32_t pos) {
  auto* q = arena_.make<Query>();
  q->pos = pos;
  q->with = with;
  q->body = parse_set_expr(0);
  if (!q->body) return nullptr;
  if (!parse_query_tail(q)) return nullptr;
  // The pipe at offset 2 is required so that a plain AS name is not eaten here. For example,
  // (SELECT 1) AS t |> WHERE x becomes FROM (SELECT 1) AS t before the WHERE is applied.
  if (traits_.dialect == Dialect::BigQuery && at_kw(K::AS) && at_name_token(1) && at_pipe(2)) {
    // (query) AS t |> ...: the alias names the pipe input.
    advance();
    auto* alias = arena_.make<TableAlias>();
    alias->explicit_as = true;
    alias->name = make_ident(peek());
    advance();
    q = wrap_query(q, alias);
  }
  // Operators apply left to right; each one returns the query that the next operator receives, and
  // null ends the parse.
  while (traits_.dialect == Dialect::BigQuery && at_pipe()) {
    q = parse_pipe_operator(q);
    if (!q) return nullptr;
  }
  return q;
}

// INTERSECT (20) binds tighter than UNION, EXCEPT and MINUS (10); 0 means no set operator is next,
// which ends the loop in parse_set_expr.
static int set_op_precedence(const Parser& p) {
  if (p.at_kw(K::UNION) || p.at_kw(K::EXCEPT) || p.at_kw(K::MINUS)) return 10;
  if (p.at_kw(K::INTERSECT)) return 20;
  return 0;
}

// Uses precedence climbing. The right operand is parsed with min_prec = prec, and the loop stops
// at any operator of prec <= min_prec, so equal operators group to the left. For A UNION B
// INTERSECT C UNION D, the inner call returns B INTERSECT C and stops at the second UNION, giving
// ((A UNION (B INTERSECT C)) UNION D).
SetExpr* Parser::parse_set_expr(int min_prec) {
  SetExpr* left = parse_set_primary();
  if (!left) return nullptr;
  while (true) {
    int prec = set_op_precedence(*this);
    if (prec == 0 || prec <= min_prec) break;
    auto* op = arena_.make<SetOperation>();
    op->pos = left->pos;
    op->op = at_kw(K::UNION)    ? SetOperator::Union
             : at_kw(K::EXCEPT) ? SetOperator::Except
             : at_kw(K::MINUS)  ? SetOperator::Minus
                                : SetOperator::Intersect;
    advance();
    // ALL or DISTINCT may each be followed by BY NAME; BY NAME alone gives ByName, and with no
    // word at all the quantifier is left as made.
    if (eat_kw(K::ALL)) {
      op->quantifier = SetQuantifier::All;
      if (at_kw(K::BY) && at_word("NAME", 1)) {
        advance();
        advance();
        op->quantifier = SetQuantifier::AllByName;
      }
    } else if (eat_kw(K::DISTINCT)) {
      op->quantifier = SetQuantifier::Distinct;
      if (at_kw(K::BY) && at_word("NAME", 1)) {
        advance();
        advance();
        op->quantifier = SetQuantifier::DistinctByName;
      }
    } else if (at_kw(K::BY) && at_word("NAME", 1)) {
      advance();
      advance();
      op->quantifier = SetQuantifier::ByName;
    }
    op->left = left;
    op->right = parse_set_expr(prec);
    if (!op->right) return nullptr;
    left = op;
  }
  return left;
}

SetExpr* Parser::parse_set_primary() {
  uint32_t pos = peek().offset;
  if (at_kw(K::SELECT)) return parse_select();
  // FROM-first blocks are tried only when the dialect's traits allow them; otherwise a leading
  // FROM falls through to the error.
  if (at_kw(K::FROM) && traits_.from_first) return parse_from_first();
  if ((at_kw(K::PIVOT) || at_kw(K::UNPIVOT)) && traits_.dialect == Dialect::DuckDb)
    return parse_pivot_statement();
  if (at(Tok::LParen)) {
    advance();
    auto* p = arena_.make<ParenthesizedQuery>();
    p->pos = pos;
    p->query = parse_query();
    if (!p->query || !expect(Tok::RParen, "')'")) return nullptr;
    return p;
  }
  if (at_kw(K::VALUES)) return parse_values();
  // DML is taken as a query body only right after '(' and only in these three dialects. It is kept
  // as text, and since the predicate never fires, where the text ends is up to capture_until.
  if ((at_kw(K::INSERT) || at_kw(K::UPDATE) || at_kw(K::DELETE) || at_kw(K::MERGE)) &&
      (traits_.dialect == Dialect::PostgreSql || traits_.dialect == Dialect::DuckDb ||
       traits_.dialect == Dialect::Generic) &&
      pos_ > 0 && tokens_[pos_ - 1].type == Tok::LParen) {
    auto* d = arena_.make<DmlBody>();
    d->pos = pos;
    d->text = capture_until([] { return false; });
    return d;
  }
  // TABLE must be followed by a name token, and the name is read with the same flag as the CALL
  // target in the pipe code.
  if (at_kw(K::TABLE) && at_name_token(1)) {
    advance();
    auto* t = arena_.make<TableStatement>();
    t->pos = pos;
    if (!parse_object_name(t->name, true)) return nullptr;
    return t;
  }
  fail("expected SELECT, VALUES or '('");
  return nullptr;
}

// Rows are comma-separated. A ROW keyword before '(' sets explicit_row, and a row without
// parentheses becomes a one-expression row and clears row_parens. A trailing comma before ')', end
// or ';' ends the list without another row.
Values* Parser::parse_values() {
  auto* v = arena_.make<Values>();
  v->pos = peek().offset;
  advance();
  ListBuilder<List<Expr*>> rows(scratch_.rows);
  do {
    List<Expr*> row;
    if (at_kw(K::ROW) && at(Tok::LParen, 1)) {
      v->explicit_row = true;
      advance();
    }
    if (at(Tok::LParen)) {
      advance();
      ListBuilder<Expr*> items(scratch_.exprs);
      // () gives an empty row.
      if (!at(Tok::RParen)) {
        do {
          // Accepts a trailing comma inside a row: in (1, 2,) the loop eats the last comma, sees
          // ')', and stops with two items.
          if (items.size() > 0 && at(Tok::RParen)) break;
          Expr* e = parse_expr();
          if (!e) return nullptr;
          items.push(e);
        } while (eat(Tok::Comma));
      }
      if (!expect(Tok::RParen, "')'")) return nullptr;
      row = items.finish(arena_);
    } else {
      v->row_parens = false;
      ListBuilder<Expr*> items(scratch_.exprs);
      Expr* e = parse_expr();
      if (!e) return nullptr;
      items.push(e);
      row = items.finish(arena_);
    }
    rows.push(row);
  } while (eat(Tok::Comma) && !at(Tok::RParen) && !at(Tok::End) && !at(Tok::Semicolon));
  v->rows = rows.finish(arena_);
  return v;
}

// With no SELECT after the FROM list, the block gets select_omitted and an implied * at the
// block's position. This is the shape that is_bare_from in the pipe code treats as a block it may
// extend.
Select* Parser::parse_from_first() {
  auto* s = arena_.make<Select>();
  s->pos = peek().offset;
  s->from_first = true;
  advance();  // FROM
  if (!parse_from_list(s->from)) return nullptr;
  if (at_kw(K::SELECT)) {
    advance();
    if (!parse_select_body(s)) return nullptr;
  } else {
    s->select_omitted = true;
    auto* w = arena_.make<Wildcard>();
    w->pos = s->pos;
    ListBuilder<SelectItem> items(scratch_.items);
    SelectItem item;
    item.expr = w;
    items.push(item);
    s->projection = items.finish(arena_);
  }
  if (!parse_select_tail(s)) return nullptr;
  return s;
}

Select* Parser::parse_select() {
  auto* s = arena_.make<Select>();
  s->pos = peek().offset;
  advance();  // SELECT
  if (!parse_select_body(s)) return nullptr;
  if (at_kw(K::FROM)) {
    advance();
    if (!parse_from_list(s->from)) return nullptr;
  }
  if (!parse_select_tail(s)) return nullptr;
  return s;
}

// DISTINCT/TOP/AS STRUCT and the select list.
bool Parser::parse_select_body(Select* s) {
  // These modifiers are MySQL only. Each pass over the word list repeats until one finds nothing,
  // so the words may come in any order. A word followed by '(' is left alone, because it is a
  // function call. Existing modifiers are copied first, so the second call adds to the first.
  auto modifiers = [&] {
    if (traits_.dialect != Dialect::MySql) return;
    static constexpr std::string_view kWords[] = {
        "HIGH_PRIORITY",  "STRAIGHT_JOIN",       "SQL_SMALL_RESULT",
        "SQL_BIG_RESULT", "SQL_BUFFER_RESULT",   "SQL_NO_CACHE",
        "SQL_CACHE",      "SQL_CALC_FOUND_ROWS", "DISTINCTROW"};
    ListBuilder<Ident> mods(scratch_.idents);
    for (const Ident& m : s->modifiers) mods.push(m);
    bool found = true;
    while (found) {
      found = false;
      for (auto w : kWords) {
        if (at_word(w) && !at(Tok::LParen, 1)) {
          mods.push(make_ident(peek()));
          advance();
          found = true;
        }
      }
    }
    s->modifiers = mods.finish(arena_);
  };
  modifiers();
  if (at_kw(K::DISTINCT)) {
    advance();
    s->distinct = DistinctKind::Distinct;
    // DISTINCT ON needs '(' right after ON; otherwise ON is left for what follows.
    if (at_kw(K::ON) && at(Tok::LParen, 1)) {
      advance();
      s->distinct = DistinctKind::DistinctOn;
      if (!parse_paren_expr_list(s->distinct_on)) return false;
    }
  } else if (at_kw(K::ALL) && !at(Tok::Comma, 1)) {
    advance();
    s->distinct = DistinctKind::All;
  }
  modifiers();
  // TOP is taken as a clause only before a number, '(' or a parameter; otherwise it is parsed as
  // an ordinary expression.
  if (at_kw(K::TOP) && (at(Tok::Number, 1) || at(Tok::LParen, 1) || at(Tok::Param, 1))) {
    advance();
    auto* top = arena_.make<Top>();
    if (at(Tok::LParen)) {
      top->parens = true;
      advance();
      top->quantity = parse_expr();
      if (!top->quantity || !expect(Tok::RParen, "')'")) return false;
    } else {
      if (!at(Tok::Number) && !at(Tok::Param)) return fail("expected a number after TOP");
      // Only a prefix is read, so that in TOP 10 * the star is left for the select list and not
      // taken as multiplication.
      top->quantity = parse_prefix();
      if (!top->quantity) return false;
    }
    top->percent = eat_kw(K::PERCENT);
    if (at_kw(K::WITH) && at_kw(K::TIES, 1)) {
      advance();
      advance();
      top->with_ties = true;
    }
    s->top = top;
  }
  // AS STRUCT and AS VALUE set the value-table mode before the items are read; both tokens are
  // then skipped.
  if (at_kw(K::AS) && (at_kw(K::STRUCT, 1) || at_kw(K::VALUE, 1))) {
    s->value_table_mode = at_kw(K::STRUCT, 1) ? ValueTableMode::AsStruct : ValueTableMode::AsValue;
    advance();
    advance();
  }
  return parse_select_items(s);
}

bool Parser::parse_select_items(Select* s) {
  ListBuilder<SelectItem> items(scratch_.items);
  // An empty select list (PostgreSQL SELECT FROM t) is allowed.
  if (at_kw(K::FROM) || at(Tok::End) || at(Tok::Semicolon) || at(Tok::RParen) || at_kw(K::UNION) ||
      at_kw(K::EXCEPT) || at_kw(K::INTERSECT) || at_kw(K::INTO)) {
    s->projection = items.finish(arena_);
    return parse_select_into(s);
  }
  while (true) {
    SelectItem item;
    item.expr = parse_expr();
    if (!item.expr) return false;
    // Wildcards and qualified wildcards take no alias here.
    if (!item.expr->as<Wildcard>() && !(item.expr->as<QualifiedWildcard>())) {
      if (!parse_optional_select_alias(item)) return false;
    }
    items.push(item);
    if (!eat(Tok::Comma)) break;
    // A trailing comma before FROM (BigQuery, DuckDB, Snowflake accept it).
    if (at_kw(K::FROM) || at(Tok::End) || at(Tok::RParen) || at(Tok::Semicolon)) break;
  }
  s->projection = items.finish(arena_);
  return parse_select_into(s);
}

// SELECT ... INTO @a, @b / INTO TABLE t / INTO OUTFILE '...' (kept as text).
bool Parser::parse_select_into(Select* s) {
  // into_before_from is true when INTO comes straight after the select list, before FROM, WHERE or
  // GROUP BY have been filled. When called from parse_select_tail those are already set, so it is
  // false.
  if (!at_kw(K::INTO)) return true;
  advance();
  s->into_before_from = !s->from.size() && s->where == nullptr && s->group_by == nullptr;
  s->into = capture_until([this] {
    return at_kw(K::FROM) || at_kw(K::WHERE) || at_kw(K::GROUP) || at_kw(K::HAVING) ||
           at_kw(K::ORDER) || at_kw(K::LIMIT) || at_kw(K::UNION) || at_kw(K::EXCEPT) ||
           at_kw(K::INTERSECT) || at_kw(K::WINDOW) || at_kw(K::QUALIFY) ||
           (at_kw(K::FOR) && at_kw(K::UPDATE, 1));
  });
  // INTO with nothing before the next stop word fails.
  if (s->into.empty()) return fail("expected a target after INTO");
  return true;
}

bool Parser::parse_select_tail(Select* s) {
  if (!parse_lateral_views(s->lateral_views)) return false;
  if (at_kw(K::PREWHERE)) {
    advance();
    if (!parse_expr()) return false;
  }
  if (eat_kw(K::WHERE)) {
    s->where = parse_expr();
    if (!s->where) return false;
  }
  // CONNECT BY / START WITH (either order)
  for (int round = 0; round < 2; ++round) {
    if (at_kw(K::START) && at_kw(K::WITH, 1)) {
      if (s->connect_by && s->connect_by->start_with) return fail("START WITH given twice");
      advance();
      advance();
      if (!s->connect_by) s->connect_by = arena_.make<ConnectBy>();
      s->connect_by->start_first = round == 0 && !s->connect_by->condition;
      s->connect_by->start_with = parse_expr();
      if (!s->connect_by->start_with) return false;
    } else if (at_kw(K::CONNECT) && at_kw(K::BY, 1)) {
      if (s->connect_by && s->connect_by->condition) return fail("CONNECT BY given twice");
      advance();
      advance();
      if (!s->connect_by) s->connect_by = arena_.make<ConnectBy>();
      s->connect_by->nocycle = eat_kw(K::NOCYCLE);
      s->connect_by->condition = parse_expr();
      if (!s->connect_by->condition) return false;
    }
  }
  if (at_kw(K::GROUP) && at_kw(K::BY, 1)) {
    advance();
    advance();
    auto* g = arena_.make<GroupBy>();
    // GROUP BY ALL is taken unless ALL is followed by a comma, in which case it is the first key.
    if (at_kw(K::ALL) && !at(Tok::Comma, 1)) {
      advance();
      g->all = true;
    } else {
      if (!parse_expr_list(g->exprs)) return false;
    }
    // WITH ROLLUP, CUBE or TOTALS may repeat; each one is stored as the word after WITH.
    if (at_kw(K::WITH) && (at_kw(K::ROLLUP, 1) || at_kw(K::CUBE, 1) || at_word("TOTALS", 1))) {
      ListBuilder<Ident> mods(scratch_.idents);
      while (at_kw(K::WITH) && (at_kw(K::ROLLUP, 1) || at_kw(K::CUBE, 1) || at_word("TOTALS", 1))) {
        advance();
        mods.push(make_ident(peek()));
        advance();
      }
      g->modifiers = mods.finish(arena_);
    }
    s->group_by = g;
  }
  if (eat_kw(K::HAVING)) {
    s->having = parse_expr();
    if (!s->having) return false;
  }
  // WINDOW and QUALIFY may come in either order.
  for (int round = 0; round < 2; ++round) {
    // WINDOW counts as a clause only when a name follows. window_before_qualify records that
    // QUALIFY had not yet been seen, so the order can be kept.
    if (at_kw(K::WINDOW) && at_name_token(1)) {
      if (!s->windows.empty()) return fail("WINDOW given twice");
      advance();
      if (!s->qualify) s->window_before_qualify = true;
      ListBuilder<NamedWindow> windows(scratch_.windows);
      do {
        NamedWindow w;
        if (!parse_ident(w.name) || !expect_kw(K::AS)) return false;
        // A definition is either a spec in parentheses or a bare name, which is stored as the base
        // window of an otherwise empty spec.
        if (at(Tok::LParen)) {
          w.spec = parse_window_spec();
          if (!w.spec) return false;
        } else {
          w.spec = arena_.make<WindowSpec>();
          w.spec->has_base_window = true;
          if (!parse_ident(w.spec->base_window)) return false;
        }
        windows.push(w);
      } while (eat(Tok::Comma));
      s->windows = windows.finish(arena_);
    } else if (at_kw(K::QUALIFY)) {
      if (s->qualify) return fail("QUALIFY given twice");
      advance();
      s->qualify = parse_expr();
      if (!s->qualify) return false;
    }
  }
  if (at_kw(K::CLUSTER) && at_kw(K::BY, 1)) {
    advance();
    advance();
    if (!parse_expr_list(s->cluster_by)) return false;
  }
  if (at_kw(K::DISTRIBUTE) && at_kw(K::BY, 1)) {
    advance();
    advance();
    if (!parse_expr_list(s->distribute_by)) return false;
  }
  if (at_kw(K::SORT) && at_kw(K::BY, 1)) {
    advance();
    advance();
    if (!parse_order_by_list(s->sort_by)) return false;
  }
  // A late INTO is read only when the select list had none.
  if (at_kw(K::INTO) && s->into.empty()) return parse_select_into(s);
  return true;
}

bool Parser::parse_query_tail(Query* q) {
  if (at_kw(K::ORDER) && at_kw(K::BY, 1)) {
    advance();
    advance();
    // ORDER BY ALL is taken unless ALL is followed by a comma or '(', so all, x and ALL(...) stay
    // as ordinary items.
    if (at_kw(K::ALL) && !at(Tok::Comma, 1) && !at(Tok::LParen, 1)) {
      advance();
      q->order_by_all = true;
      // ORDER BY ALL [ASC|DESC] [NULLS FIRST|LAST]: an item-less form with its options.
      OrderByExpr& all = q->order_by_all_options;
      // asc and nulls_first use 1 and 0; when no option is given they are left as made.
      if (eat_kw(K::ASC)) {
        all.asc = 1;
      } else if (eat_kw(K::DESC)) {
        all.asc = 0;
      }
      if (at_kw(K::NULLS) && (at_kw(K::FIRST, 1) || at_kw(K::LAST, 1))) {
        all.nulls_first = at_kw(K::FIRST, 1) ? 1 : 0;
        advance();
        advance();
      }
    } else if (!parse_order_by_list(q->order_by)) {
      return false;
    }
  }
  // LIMIT and OFFSET may come in either order, at most once each. LIMIT 10, 20 stores offset 10
  // and limit 20; since the offset is then set, a later OFFSET fails as given twice.
  for (int round = 0; round < 2; ++round) {
    if (at_kw(K::LIMIT)) {
      if (q->limit || q->limit_all) return fail("LIMIT given twice");
      advance();
      if (at_kw(K::ALL)) {
        advance();
        q->limit_all = true;
      } else {
        q->limit = parse_expr();
        if (!q->limit) return false;
        if (eat(Tok::Percent) || eat_kw(K::PERCENT)) q->limit_percent = true;
        if (eat(Tok::Comma)) {
          q->limit_comma = true;
          q->offset = q->limit;
          q->limit = parse_expr();
          if (!q->limit) return false;
        }
      }
    } else if (at_kw(K::OFFSET)) {
      if (q->offset) return fail("OFFSET given twice");
      advance();
      q->offset = parse_expr();
      if (!q->offset) return false;
      if (at_kw(K::ROWS) || at_kw(K::ROW)) {
        advance();
        q->offset_rows = true;
      }
    }
  }
  if (at_kw(K::FETCH)) {
    advance();
    auto* f = arena_.make<Fetch>();
    // FETCH [FIRST|NEXT] [n [PERCENT]] [ROW|ROWS] [ONLY|WITH TIES]; Snowflake lets most parts go.
    if (eat_kw(K::NEXT)) {
      f->first = false;
    } else {
      eat_kw(K::FIRST);
    }
    // The quantity is skipped when ROW, ROWS or ONLY come next, as in FETCH FIRST ROW ONLY.
    if (!at_kw(K::ROW) && !at_kw(K::ROWS) && !at_kw(K::ONLY)) {
      f->quantity = parse_subexpr(kPrecAdd - 1);
      if (!f->quantity) return false;
      f->percent = eat_kw(K::PERCENT);
    }
    // ROWS and ROW are both optional, and ONLY is eaten only when WITH TIES is absent.
    if (!eat_kw(K::ROWS)) eat_kw(K::ROW);
    if (at_kw(K::WITH) && at_kw(K::TIES, 1)) {
      advance();
      advance();
      f->with_ties = true;
    } else {
      eat_kw(K::ONLY);
    }
    q->fetch = f;
  }
  if (at_word("LOCK") && at_kw(K::IN, 1) && at_word("SHARE", 2) && at_word("MODE", 3)) {
    // The four words LOCK IN SHARE MODE are skipped together, once all four have been checked.
    pos_ += 4;
    q->lock_in_share_mode = true;
  }
  // After FOR, each word and each comma that comes before a name is kept as one ident, in order.
  // Collection stops at LIMIT or at any other token.
  if (at_kw(K::FOR) &&
      (at_kw(K::UPDATE, 1) || at_word("SHARE", 1) || at_word("NO", 1) || at_kw(K::XOR, 1))) {
    ListBuilder<Ident> words(scratch_.idents);
    advance();
    while ((at(Tok::Word) || (at(Tok::Comma) && at_name_token(1))) && !at_kw(K::LIMIT)) {
      words.push(make_ident(peek()));
      advance();
    }
    q->locking = words.finish(arena_);
  }
  return true;
}

}  // namespace tovu::sql::detail
