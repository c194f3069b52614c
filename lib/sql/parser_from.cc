// FROM items: tables, derived tables, table functions, UNNEST, joins, PIVOT/UNPIVOT, time travel,
// sampling and Spark's LATERAL VIEW.
#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

bool Parser::parse_from_list(List<TableWithJoins>& out) {
  ListBuilder<TableWithJoins> tables(scratch_.tables);
  do {
    TableWithJoins t;
    if (!parse_table_with_joins(t)) return false;
    tables.push(t);
  } while (eat(Tok::Comma));
  out = tables.finish(arena_);
  return true;
}

bool Parser::parse_table_with_joins(TableWithJoins& out) {
  out.relation = parse_table_factor();
  if (!out.relation) return false;
  ListBuilder<Join> joins(scratch_.joins);
  while (true) {
    Join j;
    bool found = false;
    if (!parse_join(j, found)) return false;
    if (!found) break;
    joins.push(j);
  }
  out.joins = joins.finish(arena_);
  return true;
}

// Reports a missing join by returning true with found left false, so the caller can tell "no join
// here" (stop looping) from a parse error (false). NATURAL is read first and only kept if a join
// operator follows it.
bool Parser::parse_join(Join& j, bool& found) {
  found = false;
  bool natural = false;
  std::size_t start = pos_;
  if (at_kw(K::NATURAL)) {
    natural = true;
    advance();
  }
  JoinOperator op;
  bool needs_join_kw = true;
  bool bigquery = traits_.dialect == Dialect::BigQuery;
  // True for HASH or LOOKUP directly followed by JOIN. It is consulted only when the dialect is
  // BigQuery.
  auto at_method = [this] { return (at_word("HASH") || at_word("LOOKUP")) && at_kw(K::JOIN, 1); };
  // DIRECTED JOIN and BigQuery HASH/LOOKUP JOIN are recognised here but not consumed. The shared
  // steps after the operator read the modifier, so it ends up on j.
  if ((at_word("DIRECTED") && at_kw(K::JOIN, 1)) || (bigquery && at_method())) {
    op = JoinOperator::Join;
  } else if (at_kw(K::JOIN)) {
    op = JoinOperator::Join;
  } else if (at_kw(K::INNER)) {
    advance();
    op = JoinOperator::Inner;
  } else if (at_kw(K::LEFT) || at_kw(K::RIGHT)) {
    bool left = at_kw(K::LEFT);
    advance();
    // LEFT and RIGHT keep the spelling written: LEFT OUTER JOIN gives LeftOuter, LEFT SEMI JOIN
    // gives LeftSemi, and a bare LEFT JOIN gives Left, which is a separate operator from
    // LeftOuter.
    if (eat_kw(K::OUTER)) {
      op = left ? JoinOperator::LeftOuter : JoinOperator::RightOuter;
    } else if (eat_kw(K::SEMI)) {
      op = left ? JoinOperator::LeftSemi : JoinOperator::RightSemi;
    } else if (eat_kw(K::ANTI)) {
      op = left ? JoinOperator::LeftAnti : JoinOperator::RightAnti;
    } else {
      op = left ? JoinOperator::Left : JoinOperator::Right;
    }
  } else if (at_kw(K::FULL)) {
    advance();
    op = eat_kw(K::OUTER) ? JoinOperator::FullOuter : JoinOperator::Full;
  } else if (at_kw(K::CROSS)) {
    advance();
    // CROSS APPLY has no JOIN word after it, so the JOIN check below is turned off. Plain CROSS
    // still needs JOIN.
    if (eat_kw(K::APPLY)) {
      op = JoinOperator::CrossApply;
      needs_join_kw = false;
    } else {
      op = JoinOperator::Cross;
    }
  } else if (at_kw(K::OUTER) && at_kw(K::APPLY, 1)) {
    advance();
    advance();
    op = JoinOperator::OuterApply;
    needs_join_kw = false;
  } else if (at_kw(K::SEMI)) {
    advance();
    op = JoinOperator::Semi;
  } else if (at_kw(K::ANTI)) {
    advance();
    op = JoinOperator::Anti;
  } else if (at_kw(K::ASOF)) {
    advance();
    // ASOF LEFT JOIN gives LeftAsOf, and ASOF JOIN gives AsOf.
    op = eat_kw(K::LEFT) ? JoinOperator::LeftAsOf : JoinOperator::AsOf;
  } else if (at_kw(K::POSITIONAL)) {
    advance();
    op = JoinOperator::Positional;
  } else if (at_kw(K::STRAIGHT_JOIN)) {
    op = JoinOperator::StraightJoin;
    needs_join_kw = false;
    advance();
  } else {
    // No operator was found. Rewinding past a consumed NATURAL leaves the token stream as the
    // caller had it.
    if (natural) pos_ = start;
    return true;
  }
  // The modifiers are also read after another operator, so INNER DIRECTED JOIN, or LEFT HASH JOIN
  // in BigQuery, parse too. They are skipped for the APPLY and STRAIGHT_JOIN forms.
  if (needs_join_kw && eat_word("DIRECTED")) j.directed = true;
  if (needs_join_kw && bigquery && at_method()) {
    j.method = at_word("HASH") ? "HASH" : "LOOKUP";
    advance();
  }
  if (needs_join_kw && !expect_kw(K::JOIN)) return false;
  // found is set only once the JOIN word is accepted. Every failure after this point returns
  // false.
  found = true;
  j.op = op;
  j.relation = parse_table_factor();
  if (!j.relation) return false;
  // MATCH_CONDITION(expr) is accepted after any join operator and is read before ON or USING.
  if (at_kw(K::MATCH_CONDITION)) {
    advance();
    if (!expect(Tok::LParen, "'('")) return false;
    j.match_condition = parse_expr();
    if (!j.match_condition || !expect(Tok::RParen, "')'")) return false;
  }
  // A NATURAL join never looks for ON or USING. Any ON that follows is left for the caller.
  if (natural) {
    j.constraint = JoinConstraintKind::Natural;
  } else if (eat_kw(K::ON)) {
    j.constraint = JoinConstraintKind::On;
    j.on = parse_expr();
    if (!j.on) return false;
  } else if (at_kw(K::USING) && at(Tok::LParen, 1)) {
    advance();
    advance();
    j.constraint = JoinConstraintKind::Using;
    ListBuilder<ObjectName> cols(scratch_.names);
    do {
      ObjectName n;
      if (!parse_object_name(n)) return false;
      cols.push(n);
    } while (eat(Tok::Comma));
    if (!expect(Tok::RParen, "')'")) return false;
    j.using_columns = cols.finish(arena_);
    // The USING list alias is taken only when AS is directly followed by a name token. Example:
    // USING (id) AS u.
    if (at_kw(K::AS) && at_name_token(1)) {
      advance();
      j.using_alias = make_ident(peek());
      j.has_using_alias = true;
      advance();
    }
  }
  return true;
}

// The depth guard bounds recursion through nested parentheses and subqueries, and the method
// returns nullptr when the guard is exceeded. Each branch builds one factor that starts at pos.
// Every successful branch then passes through parse_factor_suffixes for alias, sampling and
// pivots.
TableFactor* Parser::parse_table_factor() {
  Depth depth(*this);
  if (!depth.ok) return nullptr;
  uint32_t pos = peek().offset;
  TableFactor* f = nullptr;
  bool lateral = false;
  // With lateral_view on, LATERAL VIEW is left in place for parse_lateral_views. LATERAL before
  // anything else sets the flag for the branches below.
  if (at_kw(K::LATERAL) && !(traits_.lateral_view && at_kw(K::VIEW, 1))) {
    lateral = true;
    advance();
  }
  // '(' can start either a subquery or a bracketed join. A subquery is tried first. If it fails or
  // no ')' follows, the mark is restored and the nested-join branch reparses from the same '('.
  if (at(Tok::LParen)) {
    if (paren_opens_query()) {
      Mark m = mark();
      advance();
      Query* q = parse_query();
      if (q && eat(Tok::RParen)) {
        auto* d = arena_.make<DerivedTable>();
        d->pos = pos;
        d->lateral = lateral;
        d->subquery = q;
        f = d;
      } else {
        reset(m);
      }
    }
    if (!f) {
      Level level(*this);
      if (!level.ok) return nullptr;
      advance();
      auto* n = arena_.make<NestedJoinFactor>();
      n->pos = pos;
      n->inner = arena_.make<TableWithJoins>();
      // The nested join reuses parse_table_with_joins, for example (a JOIN b ON x). A LATERAL read
      // before it is not stored on this factor.
      if (!parse_table_with_joins(*n->inner) || !expect(Tok::RParen, "')'")) return nullptr;
      f = n;
    }
  } else if (at_kw(K::VALUES) && (at(Tok::LParen, 1) || at(Tok::Number, 1) || at(Tok::String, 1))) {
    // Spark: FROM VALUES (1), (2) AS t(a)
    auto* d = arena_.make<DerivedTable>();
    // Nothing has been consumed at this point, so parse_values starts at the VALUES token. The
    // resulting body is wrapped in a Query so the factor has the same shape as a subquery.
    d->pos = pos;
    d->subquery = arena_.make<Query>();
    d->subquery->pos = pos;
    d->subquery->body = parse_values();
    if (!d->subquery->body) return nullptr;
    f = d;
  } else if (at_kw(K::TABLE) && at(Tok::LParen, 1)) {
    // Both TABLE and '(' are consumed. Whatever single expression follows must be closed by ')'.
    advance();
    advance();
    auto* t = arena_.make<TableFunctionFactor>();
    t->pos = pos;
    t->expr = parse_expr();
    if (!t->expr || !expect(Tok::RParen, "')'")) return nullptr;
    f = t;
  } else if (at_kw(K::UNNEST) && at(Tok::LParen, 1)) {
    // Only UNNEST is consumed. parse_paren_expr_list reads the parenthesised arrays itself.
    advance();
    auto* u = arena_.make<UnnestFactor>();
    u->pos = pos;
    u->lateral = lateral;
    if (!parse_paren_expr_list(u->arrays)) return nullptr;
    if (at_kw(K::WITH) && at_kw(K::ORDINALITY, 1)) {
      advance();
      advance();
      u->with_ordinality = true;
    }
    f = u;
  } else if (at(Tok::LParen, 1) && at_word("JSON_TABLE") &&
             (traits_.dialect == Dialect::MySql || traits_.dialect == Dialect::PostgreSql ||
              traits_.dialect == Dialect::Generic)) {
    // JSON_TABLE is special only in these dialects. Elsewhere it reaches parse_named_table and is
    // parsed as a function-style table with arguments.
    f = parse_json_table(lateral);
    if (!f) return nullptr;
  } else if (at(Tok::LParen, 1) && at_word("XMLTABLE") &&
             (traits_.dialect == Dialect::PostgreSql || traits_.dialect == Dialect::Generic)) {
    // XMLTABLE is handled here only in PostgreSQL and Generic.
    f = parse_xml_table(lateral);
    if (!f) return nullptr;
  } else if (at(Tok::LParen, 1) && traits_.dialect == Dialect::Snowflake &&
             at_word("SEMANTIC_VIEW")) {
    // SEMANTIC_VIEW is handled here only in Snowflake.
    f = parse_semantic_view();
    if (!f) return nullptr;
  } else if (lateral) {
    // LATERAL f(...): a function in FROM that sees the items before it.
    auto* fn = arena_.make<FunctionFactor>();
    // After LATERAL, a name that none of the branches above recognised must be a function call.
    // Example: LATERAL f(x) WITH ORDINALITY.
    fn->pos = pos;
    fn->lateral = true;
    ObjectName name;
    if (!parse_object_name(name)) return nullptr;
    if (!at(Tok::LParen)) {
      fail("expected '(' after a LATERAL function name");
      return nullptr;
    }
    fn->function = parse_function_call(name, pos);
    if (!fn->function) return nullptr;
    if (at_kw(K::WITH) && at_kw(K::ORDINALITY, 1)) {
      advance();
      advance();
      fn->with_ordinality = true;
    }
    f = fn;
  } else {
    // All remaining input goes to parse_named_table.
    f = parse_named_table();
    if (!f) return nullptr;
  }
  return parse_factor_suffixes(f);
}

TableFactor* Parser::parse_named_table() {
  uint32_t pos = peek().offset;
  auto* t = arena_.make<NamedTable>();
  t->pos = pos;
  // ONLY counts as a modifier only when a name follows it, so a table literally called ONLY still
  // parses as a table name.
  if (at_word("ONLY") && at_name_token(1)) {
    advance();
    t->only = true;
  }
  if (at(Tok::String)) {
    // DuckDB: FROM 'file.parquet'
    ListBuilder<Ident> parts(scratch_.idents);
    // The whole string literal becomes a one-part name.
    parts.push(make_ident(peek()));
    advance();
    t->name.parts = parts.finish(arena_);
  } else if (at(Tok::Param) && text_at().starts_with("${")) {
    // Parameters starting with ${ go through parse_object_name like an ordinary name, not through
    // the raw stage-path branch below.
    if (!parse_object_name(t->name, true)) return nullptr;
  } else if (at(Tok::Param)) {
    // Snowflake: FROM @stage/path
    ListBuilder<Ident> parts(scratch_.idents);
    // Any other parameter token keeps its raw text as the single name part.
    Ident id;
    id.pos = peek().offset;
    id.value = text_at();
    parts.push(id);
    advance();
    t->name.parts = parts.finish(arena_);
  } else {
    // A reserved word names no table, though it may name a function called in FROM.
    if (!at_name_token() ||
        (at(Tok::Word) && !at(Tok::LParen, 1) && traits_.reserved_words.contains(text_at()))) {
      fail("expected a table name");
      return nullptr;
    }
    // A reserved word passes only when '(' follows. For example FROM WHERE fails here, while a
    // reserved-word function call in FROM reaches the argument list below.
    if (!parse_object_name(t->name, true)) return nullptr;
  }
  // A trailing * after the name is accepted only in PostgreSQL.
  if (at(Tok::Star) && traits_.dialect == Dialect::PostgreSql) {
    advance();
    t->star = true;
  }
  // has_args separates f() from a bare f, because both can end with an empty args list.
  if (at(Tok::LParen)) {
    advance();
    t->has_args = true;
    ListBuilder<FunctionArg> args(scratch_.args);
    if (!at(Tok::RParen)) {
      do {
        FunctionArg a;
        // VALUES is excluded so that an argument starting with it goes through parse_function_arg
        // rather than being read as a query.
        if (starts_query() && !at_kw(K::VALUES)) {
          // TABLE-valued function over a query: f(SELECT ...)
          auto* sq = arena_.make<Subquery>();
          sq->pos = peek().offset;
          sq->query = parse_query();
          if (!sq->query) return nullptr;
          a.value = sq;
        } else if (at_kw(K::TABLE) && at_name_token(1)) {
          // A TABLE name argument is wrapped as a Query whose body is a TableStatement. It then
          // has the same Subquery shape as f(SELECT ...).
          advance();
          auto* sq = arena_.make<Subquery>();
          sq->pos = peek().offset;
          Query* q = arena_.make<Query>();
          auto* ts = arena_.make<TableStatement>();
          ts->pos = sq->pos;
          if (!parse_object_name(ts->name, true)) return nullptr;
          q->body = ts;
          q->pos = sq->pos;
          sq->query = q;
          a.value = sq;
        } else if (!parse_function_arg(a)) {
          return nullptr;
        }
        args.push(a);
      } while (eat(Tok::Comma));
    }
    if (!expect(Tok::RParen, "')'")) return nullptr;
    t->args = args.finish(arena_);
    // WITH ORDINALITY is read only after an argument list, never after a plain table name.
    if (at_kw(K::WITH) && at_kw(K::ORDINALITY, 1)) {
      advance();
      advance();
      t->with_ordinality = true;
    }
  }
  return t;
}

// Handles several forms: FOR SYSTEM_TIME AS OF, TIMESTAMP/VERSION AS OF, FOR TIMESTAMP/VERSION AS
// OF, and the keyword(args) forms. The caller must already have matched one of these openings.
TimeTravel* Parser::parse_time_travel() {
  auto* tt = arena_.make<TimeTravel>();
  if (at_kw(K::FOR) && (at_kw(K::SYSTEM_TIME, 1) || (at_word("SYSTEM", 1) && at_kw(K::TIME, 2)))) {
    advance();
    // The three advances cover FOR, then an optional SYSTEM word, then SYSTEM_TIME or TIME. This
    // accepts the one-token and two-token spellings alike.
    if (at_word("SYSTEM")) advance();
    advance();
    if (!expect_kw(K::AS) || !expect_kw(K::OF)) return nullptr;
    tt->kind = TimeTravelKind::ForSystemTimeAsOf;
    tt->value = parse_expr();
    return tt->value ? tt : nullptr;
  }
  if ((at_kw(K::TIMESTAMP) || at_kw(K::VERSION)) && at_kw(K::AS, 1) && at_kw(K::OF, 2)) {
    // The kind is read before advancing, because the advances move past the TIMESTAMP or VERSION
    // token.
    tt->kind = at_kw(K::TIMESTAMP) ? TimeTravelKind::TimestampAsOf : TimeTravelKind::VersionAsOf;
    advance();
    advance();
    advance();
    tt->value = parse_expr();
    return tt->value ? tt : nullptr;
  }
  if (at_kw(K::FOR) && (at_kw(K::TIMESTAMP, 1) || at_kw(K::VERSION, 1)) && at_kw(K::AS, 2)) {
    // Dropping FOR and recursing reaches the TIMESTAMP/VERSION AS OF branch. Example: FOR VERSION
    // AS OF 3 gives VersionAsOf with value 3.
    advance();
    return parse_time_travel();
  }
  // Snowflake AT(...), BEFORE(...), CHANGES(...)
  tt->kind = at_kw(K::AT)       ? TimeTravelKind::At
             : at_kw(K::BEFORE) ? TimeTravelKind::Before
             : at_kw(K::END)    ? TimeTravelKind::End
                                : TimeTravelKind::Changes;
  // Any keyword other than AT, BEFORE or END is classed as Changes. The two advances skip that
  // keyword and its '(', which the caller has already checked.
  advance();
  advance();
  ListBuilder<FunctionArg> args(scratch_.args);
  do {
    FunctionArg a;
    if (!parse_function_arg(a)) return nullptr;
    args.push(a);
  } while (eat(Tok::Comma));
  if (!expect(Tok::RParen, "')'")) return nullptr;
  tt->args = args.finish(arena_);
  // A following AT, BEFORE or END group is chained through next. CHANGES(...) AT(...) END(...)
  // therefore forms a three-link list. END is reached only by this chaining, because
  // parse_factor_suffixes does not start on END.
  if (traits_.time_travel_at && (at_kw(K::AT) || at_kw(K::BEFORE) || at_kw(K::END)) &&
      at(Tok::LParen, 1)) {
    tt->next = parse_time_travel();
    if (!tt->next) return nullptr;
  }
  return tt;
}

// Expects TABLESAMPLE, SAMPLE or USING SAMPLE. The keyword identifier keeps the position of the
// current token but gets a canonical spelling in place of the source text.
TableSample* Parser::parse_table_sample() {
  auto* s = arena_.make<TableSample>();
  if (at_kw(K::USING)) {
    advance();
    s->keyword = make_ident(peek());
    s->keyword.value = "USING SAMPLE";
  } else {
    s->keyword = make_ident(peek());
    s->keyword.value = at_kw(K::SAMPLE) ? "SAMPLE" : "TABLESAMPLE";
  }
  advance();
  // A method is any word other than BUCKET that is followed by '(' or a number. Examples:
  // TABLESAMPLE BERNOULLI (10) and SAMPLE SYSTEM 5.
  if (at(Tok::Word) && !at_kw(K::BUCKET) && (at(Tok::LParen, 1) || at(Tok::Number, 1))) {
    s->method = make_ident(peek());
    s->has_method = true;
    advance();
  }
  s->parens = eat(Tok::LParen);
  // The bucket form is BUCKET x OUT OF y [ON expr]. Both numbers go through parse_prefix.
  if (at_kw(K::BUCKET)) {
    advance();
    s->bucket = parse_prefix();
    if (!s->bucket || !expect_kw(K::OUT) || !expect_kw(K::OF)) return nullptr;
    s->bucket_total = parse_prefix();
    if (!s->bucket_total) return nullptr;
    if (eat_kw(K::ON)) {
      s->bucket_on = parse_expr();
      if (!s->bucket_on) return nullptr;
    }
  } else {
    // After the quantity, an optional unit is taken: PERCENT, ROWS or a % token. Examples: 10
    // PERCENT and 10%.
    s->quantity = parse_subexpr(kPrecMul);
    if (!s->quantity) return nullptr;
    if (at_kw(K::PERCENT) || at_kw(K::ROWS) || at(Tok::Percent)) {
      s->unit = make_ident(peek());
      s->has_unit = true;
      advance();
    }
  }
  // The closing parenthesis is required only if one was opened.
  if (s->parens && !expect(Tok::RParen, "')'")) return nullptr;
  if (!s->parens && s->has_method && at(Tok::LParen)) {
    // DuckDB: USING SAMPLE 10% (bernoulli)
  }
  // A trailing (word[, seed]) supplies the method and seed. Example: USING SAMPLE 10 PERCENT
  // (bernoulli, 42) sets method bernoulli and seed 42.
  if (at(Tok::LParen) && at(Tok::Word, 1)) {
    // DuckDB: USING SAMPLE 10 PERCENT (bernoulli[, seed])
    advance();
    s->method = make_ident(peek());
    s->has_method = true;
    advance();
    if (eat(Tok::Comma)) {
      s->seed = parse_expr();
      if (!s->seed) return nullptr;
    }
    if (!expect(Tok::RParen, "')'")) return nullptr;
  }
  // REPEATABLE(n) and SEED(n) both fill seed. seed_keyword keeps which spelling was used.
  if ((at_word("REPEATABLE") || at_word("SEED")) && at(Tok::LParen, 1)) {
    s->seed_keyword = make_ident(peek());
    advance();
    advance();
    s->seed = parse_expr();
    if (!s->seed || !expect(Tok::RParen, "')'")) return nullptr;
  }
  return s;
}

// table and derived are non-null only for those kinds, so the suffixes specific to each kind check
// them first. The loop runs twice and only the first pass reads an alias. Time travel, partitions
// or sampling are therefore accepted both before and after the alias. Examples: t TABLESAMPLE (10)
// AS x and t AS x TABLESAMPLE (10).
TableFactor* Parser::parse_factor_suffixes(TableFactor* f) {
  auto* table = f->kind == TableFactorKind::Table ? static_cast<NamedTable*>(f) : nullptr;
  auto* derived = f->kind == TableFactorKind::Derived ? static_cast<DerivedTable*>(f) : nullptr;
  auto sample_here = [&]() {
    // SAMPLE counts only when '(' or a word follows it. Otherwise it is left for the alias parser.
    return at_kw(K::TABLESAMPLE) ||
           (at_kw(K::SAMPLE) && (at(Tok::LParen, 1) || at(Tok::Word, 1))) ||
           (at_kw(K::USING) && at_kw(K::SAMPLE, 1));
  };
  for (int round = 0; round < 2; ++round) {
    if (table) {
      if ((at_kw(K::FOR) && (at_kw(K::SYSTEM_TIME, 1) || at_word("SYSTEM", 1) ||
                             at_kw(K::TIMESTAMP, 1) || at_kw(K::VERSION, 1))) ||
          ((at_kw(K::TIMESTAMP) || at_kw(K::VERSION)) && at_kw(K::AS, 1) && at_kw(K::OF, 2)) ||
          (traits_.time_travel_at && (at_kw(K::AT) || at_kw(K::BEFORE) || at_kw(K::CHANGES)) &&
           at(Tok::LParen, 1))) {
        table->time_travel = parse_time_travel();
        if (!table->time_travel) return nullptr;
      }
      // Partition selection, for example PARTITION (p1, p2), is read only in MySQL.
      if (at_kw(K::PARTITION) && at(Tok::LParen, 1) && traits_.dialect == Dialect::MySql) {
        advance();
        if (!parse_ident_list_parens(table->partitions)) return nullptr;
      }
      if (sample_here()) {
        table->sample = parse_table_sample();
        if (!table->sample) return nullptr;
      }
    } else if (derived && sample_here()) {
      derived->sample = parse_table_sample();
      if (!derived->sample) return nullptr;
    }
    if (round == 0 && !f->alias) {
      f->alias = parse_optional_table_alias();
      if (failed()) return nullptr;
    }
  }
  // A WITH (...) hint list is first tried as expressions. If that fails, the parser rewinds and
  // keeps the bracketed tokens as one raw Parameter.
  if (table && at_kw(K::WITH) && at(Tok::LParen, 1)) {
    advance();
    Mark m = mark();
    if (!parse_paren_expr_list(table->hints)) {
      // Not a list of hints (SQL Server OPENJSON(...) WITH (col type '$.path', ...)): keep the
      // text between the parentheses as it stands.
      reset(m);
      // start is the offset just after the '('. first is the index of the token after it. The loop
      // counts depth from the '(' itself and stops once the matching ')' is consumed, so pos_ - 1
      // is that ')' and is left out of the text. Example: WITH (a int '$.a') keeps a int '$.a'.
      uint32_t start = peek().offset + 1;
      std::size_t first = pos_ + 1;
      int nest = 0;
      do {
        if (at(Tok::LParen)) ++nest;
        if (at(Tok::RParen)) --nest;
        // Running out of tokens before the matching ')' is reported as an error instead of
        // looping.
        if (at(Tok::End)) {
          fail("expected ')'");
          return nullptr;
        }
        advance();
      } while (nest > 0);
      auto* raw = arena_.make<Parameter>();
      raw->pos = start;
      raw->text = joined_tokens(first, pos_ - 1);
      ListBuilder<Expr*> hints(scratch_.exprs);
      hints.push(raw);
      table->hints = hints.finish(arena_);
    }
    // hints_before_alias is true only when the alias is written after the hints.
    if (!f->alias) {
      f->alias = parse_optional_table_alias();
      if (failed()) return nullptr;
      table->hints_before_alias = f->alias != nullptr;
    }
  }
  // MySQL index hints such as USE INDEX (i1) or FORCE KEY FOR JOIN (k) are skipped token by token
  // and stored as their joined text. A comma between two hints is consumed only when another hint
  // follows it.
  if (table && traits_.dialect == Dialect::MySql &&
      (at_kw(K::USE) || at_word("FORCE") || at_kw(K::IGNORE)) &&
      (at_word("INDEX", 1) || at_word("KEY", 1))) {
    std::size_t first = pos_;
    while ((at_kw(K::USE) || at_word("FORCE") || at_kw(K::IGNORE)) &&
           (at_word("INDEX", 1) || at_word("KEY", 1))) {
      while (!at(Tok::LParen) && !at(Tok::End)) advance();
      if (!expect(Tok::LParen, "'('")) return nullptr;
      while (!at(Tok::RParen) && !at(Tok::End)) advance();
      if (!expect(Tok::RParen, "')'")) return nullptr;
      if (at(Tok::Comma) && (at_kw(K::USE, 1) || at_word("FORCE", 1) || at_kw(K::IGNORE, 1)))
        advance();
    }
    table->index_hints = joined_tokens(first, pos_);
  }
  // The FINAL flag applies only to named tables.
  if (table && at_kw(K::FINAL)) {
    advance();
    table->final_keyword = true;
  }
  // The OFFSET alias in BigQuery WITH OFFSET follows the alias rule: a bare name is taken only if
  // is_reserved_for_table_alias rejects it, and after AS any name token is taken.
  if (table && traits_.dialect == Dialect::BigQuery && at_kw(K::WITH) && at_kw(K::OFFSET, 1)) {
    advance();
    advance();
    table->with_offset = true;
    bool as = eat_kw(K::AS);
    if (at_name_token() && (as || !is_reserved_for_table_alias(peek()))) {
      table->offset_alias = make_ident(peek());
      table->has_offset_alias = true;
      advance();
    }
  }
  // UNNEST accepts WITH OFFSET [AS] name in every dialect, using the same alias rule.
  if (auto* u = f->kind == TableFactorKind::Unnest ? static_cast<UnnestFactor*>(f) : nullptr) {
    if (at_kw(K::WITH) && at_kw(K::OFFSET, 1)) {
      advance();
      advance();
      u->with_offset = true;
      bool as = eat_kw(K::AS);
      if (at_name_token() && (as || !is_reserved_for_table_alias(peek()))) {
        u->offset_alias = make_ident(peek());
        u->has_offset_alias = true;
        advance();
      }
    }
  }
  // PIVOT, UNPIVOT and MATCH_RECOGNIZE can repeat, each one wrapping the factor so far. Example: t
  // PIVOT(...) UNPIVOT(...) gives Unpivot(Pivot(t)).
  while (true) {
    if (at_kw(K::PIVOT) && at(Tok::LParen, 1)) {
      f = parse_pivot(f);
    } else if (at_kw(K::UNPIVOT) &&
               (at(Tok::LParen, 1) || at_kw(K::INCLUDE, 1) || at_kw(K::EXCLUDE, 1))) {
      f = parse_unpivot(f);
    } else if (at_match_recognize()) {
      f = parse_match_recognize(f);
    } else {
      break;
    }
    if (!f) return nullptr;
  }
  return f;
}

// Shared by PIVOT, UNPIVOT and the DuckDB statements. Each item is an expression with an optional
// alias, and after AS the alias may be a string or number literal. The loop ends on a comma
// directly before ')', so (a, b,) is accepted.
static bool parse_pivot_values(Parser& p, Scratch& scratch, Arena& arena, List<PivotValue>& out) {
  ListBuilder<PivotValue> values(scratch.pivots);
  do {
    PivotValue v;
    v.expr = p.parse_expr();
    if (!v.expr) return false;
    if (p.eat_kw(K::AS)) {
      if (p.at(Tok::String) || p.at(Tok::Number)) {
        v.alias = p.make_ident(p.peek());
        p.advance();
      } else if (!p.parse_ident(v.alias)) {
        return false;
      }
      v.has_alias = true;
    } else if (p.at_name_token() && !p.at(Tok::Comma) &&
               !p.is_reserved_for_column_alias(p.peek())) {
      v.alias = p.make_ident(p.peek());
      v.has_alias = true;
      p.advance();
    }
    values.push(v);
  } while (p.eat(Tok::Comma) && !p.at(Tok::RParen));
  out = values.finish(arena);
  return true;
}

TableFactor* Parser::parse_pivot(TableFactor* table) {
  // Expects PIVOT followed by '('. The new factor takes the position of the source table it wraps.
  auto* pv = arena_.make<PivotFactor>();
  pv->pos = table->pos;
  pv->table = table;
  advance();  // PIVOT
  advance();  // (
  if (!parse_pivot_values(*this, scratch_, arena_, pv->aggregates)) return nullptr;
  if (!expect_kw(K::FOR)) return nullptr;
  ListBuilder<Expr*> cols(scratch_.exprs);
  // A bracketed column tuple, as in FOR (a, b) IN ..., is read as one parenthesised expression.
  if (at(Tok::LParen)) {
    Expr* e = parse_paren_expr();
    if (!e) return nullptr;
    cols.push(e);
  } else {
    // The column: a name (possibly dotted); IN follows.
    Expr* e = parse_subexpr(kPrecCompare);
    if (!e) return nullptr;
    cols.push(e);
  }
  pv->value_columns = cols.finish(arena_);
  if (!expect_kw(K::IN) || !expect(Tok::LParen, "'('")) return nullptr;
  // IN (ANY [ORDER BY ...]) lists no values. The pivot values come from the data instead.
  if (at_kw(K::ANY)) {
    advance();
    pv->any_values = true;
    if (at_kw(K::ORDER) && at_kw(K::BY, 1)) {
      advance();
      advance();
      if (!parse_order_by_list(pv->any_order_by)) return nullptr;
    }
  } else if (starts_query()) {
    pv->values_subquery = parse_query();
    if (!pv->values_subquery) return nullptr;
  } else if (!parse_pivot_values(*this, scratch_, arena_, pv->values)) {
    return nullptr;
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  if (at_kw(K::GROUP) && at_kw(K::BY, 1)) {
    advance();
    advance();
    if (!parse_expr_list(pv->group_by)) return nullptr;
  }
  // DEFAULT is matched as a plain word only when the token is not a recognised keyword. It is
  // followed by ON NULL (expr).
  if (at_kw(Keyword::None) && at_word("DEFAULT") && at_kw(K::ON, 1)) {
    advance();
    advance();
    if (!expect_kw(K::NULL_) || !expect(Tok::LParen, "'('")) return nullptr;
    pv->default_on_null = parse_expr();
    if (!pv->default_on_null || !expect(Tok::RParen, "')'")) return nullptr;
  }
  // This closes the outer PIVOT( opened at the start.
  if (!expect(Tok::RParen, "')'")) return nullptr;
  pv->alias = parse_optional_table_alias();
  if (failed()) return nullptr;
  return pv;
}

TableFactor* Parser::parse_unpivot(TableFactor* table) {
  auto* up = arena_.make<UnpivotFactor>();
  up->pos = table->pos;
  up->table = table;
  advance();  // UNPIVOT
  // INCLUDE NULLS sets include_nulls to 1 and EXCLUDE NULLS sets it to 0. Without either, the
  // field is left as constructed.
  if (at_kw(K::INCLUDE) || at_kw(K::EXCLUDE)) {
    up->include_nulls = at_kw(K::INCLUDE) ? 1 : 0;
    advance();
    if (!expect_kw(K::NULLS)) return nullptr;
  }
  if (!expect(Tok::LParen, "'('")) return nullptr;
  // The value column is either one identifier or a parenthesised list, for example (v1, v2).
  if (at(Tok::LParen)) {
    if (!parse_ident_list_parens(up->value_columns)) return nullptr;
  } else {
    ListBuilder<Ident> v(scratch_.idents);
    Ident id;
    if (!parse_ident(id)) return nullptr;
    v.push(id);
    up->value_columns = v.finish(arena_);
  }
  if (!expect_kw(K::FOR) || !parse_ident(up->name_column)) return nullptr;
  if (!expect_kw(K::IN) || !expect(Tok::LParen, "'('")) return nullptr;
  if (!parse_pivot_values(*this, scratch_, arena_, up->columns)) return nullptr;
  // The two parentheses close the IN list and then the UNPIVOT body.
  if (!expect(Tok::RParen, "')'") || !expect(Tok::RParen, "')'")) return nullptr;
  up->alias = parse_optional_table_alias();
  if (failed()) return nullptr;
  return up;
}

bool Parser::parse_lateral_views(List<LateralView>& out) {
  // When the dialect lacks lateral_view or no LATERAL VIEW is next, this returns true with out
  // unchanged.
  if (!(traits_.lateral_view && at_kw(K::LATERAL) && at_kw(K::VIEW, 1))) return true;
  ListBuilder<LateralView> views(scratch_.laterals);
  while (at_kw(K::LATERAL) && at_kw(K::VIEW, 1)) {
    advance();
    advance();
    LateralView v;
    // Each view reads [OUTER] function [table alias] [AS] columns. Example: LATERAL VIEW
    // explode(arr) t AS x, y sets the table alias t and columns x and y.
    v.outer = eat_kw(K::OUTER);
    v.function = parse_expr();
    if (!v.function) return false;
    // The table alias is taken only when the next name is neither AS nor a word reserved against
    // table aliases.
    if (at_name_token() && !at_kw(K::AS) && !is_reserved_for_table_alias(peek())) {
      if (!parse_object_name(v.table_alias)) return false;
    }
    ListBuilder<Ident> cols(scratch_.idents);
    if (eat_kw(K::AS)) {
      do {
        Ident id;
        if (!parse_ident(id)) return false;
        cols.push(id);
      } while (eat(Tok::Comma));
    } else if (at_name_token() && !is_reserved_for_table_alias(peek())) {
      Ident id;
      if (!parse_ident(id)) return false;
      cols.push(id);
    }
    v.column_aliases = cols.finish(arena_);
    views.push(v);
  }
  out = views.finish(arena_);
  return true;
}

// DuckDB: PIVOT t ON col [IN (...)], ... USING agg [AS a], ... [GROUP BY ...]
//         UNPIVOT t ON col [AS a], ... INTO NAME n VALUE v, ...
Select* Parser::parse_pivot_statement() {
  // The result is a Select shaped like SELECT * FROM <factor>. Its FROM holds one simplified pivot
  // or unpivot factor, and the flags mark the source as the pivot statement form.
  auto* s = arena_.make<Select>();
  s->pos = peek().offset;
  s->from_first = true;
  s->select_omitted = true;
  s->pivot_statement = true;
  // The current token must be PIVOT or UNPIVOT, and that token decides which factor is built.
  bool unpivot = at_kw(K::UNPIVOT);
  advance();
  // The source is a full table factor, so its own alias, sampling and other suffixes are read
  // before ON.
  TableFactor* table = parse_table_factor();
  if (!table) return nullptr;
  TableFactor* result = nullptr;
  if (unpivot) {
    auto* up = arena_.make<UnpivotFactor>();
    up->pos = s->pos;
    up->simplified = true;
    up->table = table;
    // UNPIVOT requires ON and its column list. INTO NAME n VALUE v1, v2 is optional, and VALUES is
    // accepted in place of VALUE.
    if (!expect_kw(K::ON) || !parse_pivot_values(*this, scratch_, arena_, up->columns))
      return nullptr;
    if (eat_kw(K::INTO)) {
      if (!eat_word("NAME")) {
        fail("expected NAME");
        return nullptr;
      }
      if (!parse_ident(up->name_column)) return nullptr;
      if (!eat_kw(K::VALUE) && !eat_kw(K::VALUES)) {
        fail("expected VALUE");
        return nullptr;
      }
      ListBuilder<Ident> values(scratch_.idents);
      do {
        Ident id;
        if (!parse_ident(id)) return nullptr;
        values.push(id);
      } while (eat(Tok::Comma));
      up->value_columns = values.finish(arena_);
    }
    result = up;
  } else {
    auto* pv = arena_.make<PivotFactor>();
    pv->pos = s->pos;
    pv->simplified = true;
    pv->table = table;
    // ON is optional for PIVOT. Each column may carry its own IN list and AS alias.
    if (eat_kw(K::ON)) {
      ListBuilder<PivotValue> on(scratch_.pivots);
      do {
        PivotValue v;
        v.expr = parse_subexpr(kPrecCompare);
        if (!v.expr) return nullptr;
        // starts_query(2) looks past IN and '(' to choose the subquery form, which is delegated to
        // parse_in.
        if (at_kw(K::IN) && at(Tok::LParen, 1) && starts_query(2)) {
          Expr* in = parse_in(v.expr, false);
          if (!in) return nullptr;
          v.expr = in;
        } else if (at_kw(K::IN) && at(Tok::LParen, 1)) {
          uint32_t pos = v.expr->pos;
          advance();
          advance();
          auto* in = arena_.make<InList>();
          in->pos = pos;
          in->expr = v.expr;
          ListBuilder<Expr*> items(scratch_.exprs);
          // The inline list accepts IN () as empty and tolerates a trailing comma, as in IN (a,).
          while (!at(Tok::RParen)) {
            Expr* e = parse_expr();
            if (!e) return nullptr;
            items.push(e);
            if (!eat(Tok::Comma)) break;
          }
          if (!expect(Tok::RParen, "')'")) return nullptr;
          in->list = items.finish(arena_);
          v.expr = in;
        }
        if (eat_kw(K::AS)) {
          if (!parse_ident(v.alias)) return nullptr;
          v.has_alias = true;
        }
        on.push(v);
      } while (eat(Tok::Comma) && !at_kw(K::USING) && !at_kw(K::GROUP));
      pv->on_columns = on.finish(arena_);
    }
    // The aggregates after USING reuse the pivot value rules, so each may take an AS alias.
    if (eat_kw(K::USING)) {
      if (!parse_pivot_values(*this, scratch_, arena_, pv->aggregates)) return nullptr;
    }
    if (at_kw(K::GROUP) && at_kw(K::BY, 1)) {
      advance();
      advance();
      if (!parse_expr_list(pv->group_by)) return nullptr;
    }
    result = pv;
  }
  // The pivot or unpivot factor becomes the only FROM item, with no joins.
  ListBuilder<TableWithJoins> from(scratch_.tables);
  TableWithJoins t;
  t.relation = result;
  from.push(t);
  s->from = from.finish(arena_);
  // The projection is a single wildcard, so the result has the shape of SELECT *.
  auto* w = arena_.make<Wildcard>();
  w->pos = s->pos;
  ListBuilder<SelectItem> items(scratch_.items);
  SelectItem item;
  item.expr = w;
  items.push(item);
  s->projection = items.finish(arena_);
  return s;
}

}  // namespace tovu::sql::detail
