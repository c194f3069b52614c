// Expressions led by a word: names and calls, literals with keywords (DATE '...', INTERVAL,
// ARRAY[...], STRUCT(...), MAP {...}), and the special call forms CASE, CAST, EXTRACT, CEIL,
// FLOOR, POSITION, SUBSTRING, TRIM, OVERLAY and CONVERT.
#include <vector>

#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

namespace {

// Case-insensitive linear scan of a fixed list of type names that may stand before a string
// literal in every dialect; parse_word_literal uses it to turn date '2024-01-01' or uuid '...'
// into a TypedLiteral whose single type word is the name as written.
bool is_typed_literal_type(std::string_view w) {
  static constexpr std::string_view kTypes[] = {
      "DATE",         "TIME",       "TIMESTAMP", "TIMESTAMPTZ", "TIMESTAMP_NTZ", "TIMESTAMP_LTZ",
      "TIMESTAMP_TZ", "DATETIME",   "JSON",      "JSONB",       "NUMERIC",       "DECIMAL",
      "BIGNUMERIC",   "BIGDECIMAL", "UUID",      "INET",        "BYTEA",         "TIMETZ"};
  for (auto t : kTypes) {
    if (iequals(w, t)) return true;
  }
  return false;
}

// Keywords written without parentheses that call a function rather than name a column.
bool is_niladic_function(std::string_view w) {
  // Matched case-insensitively. parse_word_expr consults this list only when neither '(' nor '.'
  // follows, so current_date() stays an ordinary call and current_user.x stays a dotted name.
  static constexpr std::string_view kNames[] = {
      "CURRENT_DATE",    "CURRENT_TIME", "CURRENT_TIMESTAMP", "LOCALTIME",
      "LOCALTIMESTAMP",  "CURRENT_USER", "SESSION_USER",      "CURRENT_ROLE",
      "CURRENT_CATALOG", "SYSDATE",      "SYSTIMESTAMP",      "CURRENT_SCHEMA"};
  for (auto n : kNames) {
    if (iequals(w, n)) return true;
  }
  return false;
}


}  // namespace

// Case-insensitive test for the units that end an INTERVAL value and may follow its TO. The list
// has plurals, compound units such as DAY_SECOND and one- and two-letter forms, so INTERVAL 3 D
// and INTERVAL x MS both find a unit. The test looks at text only, so any word in the list that
// follows an interval value is read as its unit.
bool is_date_part(std::string_view w) {
  static constexpr std::string_view kParts[] = {"YEAR",
                                                "YEARS",
                                                "MONTH",
                                                "MONTHS",
                                                "DAY",
                                                "DAYS",
                                                "HOUR",
                                                "HOURS",
                                                "MINUTE",
                                                "MINUTES",
                                                "SECOND",
                                                "SECONDS",
                                                "WEEK",
                                                "WEEKS",
                                                "QUARTER",
                                                "QUARTERS",
                                                "MILLISECOND",
                                                "MILLISECONDS",
                                                "MICROSECOND",
                                                "MICROSECONDS",
                                                "NANOSECOND",
                                                "NANOSECONDS",
                                                "DECADE",
                                                "CENTURY",
                                                "MILLENNIUM",
                                                "EPOCH",
                                                "DOW",
                                                "DOY",
                                                "YEAR_MONTH",
                                                "DAY_HOUR",
                                                "DAY_MINUTE",
                                                "DAY_SECOND",
                                                "HOUR_MINUTE",
                                                "HOUR_SECOND",
                                                "MINUTE_SECOND",
                                                "DAY_MICROSECOND",
                                                "HOUR_MICROSECOND",
                                                "MINUTE_MICROSECOND",
                                                "SECOND_MICROSECOND",
                                                "ISOWEEK",
                                                "ISOYEAR",
                                                "DAYOFWEEK",
                                                "DAYOFYEAR",
                                                "MILLISECONDS",
                                                "MS",
                                                "US",
                                                "NS",
                                                "Y",
                                                "D",
                                                "H",
                                                "M",
                                                "S"};
  for (auto p : kParts) {
    if (iequals(w, p)) return true;
  }
  return false;
}

// The order of attempts matters: keyword-led forms first, then rejection of reserved words,
// CONNECT_BY_ROOT, word-led literals, niladic functions, and last a name or call. A token that is
// not a Word skips all of these and goes straight to parse_name_or_call. For example, left(x, 2)
// is not claimed by parse_keyword_expr, passes the reserved check because LEFT is followed by '(',
// and becomes a call.
Expr* Parser::parse_word_expr() {
  const Token& t = peek();
  uint32_t pos = t.offset;
  if (t.type == Tok::Word) {
    bool handled = false;
    Expr* e = parse_keyword_expr(handled);
    if (handled) return e;
    Keyword kw = t.keyword;
    bool call = at(Tok::LParen, 1);
    // A reserved word cannot start an expression. The only exceptions are LIKE, ILIKE, LEFT and
    // RIGHT written directly before '(', which are then read as function names.
    if (is_reserved_for_identifier(t) &&
        !(call && (kw == K::LIKE || kw == K::ILIKE || kw == K::LEFT || kw == K::RIGHT))) {
      fail("expected an expression");
      return nullptr;
    }
    // CONNECT_BY_ROOT is an operator only when a name follows it; otherwise it falls through and
    // is read as a plain name. The operand is read at unary precedence, so only operators binding
    // at least that tightly join it. op_text carries its own trailing space.
    if (at_word("CONNECT_BY_ROOT") && at_name_token(1)) {
      advance();
      auto* u = arena_.make<UnaryOp>();
      u->pos = pos;
      u->op = UnaryOperator::Custom;
      u->op_text = "CONNECT_BY_ROOT ";
      u->operand = parse_subexpr(kPrecUnary);
      // If the operand fails, the result is null so the failure propagates; the UnaryOp already
      // made stays unused in the arena.
      return u->operand ? u : nullptr;
    }
    e = parse_word_literal(handled);
    if (handled) return e;
    // Only the bare spelling is taken. CURRENT_DATE becomes a Function with args_kind None and one
    // name part, and only that one token is consumed. CURRENT_DATE() is left to parse_name_or_call
    // as a call.
    if (!call && is_niladic_function(text(t)) && !at(Tok::Dot, 1)) {
      auto* f = arena_.make<Function>();
      f->pos = pos;
      ListBuilder<Ident> parts(scratch_.idents);
      parts.push(make_ident(t));
      f->name.parts = parts.finish(arena_);
      f->args_kind = FunctionArgsKind::None;
      advance();
      return f;
    }
  }
  // Reached for non-word tokens and for any word that no earlier step claimed.
  return parse_name_or_call();
}

// The expressions a keyword leads: CASE, CAST(...), NOT ..., INTERVAL ..., TRUE, ARRAY[...], ...
// `handled` is false when the keyword leads none here (it is then a name, a call or a literal).
Expr* Parser::parse_keyword_expr(bool& handled) {
  // handled is set before the switch. Every case that breaks instead of returning reaches the
  // reset at the end, which tells the caller to try other readings. Most cases require '(' right
  // after the keyword (call), so CAST alone is left to be a column name.
  const Token& t = peek();
  uint32_t pos = t.offset;
  Keyword kw = t.keyword;
  bool call = at(Tok::LParen, 1);
  handled = true;
  switch (kw) {
    case K::CASE: return parse_case();
    case K::CAST:
      if (call) return parse_cast(CastKind::Cast);
      break;
    case K::TRY_CAST:
      if (call) return parse_cast(CastKind::TryCast);
      break;
    case K::SAFE_CAST:
      if (call) return parse_cast(CastKind::SafeCast);
      break;
    case K::EXTRACT:
      if (call) return parse_extract();
      break;
    case K::CEIL:
      if (call) return parse_ceil_floor(true);
      break;
    case K::FLOOR:
      if (call) return parse_ceil_floor(false);
      break;
    case K::POSITION:
      if (call) {
        advance();
        // The position is already one past POSITION, so this scan starts at the '(' and checks for
        // an IN at its top level. Both branches step pos_ back by one so that POSITION is the
        // current token again. position(a IN b) becomes the special form; position(a, b) becomes a
        // plain call.
        if (paren_has_top_level_kw(K::IN)) {
          --pos_;
          return parse_position();
        }
        --pos_;
      }
      break;
    case K::SUBSTRING:
      if (call) return parse_substring(false);
      break;
    case K::SUBSTR:
      if (call) return parse_substring(true);
      break;
    case K::TRIM:
      if (call) return parse_trim();
      break;
    case K::OVERLAY:
      if (call) return parse_overlay();
      break;
    case K::EXISTS:
      if (call) return parse_exists();
      break;
    case K::NOT: return parse_not();
    case K::INTERVAL:
      // INTERVAL followed by a string is always an interval, with or without a unit. Other shapes
      // are only tried, and parse_interval_with_unit rewinds when no unit follows, so INTERVAL can
      // still be a column name.
      if (at(Tok::String, 1)) return parse_interval();
      if (Expr* iv = parse_interval_with_unit()) return iv;
      break;
    case K::TRUE:
    case K::FALSE: advance(); return make_literal(t, LiteralKind::Boolean);
    case K::NULL_: advance(); return make_literal(t, LiteralKind::Null);
    case K::ARRAY:
      // The accepted shapes are ARRAY[...], ARRAY<type>... and ARRAY(query). At index 2
      // starts_query looks at the token after '(', so array(1, 2) breaks out of the switch and is
      // read as a function call.
      if (at(Tok::LBracket, 1) || at(Tok::LParen, 1) || at(Tok::Lt, 1)) {
        if (at(Tok::LParen, 1) && !starts_query(2)) break;  // array(1, 2) is a function
        return parse_array_expr(true);
      }
      break;
    case K::STRUCT:
      // STRUCT is a literal only when the dialect's traits_ enable struct literals and '(' or '<'
      // follows; otherwise it is a name or a call.
      if (traits_.struct_literal && (call || at(Tok::Lt, 1))) return parse_struct_literal();
      break;
    case K::MAP:
      // MAP is consumed here so that parse_dictionary, which expects the '{' itself, starts on it.
      // Passing true makes every key a full expression.
      if (at(Tok::LBrace, 1)) {
        advance();
        return parse_dictionary(true);
      }
      break;
    case K::PRIOR: {
      // PRIOR is an operator only when a name or '(' follows and that next token is not reserved
      // as a column alias. Otherwise the switch breaks and PRIOR is read as a name. Its operand is
      // read at unary precedence, like CONNECT_BY_ROOT.
      if (!(at_name_token(1) || at(Tok::LParen, 1)) || is_reserved_for_column_alias(peek(1))) break;
      advance();
      auto* p = arena_.make<Prior>();
      p->pos = pos;
      p->expr = parse_subexpr(kPrecUnary);
      return p->expr ? p : nullptr;
    }
    case K::CONVERT:
      if (call && traits_.convert_function) {
        // CONVERT(expr, type) / CONVERT(expr USING cs); any other shape (SQL Server's
        // CONVERT(type, expr, style)) is an ordinary function call.
        Mark m = mark();
        Expr* c = remembering_failure(Attempt::Convert, [this] { return parse_convert(); });
        if (c) return c;
        reset(m);
      }
      break;
    case K::MATCH:
      if (call && traits_.match_against) return parse_match_against();
      break;
    case K::GROUPING:
      // GROUPING is a special form only when SETS and '(' follow; GROUPING(x) stays an ordinary
      // call.
      if (at_kw(K::SETS, 1) && at(Tok::LParen, 2)) return parse_grouping_sets();
      break;
    case K::CUBE:
    case K::ROLLUP:
      if (call) return parse_cube_rollup();
      break;
    case K::LAMBDA:
      // LAMBDA is taken only when the dialect's traits_ enable it and it is followed by a name and
      // then ':' or ',', as in LAMBDA x: ... or LAMBDA x, y: ...
      if (traits_.lambda_keyword && at_name_token(1) && (at(Tok::Colon, 2) || at(Tok::Comma, 2))) {
        return parse_lambda_or_expr();
      }
      break;
    default: break;
  }
  // Every break and the default land here.
  handled = false;
  return nullptr;
}

// Whether `t` is a keyword that, followed by '(', leads a form of its own (CAST(...), NOT (...),
// CASE ...; see parse_keyword_expr) rather than a function call.
bool Parser::has_call_form_of_its_own(const Token& t) const {
  // This keeps the same keyword set as the cases in parse_keyword_expr that need '(', and STRUCT,
  // CONVERT and MATCH are gated by the same traits_ flags as there. A keyword added to one switch
  // for a '(' form must be added to the other.
  if (t.type != Tok::Word) return false;
  switch (t.keyword) {
    case K::CASE:
    case K::CAST:
    case K::TRY_CAST:
    case K::SAFE_CAST:
    case K::EXTRACT:
    case K::CEIL:
    case K::FLOOR:
    case K::POSITION:
    case K::SUBSTRING:
    case K::SUBSTR:
    case K::TRIM:
    case K::OVERLAY:
    case K::EXISTS:
    case K::NOT:
    case K::TRUE:
    case K::FALSE:
    case K::NULL_:
    case K::ARRAY:
    case K::PRIOR:
    case K::CUBE:
    case K::ROLLUP: return true;
    case K::STRUCT: return traits_.struct_literal;
    case K::CONVERT: return traits_.convert_function;
    case K::MATCH: return traits_.match_against;
    default: return false;
  }
}

// Whether `t` followed by '(' reads as an ordinary function call.
bool Parser::is_plain_function_name(const Token& t) const {
  // A quoted name before '(' is always a callable name. A word with a call form of its own never
  // is. LIKE, ILIKE, LEFT and RIGHT count as callable despite being reserved, which matches the
  // exemption in parse_word_expr.
  if (t.type == Tok::QuotedName) return true;
  if (t.type != Tok::Word || has_call_form_of_its_own(t)) return false;
  switch (t.keyword) {
    case K::LIKE:
    case K::ILIKE:
    case K::LEFT:
    case K::RIGHT: return true;
    default: return !is_reserved_for_identifier(t);
  }
}

// EXISTS (query)
Expr* Parser::parse_exists() {
  // Callers reach this only with EXISTS followed by '(', so the two advances skip both tokens
  // without checking them. The body must be a query, so EXISTS (1) fails inside parse_query.
  uint32_t pos = peek().offset;
  advance();
  advance();
  auto* e = arena_.make<Exists>();
  e->pos = pos;
  e->subquery = parse_query();
  if (!e->subquery || !expect(Tok::RParen, "')'")) return nullptr;
  return e;
}

// NOT expr; NOT EXISTS (query) is one node.
Expr* Parser::parse_not() {
  uint32_t pos = peek().offset;
  advance();
  // parse_word_expr re-dispatches to the EXISTS case. The resulting Exists is marked negated and
  // its position is moved back to NOT, so NOT EXISTS (q) is one node instead of a Not wrapped
  // around it.
  if (at_kw(K::EXISTS) && at(Tok::LParen, 1)) {
    Expr* e = parse_word_expr();
    if (!e) return nullptr;
    if (auto* ex = e->as<Exists>()) {
      ex->negated = true;
      ex->pos = pos;
      return ex;
    }
    return e;
  }
  auto* u = arena_.make<UnaryOp>();
  u->pos = pos;
  u->op = UnaryOperator::Not;
  // The operand is read at NOT's own precedence, so only operators binding at least that tightly
  // fall under the NOT.
  u->operand = parse_subexpr(kPrecNot);
  return u->operand ? u : nullptr;
}

// INTERVAL expr unit. Without a unit this is a column named interval: null, nothing consumed.
Expr* Parser::parse_interval_with_unit() {
  // The attempt is made only when the next token could start a value. It is kept only if
  // parse_interval found a unit; otherwise the parser rewinds. Example: for interval + 1, the
  // value +1 parses but no unit word follows, has_leading_field is false, and the mark is restored
  // so interval is re-read as a column.
  const Token& n = peek(1);
  if (n.type == Tok::Number || n.type == Tok::LParen || n.type == Tok::Minus ||
      n.type == Tok::Plus || (n.type == Tok::Word && !is_reserved_for_identifier(n)) ||
      n.type == Tok::QuotedName) {
    Mark m = mark();
    Expr* iv = remembering_failure(Attempt::Interval, [this]() -> Expr* {
      Expr* e = parse_interval();
      return e && e->cast<Interval>().has_leading_field ? e : nullptr;
    });
    if (iv) return iv;
    reset(m);
  }
  return nullptr;
}

// MySQL MATCH (columns) AGAINST (expr [modifier])
Expr* Parser::parse_match_against() {
  // For each column, only the last part of a possibly dotted name is kept, so t.body is stored as
  // body.
  auto* m = arena_.make<MatchAgainst>();
  m->pos = peek().offset;
  advance();
  if (!expect(Tok::LParen, "'('")) return nullptr;
  ListBuilder<Ident> cols(scratch_.idents);
  do {
    ObjectName n;
    if (!parse_object_name(n)) return nullptr;
    cols.push(n.parts.back());
  } while (eat(Tok::Comma));
  if (!expect(Tok::RParen, "')'")) return nullptr;
  m->columns = cols.finish(arena_);
  if (!expect_kw(K::AGAINST) || !expect(Tok::LParen, "'('")) return nullptr;
  // The search expression is read at comparison precedence, the same way parse_position stops
  // before its IN. The loop below then collects every word up to ')' as the modifier, e.g. IN
  // BOOLEAN MODE gives three idents.
  m->against = parse_subexpr(kPrecCompare);
  if (!m->against) return nullptr;
  ListBuilder<Ident> mod(scratch_.idents);
  while (at(Tok::Word)) {
    mod.push(make_ident(peek()));
    advance();
  }
  m->modifier = mod.finish(arena_);
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return m;
}

Expr* Parser::parse_grouping_sets() {
  uint32_t pos = peek().offset;
  // parse_keyword_expr has already checked GROUPING SETS '(', so two advances skip the keywords
  // and parse_paren_expr_list consumes the parentheses.
  advance();
  advance();
  auto* g = arena_.make<GroupingSets>();
  g->pos = pos;
  if (!parse_paren_expr_list(g->sets)) return nullptr;
  return g;
}

Expr* Parser::parse_cube_rollup() {
  uint32_t pos = peek().offset;
  // CUBE or ROLLUP is decided before advancing. Both forms read the same parenthesized list and
  // differ only in the node kind built.
  bool cube = at_kw(K::CUBE);
  advance();
  List<Expr*> items;
  if (!parse_paren_expr_list(items)) return nullptr;
  if (cube) {
    auto* c = arena_.make<Cube>();
    c->pos = pos;
    c->items = items;
    return c;
  }
  auto* r = arena_.make<Rollup>();
  r->pos = pos;
  r->items = items;
  return r;
}

// Literals led by a word: \N, MySQL character set introducers (_utf8mb4'text'), typed literals
// (DATE '2024-01-01', TIMESTAMP WITH TIME ZONE '...'). `handled` is false when the word leads none.
Expr* Parser::parse_word_literal(bool& handled) {
  const Token& t = peek();
  uint32_t pos = t.offset;
  handled = true;
  // The length check comes first, so a two-character word spelled \N becomes a NULL literal.
  if (t.length == 2 && text(t) == "\\N") {
    advance();
    return make_literal(t, LiteralKind::Null);
  }
  // MySQL character set introducers: _utf8mb4'text', _binary 'x'
  if (traits_.dialect == Dialect::MySql && text(t)[0] == '_' && at(Tok::String, 1)) {
    auto* tl = arena_.make<TypedLiteral>();
    tl->pos = pos;
    auto* dt = arena_.make<DataType>();
    dt->pos = pos;
    ListBuilder<Ident> words(scratch_.idents);
    Ident w = make_ident(t);
    w.quote = 0;
    words.push(w);
    dt->words = words.finish(arena_);
    tl->type = dt;
    advance();
    tl->literal = make_literal(peek(), LiteralKind::String);
    advance();
    return tl;
  }
  // Typed literals: DATE '2024-01-01', TIMESTAMP '...'
  bool pg_family = traits_.dialect == Dialect::PostgreSql || traits_.dialect == Dialect::Redshift ||
                   traits_.dialect == Dialect::DuckDb;
  // All five tokens are checked before anything is consumed, e.g. TIMESTAMP WITH TIME ZONE '...'.
  // parse_data_type then reads through ZONE, leaving the string as the current token.
  if ((at_kw(K::TIMESTAMP) || at_kw(K::TIME)) && (at_kw(K::WITH, 1) || at_word("WITHOUT", 1)) &&
      at_kw(K::TIME, 2) && at_kw(K::ZONE, 3) && at(Tok::String, 4)) {
    auto* tl = arena_.make<TypedLiteral>();
    tl->pos = pos;
    tl->type = parse_data_type();
    if (!tl->type) return nullptr;
    tl->literal = make_literal(peek(), LiteralKind::String);
    advance();
    return tl;
  }
  // In the PostgreSQL family any type name may prefix a string: int8 '1', bool 't'.
  if (at(Tok::String, 1) &&
      (is_typed_literal_type(text(t)) || (pg_family && peek(1).quote == '\''))) {
    auto* tl = arena_.make<TypedLiteral>();
    tl->pos = pos;
    auto* dt = arena_.make<DataType>();
    dt->pos = pos;
    ListBuilder<Ident> words(scratch_.idents);
    words.push(make_ident(t));
    dt->words = words.finish(arena_);
    tl->type = dt;
    advance();
    tl->literal = make_literal(peek(), LiteralKind::String);
    advance();
    return tl;
  }
  // Nothing was consumed on this path, so the caller falls back to a name or a call.
  handled = false;
  return nullptr;
}

// A name, a dotted name, or a function call.
Expr* Parser::parse_name_or_call() {
  // A part after '.' may be a name token, a number when traits_ allow digit-leading names, or a
  // '$' parameter. A '.' followed by anything else is left for infix parsing. Example: a.b.c(x)
  // becomes a three-part ObjectName call; a.b becomes a CompoundIdentifier; a becomes an
  // Identifier.
  uint32_t pos = peek().offset;
  ListBuilder<Ident> parts(scratch_.idents);
  parts.push(make_ident(peek()));
  advance();
  while (at(Tok::Dot) && (at_name_token(1) || (at(Tok::Number, 1) && traits_.digit_leading_names) ||
                          (at(Tok::Param, 1) && text(peek(1))[0] == '$'))) {
    advance();
    parts.push(make_ident(peek()));
    advance();
  }
  if (at(Tok::LParen)) {
    ObjectName name;
    name.parts = parts.finish(arena_);
    return parse_function_call(name, pos);
  }
  // With one part the list is not finished; its only Ident is copied into the node instead.
  if (parts.size() == 1) {
    auto* id = arena_.make<Identifier>();
    id->pos = pos;
    id->ident = parts.back();
    return id;
  }
  auto* c = arena_.make<CompoundIdentifier>();
  c->pos = pos;
  c->parts = parts.finish(arena_);
  return c;
}

Expr* Parser::parse_case() {
  auto* c = arena_.make<Case>();
  c->pos = peek().offset;
  advance();
  // Anything other than WHEN after CASE is the operand of a simple CASE, as in CASE x WHEN 1 THEN
  // .... At least one WHEN is required, ELSE is optional and END must close the expression.
  if (!at_kw(K::WHEN)) {
    c->operand = parse_expr();
    if (!c->operand) return nullptr;
  }
  ListBuilder<WhenClause> whens(scratch_.whens);
  while (eat_kw(K::WHEN)) {
    WhenClause w;
    w.condition = parse_expr();
    if (!w.condition || !expect_kw(K::THEN)) return nullptr;
    w.result = parse_expr();
    if (!w.result) return nullptr;
    whens.push(w);
  }
  if (whens.size() == 0) {
    fail("expected WHEN");
    return nullptr;
  }
  c->whens = whens.finish(arena_);
  if (eat_kw(K::ELSE)) {
    c->else_result = parse_expr();
    if (!c->else_result) return nullptr;
  }
  if (!expect_kw(K::END)) return nullptr;
  return c;
}

Expr* Parser::parse_cast(CastKind kind) {
  auto* c = arena_.make<Cast>();
  c->pos = peek().offset;
  c->cast_kind = kind;
  // The caller has already confirmed '(', so the keyword and the parenthesis are skipped
  // unchecked.
  advance();
  advance();
  c->expr = parse_expr();
  if (!c->expr) return nullptr;
  if (!expect_kw(K::AS)) return nullptr;
  c->type = parse_data_type();
  if (!c->type) return nullptr;
  // FORMAT is matched as a plain word after the target type, and its expression is read with
  // parse_expr.
  if (at_word("FORMAT")) {
    advance();
    c->format = parse_expr();
    if (!c->format) return nullptr;
    if (at_kw(K::AT) && at_kw(K::TIME, 1)) {
      // FORMAT '...' AT TIME ZONE 'x' is folded into the format expression.
    }
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return c;
}

Expr* Parser::parse_extract() {
  auto* e = arena_.make<Extract>();
  e->pos = peek().offset;
  advance();
  advance();
  // The field may be a name or a string such as 'year'. A field that is neither fails before FROM
  // is looked for.
  if (at_name_token() || at(Tok::String)) {
    e->field = make_ident(peek());
    advance();
    if (e->field.quote == 0 && at(Tok::LParen) && at(Tok::Word, 1) && at(Tok::RParen, 2)) {
      // BigQuery WEEK(SUNDAY): kept as one date-part word.
      e->field.value = sql_.substr(e->field.pos, peek(2).offset + 1 - e->field.pos);
      advance();
      advance();
      advance();
    }
  } else {
    fail("expected a date part");
    return nullptr;
  }
  // Both the comma form, EXTRACT(part, x), and the FROM form are accepted; the flag records which
  // one was used.
  if (eat(Tok::Comma)) {
    e->comma_syntax = true;
  } else if (!expect_kw(K::FROM)) {
    return nullptr;
  }
  e->expr = parse_expr();
  if (!e->expr || !expect(Tok::RParen, "')'")) return nullptr;
  return e;
}

Expr* Parser::parse_ceil_floor(bool ceil) {
  uint32_t pos = peek().offset;
  advance();
  advance();
  Expr* value = parse_expr();
  if (!value) return nullptr;
  Ident field;
  bool has_field = false;
  Expr* scale = nullptr;
  // TO and a comma are mutually exclusive: the accepted shapes are CEIL(x), CEIL(x TO unit) and
  // CEIL(x, scale). When no field is given, has_field stays false and field stays default, so the
  // flag alone tells the two apart.
  if (eat_kw(K::TO)) {
    if (!parse_ident(field)) return nullptr;
    has_field = true;
  } else if (eat(Tok::Comma)) {
    scale = parse_expr();
    if (!scale) return nullptr;
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  if (ceil) {
    auto* c = arena_.make<Ceil>();
    c->pos = pos;
    c->expr = value;
    c->to_field = field;
    c->has_to_field = has_field;
    c->scale = scale;
    return c;
  }
  auto* f = arena_.make<Floor>();
  f->pos = pos;
  f->expr = value;
  f->to_field = field;
  f->has_to_field = has_field;
  f->scale = scale;
  return f;
}

Expr* Parser::parse_position() {
  auto* p = arena_.make<Position>();
  p->pos = peek().offset;
  advance();
  advance();
  // The needle is read at comparison precedence, so the IN that follows is not consumed as an IN
  // predicate. The haystack is a full expression.
  p->needle = parse_subexpr(kPrecCompare);
  if (!p->needle || !expect_kw(K::IN)) return nullptr;
  p->haystack = parse_expr();
  if (!p->haystack || !expect(Tok::RParen, "')'")) return nullptr;
  return p;
}

Expr* Parser::parse_substring(bool substr) {
  auto* s = arena_.make<Substring>();
  s->pos = peek().offset;
  s->substr = substr;
  advance();
  advance();
  s->expr = parse_expr();
  if (!s->expr) return nullptr;
  // The keywords must come in the order FROM then FOR, and either may appear alone. SUBSTRING(x
  // FOR 2 FROM 1) reads the length and then fails at FROM, where ')' is expected. The comma form
  // takes up to three arguments. SUBSTRING(x) alone is also accepted.
  if (at_kw(K::FROM) || at_kw(K::FOR)) {
    s->keyword_syntax = true;
    if (eat_kw(K::FROM)) {
      s->from = parse_expr();
      if (!s->from) return nullptr;
    }
    if (eat_kw(K::FOR)) {
      s->length = parse_expr();
      if (!s->length) return nullptr;
    }
  } else if (eat(Tok::Comma)) {
    s->from = parse_expr();
    if (!s->from) return nullptr;
    if (eat(Tok::Comma)) {
      s->length = parse_expr();
      if (!s->length) return nullptr;
    }
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return s;
}

Expr* Parser::parse_trim() {
  auto* t = arena_.make<Trim>();
  t->pos = peek().offset;
  advance();
  advance();
  if (at_kw(K::BOTH)) {
    t->where = TrimWhere::Both;
  } else if (at_kw(K::LEADING)) {
    t->where = TrimWhere::Leading;
  } else if (at_kw(K::TRAILING)) {
    t->where = TrimWhere::Trailing;
  }
  // The expression starts with BOTH, LEADING or TRAILING. If FROM comes right after it, as in
  // TRIM(BOTH FROM s), only the source is read. Otherwise the parse falls through. Example:
  // TRIM(LEADING 'x' FROM s) sets where, then reads 'x' as what and s as expr.
  if (t->where != TrimWhere::None) {
    advance();
    if (eat_kw(K::FROM)) {
      t->expr = parse_expr();
      if (!t->expr || !expect(Tok::RParen, "')'")) return nullptr;
      return t;
    }
  }
  Expr* first = parse_expr();
  if (!first) return nullptr;
  if (eat_kw(K::FROM)) {
    t->what = first;
    t->expr = parse_expr();
    if (!t->expr) return nullptr;
  } else {
    t->expr = first;
    // The comma form TRIM(s, 'a', 'b') keeps s as the source and collects every following
    // expression as characters.
    if (eat(Tok::Comma)) {
      ListBuilder<Expr*> chars(scratch_.exprs);
      do {
        Expr* c = parse_expr();
        if (!c) return nullptr;
        chars.push(c);
      } while (eat(Tok::Comma));
      t->characters = chars.finish(arena_);
    }
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return t;
}

Expr* Parser::parse_overlay() {
  auto* o = arena_.make<Overlay>();
  o->pos = peek().offset;
  advance();
  advance();
  o->expr = parse_expr();
  // PLACING and FROM are required in that fixed order; FOR with a length is optional.
  if (!o->expr || !expect_kw(K::PLACING)) return nullptr;
  o->what = parse_expr();
  if (!o->what || !expect_kw(K::FROM)) return nullptr;
  o->from = parse_expr();
  if (!o->from) return nullptr;
  if (eat_kw(K::FOR)) {
    o->length = parse_expr();
    if (!o->length) return nullptr;
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return o;
}

Expr* Parser::parse_interval() {
  auto* iv = arena_.make<Interval>();
  iv->pos = peek().offset;
  advance();
  // A string value is taken as it stands. Anything else is read by parse_interval_value, which may
  // span several operators, e.g. INTERVAL (n - 1) * 7 DAY.
  if (at(Tok::String)) {
    iv->value = make_literal(peek(), LiteralKind::String);
    advance();
  } else {
    // BigQuery and MySQL take any expression before the unit: INTERVAL (n - 1) * 7 DAY
    iv->value = parse_interval_value();
    if (!iv->value) return nullptr;
  }
  // The unit is optional here; the caller decides whether it is required. An optional (n) after
  // the unit is kept as the number's text, e.g. SECOND(3) stores "3". A TO is consumed only if a
  // date-part word follows it, as in INTERVAL '1-2' YEAR TO MONTH.
  if (at(Tok::Word) && is_date_part(text_at())) {
    iv->leading_field = make_ident(peek());
    iv->has_leading_field = true;
    advance();
    if (at(Tok::LParen) && at(Tok::Number, 1) && at(Tok::RParen, 2)) {
      iv->leading_precision = text(peek(1));
      advance();
      advance();
      advance();
    }
    if (at_kw(K::TO) && at(Tok::Word, 1) && is_date_part(text(peek(1)))) {
      advance();
      iv->last_field = make_ident(peek());
      iv->has_last_field = true;
      advance();
    }
  }
  return iv;
}

namespace {

// Whether the operator at `t` is read the same whatever stands on its left. Only an access
// (.name, [i]) looks at it: a name extends a dotted name, a chain grows.
bool reads_any_left(Tok t) { return t != Tok::Dot && t != Tok::LBracket; }

}  // namespace

// parse_expr() for INTERVAL's value, remembering where it ended when no unit follows (ValueEnd).
Expr* Parser::parse_interval_value() {
  // Past the limit nothing is remembered or reused (see known_value_end).
  if (too_deep_) return parse_expr();
  // This guard counts the level toward the nesting limit; if the limit is exceeded, nothing is
  // read and null is returned.
  Depth depth(*this);
  if (!depth.ok) return nullptr;
  Expr* left = parse_prefix();
  if (!left) return nullptr;
  ListBuilder<ValueStep> steps(scratch_.value_steps);
  int rest_depth_used = 0, rest_recursion_used = 0;  // what a known end's operators took
  while (true) {
    // A precedence of zero or less means no infix operator follows, which ends the value.
    int prec = next_precedence();
    if (prec <= 0) break;
    const bool keyed = reads_any_left(type());
    if (keyed) {
      // A remembered end is looked up only before operators whose reading does not depend on the
      // left side, so the end found from here is the same as when it was first recorded. Jumping
      // there leaves left as only the part read so far. That is enough because ends are recorded
      // only where no unit followed, so the enclosing attempt discards this value.
      if (const ValueEnd* known = known_value_end()) {
        // As if read again: its levels count toward the attempts around it.
        depth_reached_ = std::max(depth_reached_, depth_ + known->depth_used);
        recursion_reached_ = std::max(recursion_reached_, recursion_ + known->recursion_used);
        rest_depth_used = known->depth_used;
        rest_recursion_used = known->recursion_used;
        pos_ = known->end;
        break;
      }
    }
    ValueStep step{pos_, 0, 0, token_edits_, keyed};
    const int outer_depth_reached = depth_reached_, outer_recursion_reached = recursion_reached_;
    // The reached counters are lowered to the current level so that each step measures only its
    // own usage. Afterwards they are raised back to at least the outer values.
    depth_reached_ = depth_;
    recursion_reached_ = recursion_;
    left = parse_infix(left, prec);
    step.depth_used = depth_reached_ - depth_;
    step.recursion_used = recursion_reached_ - recursion_;
    depth_reached_ = std::max(depth_reached_, outer_depth_reached);
    recursion_reached_ = std::max(recursion_reached_, outer_recursion_reached);
    if (!left) return nullptr;
    if (too_deep_) {
      // The limit was met on the way: read on as parse_expr does.
      while ((prec = next_precedence()) > 0) {
        left = parse_infix(left, prec);
        if (!left) return nullptr;
      }
      return left;
    }
    steps.push(step);
  }
  // When a unit follows, the value is accepted and nothing is recorded. Recording happens only for
  // values that will be rewound and read again.
  if (at(Tok::Word) && is_date_part(text_at())) return left;
  int depth_used = rest_depth_used, recursion_used = rest_recursion_used;
  // The steps are walked from last to first, and each one takes the maximum usage of itself and of
  // everything after it, because jumping from it skips all of them. Example: step usages 2, 5, 1
  // are recorded as 5, 5, 1.
  for (std::size_t i = steps.size(); i-- > 0;) {
    const ValueStep& step = steps[i];
    depth_used = std::max(depth_used, step.depth_used);
    recursion_used = std::max(recursion_used, step.recursion_used);
    // Not where the tokens changed on the way.
    if (step.keyed && step.token_edits == token_edits_)
      remember_value_end(step, depth_used, recursion_used);
  }
  return left;
}

Expr* Parser::parse_array_expr(bool keyword) {
  auto* a = arena_.make<Array>();
  a->pos = peek().offset;
  a->keyword = keyword;
  // With the keyword, ARRAY is consumed, an optional <type> is read, and ARRAY(query) returns at
  // once; otherwise a bracketed list follows. The list may be empty and may end with a comma, e.g.
  // [1, 2,].
  if (keyword) {
    advance();
    if (at(Tok::Lt)) {
      advance();
      a->element_type = parse_data_type();
      if (!a->element_type || !expect_gt()) return nullptr;
    }
    if (at(Tok::LParen)) {
      advance();
      a->subquery = parse_query();
      if (!a->subquery || !expect(Tok::RParen, "')'")) return nullptr;
      return a;
    }
  }
  if (!expect(Tok::LBracket, "'['")) return nullptr;
  ListBuilder<Expr*> items(scratch_.exprs);
  if (!at(Tok::RBracket)) {
    while (true) {
      Expr* e = parse_expr();
      if (!e) return nullptr;
      items.push(e);
      if (!eat(Tok::Comma)) break;
      if (at(Tok::RBracket)) break;
    }
  }
  if (!expect(Tok::RBracket, "']'")) return nullptr;
  a->items = items.finish(arena_);
  return a;
}

Expr* Parser::parse_struct_literal() {
  auto* s = arena_.make<StructLiteral>();
  s->pos = peek().offset;
  advance();
  // With <...>, the field types are read up to '>' and has_types is set. The value list may be
  // empty, but a trailing comma fails. A value followed by AS name is wrapped in a Named node that
  // keeps the value's position.
  if (at(Tok::Lt)) {
    advance();
    s->has_types = true;
    if (!parse_struct_type_fields(s->fields, Tok::Gt)) return nullptr;
  }
  if (!expect(Tok::LParen, "'('")) return nullptr;
  ListBuilder<Expr*> values(scratch_.exprs);
  if (!at(Tok::RParen)) {
    do {
      Expr* e = parse_expr();
      if (!e) return nullptr;
      if (at_kw(K::AS)) {
        advance();
        auto* n = arena_.make<Named>();
        n->pos = e->pos;
        n->expr = e;
        if (!parse_ident(n->name)) return nullptr;
        e = n;
      }
      values.push(e);
    } while (eat(Tok::Comma));
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  s->values = values.finish(arena_);
  return s;
}

Expr* Parser::parse_dictionary(bool map) {
  uint32_t pos = peek().offset;
  if (!expect(Tok::LBrace, "'{'")) return nullptr;
  ListBuilder<DictionaryEntry> entries(scratch_.entries);
  if (!at(Tok::RBrace)) {
    while (true) {
      DictionaryEntry e;
      // MAP keys are full expressions. For other dictionaries, a string or a bare name is taken as
      // a single token. Any other key is read with parse_prefix, which reads no infix operator, so
      // the key stops before ':'. A trailing comma before '}' is allowed.
      if (map) {
        e.key = parse_expr();
      } else if (at(Tok::String)) {
        e.key = make_literal(peek(), LiteralKind::String);
        advance();
      } else if (at_name_token()) {
        auto* id = arena_.make<Identifier>();
        id->pos = peek().offset;
        id->ident = make_ident(peek());
        advance();
        e.key = id;
      } else {
        e.key = parse_prefix();
      }
      if (!e.key || !expect(Tok::Colon, "':'")) return nullptr;
      e.value = parse_expr();
      if (!e.value) return nullptr;
      entries.push(e);
      if (!eat(Tok::Comma)) break;
      if (at(Tok::RBrace)) break;
    }
  }
  if (!expect(Tok::RBrace, "'}'")) return nullptr;
  if (map) {
    auto* m = arena_.make<Map>();
    m->pos = pos;
    m->entries = entries.finish(arena_);
    return m;
  }
  auto* d = arena_.make<Dictionary>();
  d->pos = pos;
  d->entries = entries.finish(arena_);
  return d;
}

Expr* Parser::parse_convert() {
  auto* c = arena_.make<Convert>();
  c->pos = peek().offset;
  advance();
  advance();
  c->expr = parse_expr();
  if (!c->expr) return nullptr;
  // The accepted shapes are CONVERT(x USING charset), with the charset read as an object name, and
  // CONVERT(x, type). Any other shape fails here, and the caller in parse_keyword_expr rewinds.
  if (eat_kw(K::USING)) {
    c->using_charset = true;
    if (!parse_object_name(c->charset)) return nullptr;
  } else {
    if (!expect(Tok::Comma, "','")) return nullptr;
    c->type = parse_data_type();
    if (!c->type) return nullptr;
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return c;
}

}  // namespace tovu::sql::detail
