// Expressions: a Pratt parser over the operators, with the special call forms
// (CAST, EXTRACT, SUBSTRING, TRIM, ...) and the dialect literals.
#include <cstring>
#include <vector>

#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

namespace {

bool iequals(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

bool is_typed_literal_type(std::string_view w) {
  static constexpr std::string_view kTypes[] = {
      "DATE",        "TIME",          "TIMESTAMP",  "TIMESTAMPTZ", "TIMESTAMP_NTZ", "TIMESTAMP_LTZ",
      "TIMESTAMP_TZ", "DATETIME",     "JSON",       "JSONB",       "NUMERIC",       "DECIMAL",
      "BIGNUMERIC",  "BIGDECIMAL",    "UUID",       "INET",        "BYTEA",         "TIMETZ"};
  for (auto t : kTypes) {
    if (iequals(w, t)) return true;
  }
  return false;
}

// Keywords written without parentheses that call a function rather than name a column.
bool is_niladic_function(std::string_view w) {
  static constexpr std::string_view kNames[] = {
      "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "LOCALTIME",   "LOCALTIMESTAMP",
      "CURRENT_USER", "SESSION_USER", "CURRENT_ROLE",      "CURRENT_CATALOG", "SYSDATE",
      "SYSTIMESTAMP", "CURRENT_SCHEMA"};
  for (auto n : kNames) {
    if (iequals(w, n)) return true;
  }
  return false;
}

bool is_date_part(std::string_view w) {
  static constexpr std::string_view kParts[] = {
      "YEAR",   "YEARS",   "MONTH",  "MONTHS",  "DAY",         "DAYS",         "HOUR",
      "HOURS",  "MINUTE",  "MINUTES", "SECOND", "SECONDS",     "WEEK",         "WEEKS",
      "QUARTER", "QUARTERS", "MILLISECOND", "MILLISECONDS", "MICROSECOND", "MICROSECONDS",
      "NANOSECOND", "NANOSECONDS", "DECADE", "CENTURY", "MILLENNIUM", "EPOCH", "DOW", "DOY",
      "YEAR_MONTH", "DAY_HOUR", "DAY_MINUTE", "DAY_SECOND", "HOUR_MINUTE", "HOUR_SECOND",
      "MINUTE_SECOND", "DAY_MICROSECOND", "HOUR_MICROSECOND", "MINUTE_MICROSECOND",
      "SECOND_MICROSECOND", "ISOWEEK", "ISOYEAR", "DAYOFWEEK", "DAYOFYEAR", "MILLISECONDS",
      "MS", "US", "NS", "Y", "D", "H", "M", "S"};
  for (auto p : kParts) {
    if (iequals(w, p)) return true;
  }
  return false;
}

}  // namespace

Literal* Parser::make_literal(const Token& t, LiteralKind kind) {
  auto* lit = arena_.make<Literal>();
  lit->pos = t.offset;
  lit->literal_kind = kind;
  lit->raw = text(t);
  if (kind == LiteralKind::String) lit->value = unquote_string(t);
  return lit;
}

bool Parser::starts_query(std::size_t k) const {
  const Token& t = peek(k);
  if (t.type != Tok::Word) return false;
  if (t.keyword == K::SELECT || t.keyword == K::WITH || t.keyword == K::VALUES) return true;
  if (t.keyword == K::FROM && traits_.from_first) return true;
  if ((t.keyword == K::PIVOT || t.keyword == K::UNPIVOT) && traits_.dialect == Dialect::DuckDb) return true;
  if (t.keyword == K::TABLE && at_name_token(k + 1) && !at(Tok::LParen, k + 2)) return true;
  return false;
}

bool Parser::paren_has_top_level_kw(Keyword kw) const {
  // Called with the current token on '('.
  int nest = 0;
  for (std::size_t i = pos_; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (t.type == Tok::LParen || t.type == Tok::LBracket) {
      ++nest;
    } else if (t.type == Tok::RParen || t.type == Tok::RBracket) {
      if (--nest == 0) return false;
    } else if (t.type == Tok::End || t.type == Tok::Semicolon) {
      return false;
    } else if (nest == 1 && t.type == Tok::Word && t.keyword == kw) {
      return true;
    }
  }
  return false;
}

Expr* Parser::parse_expr() { return parse_subexpr(0); }

bool Parser::at_json_clause() const {
  return at_word("RETURNING") || ((at_kw(K::NULL_) || at_word("ABSENT")) && at_kw(K::ON, 1) && at_kw(K::NULL_, 2)) ||
         ((at_kw(K::WITH) || at_word("WITHOUT")) && at_word("UNIQUE", 1));
}

Expr* Parser::parse_subexpr(int min_prec) {
  Depth depth(*this);
  if (!depth.ok) return nullptr;
  Expr* left = parse_prefix();
  if (!left) return nullptr;
  while (true) {
    int prec = next_precedence();
    if (prec <= min_prec) break;
    left = parse_infix(left, prec);
    if (!left) return nullptr;
  }
  return left;
}

bool Parser::parse_expr_list(List<Expr*>& out) {
  ListBuilder<Expr*> items(scratch_.exprs);
  do {
    if (items.size() > 0 && trailing_comma_end()) break;
    Expr* e = parse_expr();
    if (!e) return false;
    items.push(e);
  } while (eat(Tok::Comma));
  out = items.finish(arena_);
  return true;
}

// After a comma: the list ends here anyway (a trailing comma before ')' or a clause keyword).
bool Parser::trailing_comma_end() const {
  if (at(Tok::RParen) || at(Tok::RBracket) || at(Tok::End) || at(Tok::Semicolon) || at_pipe()) return true;
  const Token& t = peek();
  if (t.type != Tok::Word || at(Tok::LParen, 1) || at(Tok::Comma, 1) || at(Tok::Dot, 1)) return false;
  return (t.keyword == K::ORDER && at_kw(K::BY, 1)) || t.keyword == K::HAVING || t.keyword == K::QUALIFY ||
         (t.keyword == K::WINDOW && at_name_token(1) && at_kw(K::AS, 2)) || t.keyword == K::LIMIT ||
         t.keyword == K::UNION || t.keyword == K::EXCEPT || t.keyword == K::INTERSECT || t.keyword == K::FROM;
}

bool Parser::parse_paren_expr_list(List<Expr*>& out) {
  if (!expect(Tok::LParen, "'('")) return false;
  if (eat(Tok::RParen)) {
    out = {};
    return true;
  }
  if (!parse_expr_list(out)) return false;
  return expect(Tok::RParen, "')'");
}

int Parser::next_precedence() {
  const Token& t = peek();
  switch (t.type) {
    case Tok::Word:
      switch (t.keyword) {
        case K::OR: return kPrecOr;
        case K::XOR: return kPrecXor;
        case K::AND: return kPrecAnd;
        case K::NOT: {
          const Token& n = peek(1);
          if (n.type != Tok::Word) return 0;
          switch (n.keyword) {
            case K::IN: case K::LIKE: case K::ILIKE: case K::BETWEEN: case K::SIMILAR:
            case K::RLIKE: case K::REGEXP: case K::GLOB:
              return kPrecCompare;
            default: return 0;
          }
        }
        case K::IS: case K::ISNULL: case K::NOTNULL: return kPrecIs;
        case K::IN: case K::LIKE: case K::ILIKE: case K::BETWEEN: case K::SIMILAR: case K::RLIKE:
        case K::REGEXP: case K::GLOB:
          return kPrecCompare;
        case K::COLLATE: return kPrecCollate;
        case K::AT:
          return (at_kw(K::TIME, 1) && at_kw(K::ZONE, 2)) ? kPrecAtTimeZone : 0;
        case K::DIV: return traits_.integer_divide_keyword ? kPrecMul : 0;
        default:
          if (traits_.dialect == Dialect::MySql && at_word("MOD")) return kPrecMul;
          if (at_word("OPERATOR") && at(Tok::LParen, 1)) return kPrecOther;
          if (at_word("OVERLAPS")) return kPrecCompare;
          return 0;
      }
    case Tok::Eq: case Tok::DoubleEq: case Tok::NotEq: case Tok::BangNotEq: case Tok::Lt:
    case Tok::LtEq: case Tok::Gt: case Tok::GtEq: case Tok::Spaceship:
      return kPrecCompare;
    case Tok::Assign: return traits_.at_names ? 1 : 0;  // MySQL @x := expr
    case Tok::Pipe:
      if (at(Tok::Gt, 1) && !peek(1).space_before) return 0;  // |> (BigQuery pipe syntax)
      return kPrecBitOr;
    case Tok::Caret: return traits_.caret_is_exponent ? kPrecExponent : kPrecBitXor;
    case Tok::Amp: return kPrecBitAnd;
    case Tok::ShiftLeft: case Tok::ShiftRight: return kPrecShift;
    case Tok::Concat: case Tok::Arrow: case Tok::LongArrow: case Tok::HashArrow:
    case Tok::HashLongArrow: case Tok::AtArrow: case Tok::ArrowAt: case Tok::Tilde:
      return kPrecOther;
    case Tok::Operator:
      return text(t) == "**" ? kPrecExponent : kPrecOther;
    case Tok::Question:
      if (at(Tok::DoubleColon, 1) && !peek(1).space_before) return kPrecPostfix;  // a?::T
      return kPrecOther;
    case Tok::Plus: case Tok::Minus: return kPrecAdd;
    case Tok::Percent:
      // LIMIT 10%: a percent sign that ends the expression is no operator.
      if (at(Tok::End, 1) || at(Tok::Semicolon, 1) || at(Tok::RParen, 1) || at_kw(K::OFFSET, 1)) return 0;
      return kPrecMul;
    case Tok::Star: case Tok::Slash: case Tok::DoubleSlash: return kPrecMul;
    case Tok::DoubleColon: case Tok::LBracket: return kPrecPostfix;
    case Tok::Dot:
      return kPrecPostfix;
    case Tok::Colon:
      if (traits_.semi_structured_colon && (at_name_token(1) || at(Tok::String, 1)) && !peek().space_before) {
        return kPrecPostfix;
      }
      if (traits_.semi_structured_colon && (at_name_token(1)) ) return kPrecPostfix;
      return 0;
    case Tok::LParen:
      // a (+): the outer-join marker
      if (at(Tok::Plus, 1) && at(Tok::RParen, 2)) return kPrecPostfix;
      return 0;
    default:
      return 0;
  }
}

static bool binary_op_for(Tok t, bool caret_exponent, BinaryOperator& op) {
  switch (t) {
    case Tok::Plus: op = BinaryOperator::Plus; return true;
    case Tok::Minus: op = BinaryOperator::Minus; return true;
    case Tok::Star: op = BinaryOperator::Multiply; return true;
    case Tok::Slash: op = BinaryOperator::Divide; return true;
    case Tok::Percent: op = BinaryOperator::Modulo; return true;
    case Tok::DoubleSlash: op = BinaryOperator::DuckIntegerDivide; return true;
    case Tok::Concat: op = BinaryOperator::StringConcat; return true;
    case Tok::Eq: op = BinaryOperator::Eq; return true;
    case Tok::DoubleEq: op = BinaryOperator::DoubleEq; return true;
    case Tok::NotEq: op = BinaryOperator::NotEq; return true;
    case Tok::BangNotEq: op = BinaryOperator::BangNotEq; return true;
    case Tok::Lt: op = BinaryOperator::Lt; return true;
    case Tok::LtEq: op = BinaryOperator::LtEq; return true;
    case Tok::Gt: op = BinaryOperator::Gt; return true;
    case Tok::GtEq: op = BinaryOperator::GtEq; return true;
    case Tok::Spaceship: op = BinaryOperator::Spaceship; return true;
    case Tok::Pipe: op = BinaryOperator::BitwiseOr; return true;
    case Tok::Amp: op = BinaryOperator::BitwiseAnd; return true;
    case Tok::Caret: op = caret_exponent ? BinaryOperator::Exponent : BinaryOperator::BitwiseXor; return true;
    case Tok::ShiftLeft: op = BinaryOperator::ShiftLeft; return true;
    case Tok::ShiftRight: op = BinaryOperator::ShiftRight; return true;
    case Tok::Arrow: op = BinaryOperator::Arrow; return true;
    case Tok::LongArrow: op = BinaryOperator::LongArrow; return true;
    case Tok::HashArrow: op = BinaryOperator::HashArrow; return true;
    case Tok::HashLongArrow: op = BinaryOperator::HashLongArrow; return true;
    case Tok::AtArrow: op = BinaryOperator::AtArrow; return true;
    case Tok::ArrowAt: op = BinaryOperator::ArrowAt; return true;
    case Tok::Question: op = BinaryOperator::Question; return true;
    case Tok::Tilde: op = BinaryOperator::RegexMatch; return true;
    default: return false;
  }
}

static BinaryOperator custom_operator(std::string_view text) {
  if (text == "~*") return BinaryOperator::RegexIMatch;
  if (text == "!~") return BinaryOperator::RegexNotMatch;
  if (text == "!~*") return BinaryOperator::RegexNotIMatch;
  if (text == "~~") return BinaryOperator::LikeOp;
  if (text == "~~*") return BinaryOperator::ILikeOp;
  if (text == "!~~") return BinaryOperator::NotLikeOp;
  if (text == "!~~*") return BinaryOperator::NotILikeOp;
  if (text == "?|") return BinaryOperator::QuestionPipe;
  if (text == "?&") return BinaryOperator::QuestionAnd;
  if (text == "@?") return BinaryOperator::AtQuestion;
  if (text == "@@") return BinaryOperator::AtAt;
  if (text == "&&") return BinaryOperator::Overlaps;
  if (text == "#") return BinaryOperator::BitwiseXor;
  return BinaryOperator::Custom;
}

Expr* Parser::parse_infix(Expr* left, int prec) {
  const Token& t = peek();
  uint32_t pos = left->pos;
  if (t.type == Tok::Word) {
    Keyword kw = t.keyword;
    if (kw == K::None && (at_word("OPERATOR") || at_word("OVERLAPS"))) {
      auto* b = arena_.make<BinaryOp>();
      b->pos = pos;
      b->op = BinaryOperator::Custom;
      if (at_word("OVERLAPS")) {
        b->op_text = "OVERLAPS";
        advance();
      } else {
        // PostgreSQL OPERATOR(schema.op)
        std::size_t first = pos_;
        advance();
        advance();
        while (!at(Tok::RParen) && !at(Tok::End)) advance();
        if (!expect(Tok::RParen, "')'")) return nullptr;
        b->op_text = joined_tokens(first, pos_);
      }
      b->left = left;
      b->right = parse_subexpr(prec);
      return b->right ? b : nullptr;
    }
    if (kw == K::AND || kw == K::OR || kw == K::XOR || kw == K::DIV ||
        (kw == K::None && at_word("MOD"))) {
      advance();
      auto* b = arena_.make<BinaryOp>();
      b->pos = pos;
      b->op = kw == K::AND ? BinaryOperator::And
              : kw == K::OR ? BinaryOperator::Or
              : kw == K::XOR ? BinaryOperator::Xor
              : kw == K::DIV ? BinaryOperator::IntegerDivide
                             : BinaryOperator::Modulo;
      if (kw == K::None) {
        b->op = BinaryOperator::Custom;
        b->op_text = "MOD";
      }
      b->left = left;
      b->right = parse_subexpr(prec);
      return b->right ? b : nullptr;
    }
    if (kw == K::ISNULL || kw == K::NOTNULL) {
      advance();
      auto* is = arena_.make<Is>();
      is->pos = pos;
      is->expr = left;
      is->negated = kw == K::NOTNULL;
      is->postfix_keyword = true;
      return is;
    }
    if (kw == K::IS) {
      advance();
      bool negated = eat_kw(K::NOT);
      if (eat_kw(K::DISTINCT)) {
        if (!expect_kw(K::FROM)) return nullptr;
        auto* d = arena_.make<IsDistinctFrom>();
        d->pos = pos;
        d->negated = negated;
        d->left = left;
        d->right = parse_subexpr(kPrecIs);
        return d->right ? d : nullptr;
      }
      auto* is = arena_.make<Is>();
      is->pos = pos;
      is->negated = negated;
      is->expr = left;
      if (eat_kw(K::NULL_)) {
        is->is_kind = IsKind::Null;
      } else if (eat_kw(K::TRUE)) {
        is->is_kind = IsKind::True;
      } else if (eat_kw(K::FALSE)) {
        is->is_kind = IsKind::False;
      } else if (eat_kw(K::UNKNOWN)) {
        is->is_kind = IsKind::Unknown;
      } else if (eat_kw(K::NORMALIZED)) {
        is->is_kind = IsKind::Normalized;
      } else if ((at_word("NFC") || at_word("NFD") || at_word("NFKC") || at_word("NFKD")) &&
                 at_kw(K::NORMALIZED, 1)) {
        is->normal_form = make_ident(peek());
        is->has_normal_form = true;
        advance();
        advance();
        is->is_kind = IsKind::Normalized;
      } else if (eat_word("JSON")) {
        is->is_kind = IsKind::Json;
        ListBuilder<Ident> words(scratch_.idents);
        while (at_kw(K::VALUE) || at_word("OBJECT") || at_kw(K::ARRAY) || at_word("SCALAR") ||
               ((at_kw(K::WITH) || at_word("WITHOUT")) && at_word("UNIQUE", 1)) || at_word("UNIQUE") ||
               at_word("KEYS")) {
          words.push(make_ident(peek()));
          advance();
        }
        is->json_words = words.finish(arena_);
      } else {
        fail("expected NULL, TRUE, FALSE, UNKNOWN or DISTINCT FROM after IS");
        return nullptr;
      }
      return is;
    }
    bool negated = false;
    if (kw == K::NOT) {
      advance();
      negated = true;
      kw = peek().keyword;
    }
    switch (kw) {
      case K::IN: advance(); return parse_in(left, negated);
      case K::BETWEEN: {
        advance();
        auto* b = arena_.make<Between>();
        b->pos = pos;
        b->negated = negated;
        b->expr = left;
        b->symmetric = eat_kw(K::SYMMETRIC);
        b->low = parse_subexpr(kPrecCompare);
        if (!b->low || !expect_kw(K::AND)) return nullptr;
        b->high = parse_subexpr(kPrecCompare);
        return b->high ? b : nullptr;
      }
      case K::LIKE: advance(); return parse_like(left, LikeKind::Like, negated);
      case K::ILIKE: advance(); return parse_like(left, LikeKind::ILike, negated);
      case K::RLIKE: advance(); return parse_like(left, LikeKind::RLike, negated);
      case K::REGEXP: advance(); return parse_like(left, LikeKind::Regexp, negated);
      case K::GLOB: advance(); return parse_like(left, LikeKind::Glob, negated);
      case K::SIMILAR:
        advance();
        if (!expect_kw(K::TO)) return nullptr;
        return parse_like(left, LikeKind::SimilarTo, negated);
      case K::COLLATE: {
        advance();
        auto* c = arena_.make<Collate>();
        c->pos = pos;
        c->expr = left;
        if (at(Tok::String)) {
          ListBuilder<Ident> parts(scratch_.idents);
          parts.push(make_ident(peek()));
          advance();
          c->collation.parts = parts.finish(arena_);
        } else if (!parse_object_name(c->collation)) {
          return nullptr;
        }
        return c;
      }
      case K::AT: {
        advance();
        advance();
        advance();
        auto* a = arena_.make<AtTimeZone>();
        a->pos = pos;
        a->expr = left;
        a->zone = parse_subexpr(kPrecAtTimeZone);
        return a->zone ? a : nullptr;
      }
      default:
        fail("unexpected keyword");
        return nullptr;
    }
  }
  switch (t.type) {
    case Tok::Question:
      if (!at(Tok::DoubleColon, 1)) break;
      [[fallthrough]];
    case Tok::DoubleColon: {
      bool try_cast = t.type == Tok::Question;
      if (try_cast) advance();
      advance();
      auto* c = arena_.make<Cast>();
      c->pos = pos;
      c->cast_kind = try_cast ? CastKind::TryDoubleColon : CastKind::DoubleColon;
      c->expr = left;
      c->type = parse_data_type();
      return c->type ? c : nullptr;
    }
    case Tok::LBracket:
    case Tok::Dot:
      return parse_postfix_access(left);
    case Tok::Colon:
      return parse_semi_structured(left);
    case Tok::LParen: {
      advance();
      advance();
      advance();
      auto* m = arena_.make<OuterJoinMarker>();
      m->pos = pos;
      m->expr = left;
      return m;
    }
    default:
      break;
  }
  BinaryOperator op;
  std::string_view op_text;
  if (t.type == Tok::Assign) {
    op = BinaryOperator::Custom;
    op_text = text(t);
  } else if (t.type == Tok::Operator) {
    op_text = text(t);
    op = custom_operator(op_text);
  } else if (!binary_op_for(t.type, traits_.caret_is_exponent, op)) {
    fail("unexpected token");
    return nullptr;
  }
  advance();
  // a = ANY (...), a > ALL (...), a = SOME (...)
  if (prec == kPrecCompare && (at_kw(K::ANY) || at_kw(K::ALL) || at_kw(K::SOME)) && at(Tok::LParen, 1)) {
    auto* q = arena_.make<AnyAll>();
    q->pos = pos;
    q->op = op;
    q->op_text = op == BinaryOperator::Custom ? op_text : std::string_view{};
    q->quantifier = at_kw(K::ANY) ? Quantifier::Any : at_kw(K::ALL) ? Quantifier::All : Quantifier::Some;
    q->left = left;
    advance();
    q->right = parse_paren_expr();
    return q->right ? q : nullptr;
  }
  auto* b = arena_.make<BinaryOp>();
  b->pos = pos;
  b->op = op;
  if (op == BinaryOperator::Custom) b->op_text = op_text;
  b->left = left;
  b->right = parse_subexpr(prec);
  return b->right ? b : nullptr;
}

Expr* Parser::parse_in(Expr* left, bool negated) {
  uint32_t pos = left->pos;
  if (at_kw(K::UNNEST) && at(Tok::LParen, 1)) {
    advance();
    advance();
    auto* u = arena_.make<InUnnest>();
    u->pos = pos;
    u->negated = negated;
    u->expr = left;
    u->array = parse_expr();
    if (!u->array || !expect(Tok::RParen, "')'")) return nullptr;
    return u;
  }
  if (!at(Tok::LParen)) {
    // DuckDB/ClickHouse: x IN arr_column
    auto* l = arena_.make<InList>();
    l->pos = pos;
    l->negated = negated;
    l->expr = left;
    ListBuilder<Expr*> items(scratch_.exprs);
    Expr* e = parse_subexpr(kPrecCompare);
    if (!e) return nullptr;
    items.push(e);
    l->list = items.finish(arena_);
    return l;
  }
  if (starts_query(1) || (at(Tok::LParen, 1) && starts_query(2))) {
    Mark m = mark();
    advance();
    Query* q = parse_query();
    if (q && eat(Tok::RParen)) {
      auto* s = arena_.make<InSubquery>();
      s->pos = pos;
      s->negated = negated;
      s->expr = left;
      s->subquery = q;
      return s;
    }
    reset(m);
  }
  auto* l = arena_.make<InList>();
  l->pos = pos;
  l->negated = negated;
  l->expr = left;
  if (!parse_paren_expr_list(l->list)) return nullptr;
  return l;
}

Expr* Parser::parse_like(Expr* left, LikeKind kind, bool negated) {
  auto* l = arena_.make<Like>();
  l->pos = left->pos;
  l->like_kind = kind;
  l->negated = negated;
  l->expr = left;
  if ((at_kw(K::ANY) || at_kw(K::ALL) || at_kw(K::SOME)) && at(Tok::LParen, 1)) {
    l->quantifier = at_kw(K::ANY) ? Quantifier::Any : at_kw(K::ALL) ? Quantifier::All : Quantifier::Some;
    advance();
    l->pattern = parse_paren_expr();
  } else {
    l->pattern = parse_subexpr(kPrecCompare);
  }
  if (!l->pattern) return nullptr;
  if (eat_kw(K::ESCAPE)) {
    l->escape = parse_subexpr(kPrecCompare);
    if (!l->escape) return nullptr;
  }
  return l;
}

Expr* Parser::parse_postfix_access(Expr* left) {
  // .name after a plain name extends the dotted name; everything else builds an access chain.
  if (at(Tok::Dot)) {
    if (at(Tok::Star, 1)) {
      advance();
      advance();
      auto* w = arena_.make<QualifiedWildcard>();
      w->pos = left->pos;
      if (auto* id = left->as<Identifier>()) {
        ListBuilder<Ident> parts(scratch_.idents);
        parts.push(id->ident);
        w->qualifier.parts = parts.finish(arena_);
      } else if (auto* c = left->as<CompoundIdentifier>()) {
        w->qualifier.parts = c->parts;
      } else {
        w->qualifier_expr = left;
      }
      return parse_wildcard_options(w);
    }
    if (!at_name_token(1) && !(at(Tok::Number, 1) && traits_.digit_leading_names) &&
        !(at(Tok::Param, 1) && text(peek(1))[0] == '$')) {
      fail("expected a name after '.'");
      return nullptr;
    }
    advance();
    Ident field = make_ident(peek());
    advance();
    if (auto* id = left->as<Identifier>()) {
      auto* c = arena_.make<CompoundIdentifier>();
      c->pos = left->pos;
      ListBuilder<Ident> parts(scratch_.idents);
      parts.push(id->ident);
      parts.push(field);
      c->parts = parts.finish(arena_);
      return c;
    }
    if (auto* ci = left->as<CompoundIdentifier>()) {
      auto* c = arena_.make<CompoundIdentifier>();
      c->pos = left->pos;
      ListBuilder<Ident> parts(scratch_.idents);
      for (const Ident& p : ci->parts) parts.push(p);
      parts.push(field);
      c->parts = parts.finish(arena_);
      return c;
    }
    if (at(Tok::LParen) && (traits_.dialect == Dialect::DuckDb || traits_.dialect == Dialect::BigQuery)) {
      // Method syntax (DuckDB, BigQuery chained calls): expr.f(args) is f(expr, args).
      ObjectName name;
      ListBuilder<Ident> parts(scratch_.idents);
      parts.push(field);
      name.parts = parts.finish(arena_);
      Expr* call = parse_function_call(name, left->pos);
      if (!call) return nullptr;
      Function& f = call->cast<Function>();
      ListBuilder<FunctionArg> args(scratch_.args);
      FunctionArg self;
      self.value = left;
      args.push(self);
      for (const FunctionArg& a : f.args) args.push(a);
      f.args = args.finish(arena_);
      return call;
    }
    Access a;
    a.kind = AccessKind::Field;
    a.field = field;
    AccessChain* chain = left->as<AccessChain>();
    ListBuilder<Access> acc(scratch_.accesses);
    auto* out = arena_.make<AccessChain>();
    out->pos = left->pos;
    if (chain) {
      for (const Access& x : chain->accesses) acc.push(x);
      out->root = chain->root;
    } else {
      out->root = left;
    }
    acc.push(a);
    out->accesses = acc.finish(arena_);
    return out;
  }
  // '[' subscript or slice
  advance();
  Access a;
  Expr* lower = nullptr;
  if (!at(Tok::Colon)) {
    lower = parse_expr();
    if (!lower) return nullptr;
  }
  if (eat(Tok::Colon)) {
    a.kind = AccessKind::Slice;
    a.lower = lower;
    if (!at(Tok::RBracket) && !at(Tok::Colon)) {
      a.upper = parse_expr();
      if (!a.upper) return nullptr;
    }
    if (eat(Tok::Colon)) {
      a.has_stride = true;
      if (!at(Tok::RBracket)) {
        a.stride = parse_expr();
        if (!a.stride) return nullptr;
      }
    }
  } else {
    a.kind = AccessKind::Subscript;
    a.index = lower;
  }
  if (!expect(Tok::RBracket, "']'")) return nullptr;
  auto* out = arena_.make<AccessChain>();
  out->pos = left->pos;
  ListBuilder<Access> acc(scratch_.accesses);
  if (auto* chain = left->as<AccessChain>()) {
    for (const Access& x : chain->accesses) acc.push(x);
    out->root = chain->root;
  } else {
    out->root = left;
  }
  acc.push(a);
  out->accesses = acc.finish(arena_);
  return out;
}

Expr* Parser::parse_semi_structured(Expr* left) {
  advance();  // ':'
  auto* s = arena_.make<SemiStructuredAccess>();
  s->pos = left->pos;
  s->value = left;
  ListBuilder<PathElement> path(scratch_.path);
  PathElement first;
  first.key = make_ident(peek());
  advance();
  path.push(first);
  while (true) {
    if (at(Tok::Dot) && (at_name_token(1) || at(Tok::Number, 1)) && !peek().space_before) {
      advance();
      PathElement e;
      e.key = make_ident(peek());
      advance();
      path.push(e);
    } else if (at(Tok::LBracket) && !peek().space_before) {
      advance();
      PathElement e;
      e.bracket = true;
      e.index = parse_expr();
      if (!e.index || !expect(Tok::RBracket, "']'")) return nullptr;
      path.push(e);
    } else {
      break;
    }
  }
  s->path = path.finish(arena_);
  return s;
}

Expr* Parser::parse_prefix() {
  const Token& t = peek();
  uint32_t pos = t.offset;
  switch (t.type) {
    case Tok::Number: {
      advance();
      return make_literal(t, LiteralKind::Number);
    }
    case Tok::String: {
      Literal* lit = make_literal(t, LiteralKind::String);
      advance();
      // Adjacent string literals form one literal ('a' 'b' -> 'ab').
      auto joins = [&] {
        return at(Tok::String) && t.quote != '$' && peek().quote != '$' &&
               (peek().quote == t.quote || traits_.double_quote_is_string);
      };
      if (joins()) {
        std::size_t first = pos_ - 1;
        while (joins()) advance();
        lit->raw = joined_tokens(first, pos_);
        // The joined value: re-read each piece.
        std::string joined;
        for (std::size_t i = 0;; ++i) {
          const Token& piece = tokens_[pos_ - 1 - i];
          if (piece.offset < t.offset) break;
          std::string_view v = unquote_string(piece);
          joined.insert(0, v.data(), v.size());
          if (piece.offset == t.offset) break;
        }
        lit->value = arena_.copy(joined);
      }
      return lit;
    }
    case Tok::Param: {
      advance();
      auto* p = arena_.make<Parameter>();
      p->pos = pos;
      p->text = text(t);
      return p;
    }
    case Tok::Question: {
      advance();
      auto* p = arena_.make<Parameter>();
      p->pos = pos;
      p->text = text(t);
      return p;
    }
    case Tok::Colon: {
      if (at_name_token(1) && !peek(1).space_before) {
        advance();
        auto* p = arena_.make<Parameter>();
        p->pos = pos;
        p->text = sql_.substr(pos, peek().offset + peek().length - pos);
        advance();
        return p;
      }
      break;
    }
    case Tok::Minus:
    case Tok::Plus:
    case Tok::Tilde:
    case Tok::Bang: {
      advance();
      auto* u = arena_.make<UnaryOp>();
      u->pos = pos;
      u->op = t.type == Tok::Minus ? UnaryOperator::Minus
              : t.type == Tok::Plus ? UnaryOperator::Plus
              : t.type == Tok::Tilde ? UnaryOperator::BitwiseNot
                                     : UnaryOperator::Not;
      if (t.type == Tok::Bang) {
        u->op = UnaryOperator::Custom;
        u->op_text = "!";
      }
      u->operand = parse_subexpr(kPrecUnary);
      return u->operand ? u : nullptr;
    }
    case Tok::Operator: {
      std::string_view op = text(t);
      if (op == "@" || op == "|/" || op == "||/" || op == "!!") {
        advance();
        auto* u = arena_.make<UnaryOp>();
        u->pos = pos;
        u->op = UnaryOperator::Custom;
        u->op_text = op;
        u->operand = parse_subexpr(kPrecUnary);
        return u->operand ? u : nullptr;
      }
      break;
    }
    case Tok::LParen:
      return parse_paren_expr();
    case Tok::LBracket:
      return parse_array_expr(false);
    case Tok::LBrace:
      if (traits_.brace_literals || traits_.dialect == Dialect::DuckDb) return parse_dictionary(false);
      break;
    case Tok::Star: {
      if (at(Tok::Word, 1) && at_word("COLUMNS", 1) && at(Tok::LParen, 2) && !peek(1).space_before) {
        // DuckDB *COLUMNS(...): unpacks the matching columns in place.
        advance();
        auto* u = arena_.make<UnaryOp>();
        u->pos = pos;
        u->op = UnaryOperator::Custom;
        u->op_text = "*";
        u->operand = parse_word_expr();
        return u->operand ? u : nullptr;
      }
      advance();
      auto* w = arena_.make<Wildcard>();
      w->pos = pos;
      return parse_wildcard_options(w);
    }
    case Tok::Word:
    case Tok::QuotedName:
      return parse_word_expr();
    default:
      break;
  }
  if (t.type == Tok::Error) {
    fail("invalid token");
  } else if (t.type == Tok::End) {
    fail("unexpected end of input");
  } else {
    fail("expected an expression");
  }
  return nullptr;
}

Expr* Parser::parse_paren_expr() {
  // Called on '('.
  uint32_t pos = peek().offset;
  bool query_like = false;
  for (std::size_t k = 1;; ++k) {
    if (at(Tok::LParen, k)) continue;
    query_like = starts_query(k);
    break;
  }
  if (query_like) {
    Mark m = mark();
    advance();
    Query* q = parse_query();
    if (q && eat(Tok::RParen)) {
      auto* s = arena_.make<Subquery>();
      s->pos = pos;
      s->query = q;
      return s;
    }
    reset(m);
  }
  advance();
  if (eat(Tok::RParen)) {
    auto* t = arena_.make<Tuple>();
    t->pos = pos;
    return t;
  }
  Expr* first = parse_lambda_or_expr();
  if (!first) return nullptr;
  if (at(Tok::Comma)) {
    ListBuilder<Expr*> items(scratch_.exprs);
    items.push(first);
    while (eat(Tok::Comma)) {
      if (at(Tok::RParen)) break;  // trailing comma
      Expr* e = parse_expr();
      if (!e) return nullptr;
      items.push(e);
    }
    if (!expect(Tok::RParen, "')'")) return nullptr;
    auto* t = arena_.make<Tuple>();
    t->pos = pos;
    t->items = items.finish(arena_);
    return t;
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  auto* n = arena_.make<Nested>();
  n->pos = pos;
  n->expr = first;
  return n;
}

Expr* Parser::parse_lambda_or_expr() {
  bool lambdas = traits_.dialect == Dialect::DuckDb || traits_.dialect == Dialect::SparkSql ||
                 traits_.dialect == Dialect::Databricks || traits_.dialect == Dialect::Snowflake ||
                 traits_.dialect == Dialect::Generic;
  if (lambdas) {
    uint32_t pos = peek().offset;
    // x -> body, x INT -> body (Snowflake typed parameters)
    bool typed_single = at_name_token() && at(Tok::Word, 1) && at(Tok::Arrow, 2);
    if (at_name_token() && (at(Tok::Arrow, 1) || typed_single)) {
      auto* l = arena_.make<Lambda>();
      l->pos = pos;
      ListBuilder<Ident> params(scratch_.idents);
      params.push(make_ident(peek()));
      advance();
      l->params = params.finish(arena_);
      if (typed_single) {
        DataType* t = parse_data_type();
        if (!t) return nullptr;
        l->param_types.items = arena_.make_array<DataType*>(1);
        l->param_types.items[0] = t;
        l->param_types.count = 1;
      }
      if (!expect(Tok::Arrow, "'->'")) return nullptr;
      l->body = parse_expr();
      return l->body ? l : nullptr;
    }
    // (x, y) -> body, (x INT, y VARIANT) -> body
    if (at(Tok::LParen) && at_name_token(1)) {
      std::size_t k = 1;
      int nest = 1;
      while (nest > 0 && !at(Tok::End, k)) {
        if (at(Tok::LParen, k)) ++nest;
        if (at(Tok::RParen, k)) --nest;
        ++k;
      }
      if (nest == 0 && at(Tok::Arrow, k)) {
        auto* l = arena_.make<Lambda>();
        l->pos = pos;
        l->parenthesized = true;
        advance();
        ListBuilder<Ident> params(scratch_.idents);
        std::vector<DataType*> types;
        do {
          Ident id;
          if (!parse_ident(id)) return nullptr;
          params.push(id);
          if (!at(Tok::Comma) && !at(Tok::RParen)) {
            DataType* t = parse_data_type();
            if (!t) return nullptr;
            types.push_back(t);
          }
        } while (eat(Tok::Comma));
        if (!expect(Tok::RParen, "')'") || !expect(Tok::Arrow, "'->'")) return nullptr;
        l->params = params.finish(arena_);
        if (!types.empty()) {
          if (types.size() != l->params.size()) {
            fail("every lambda parameter needs a type, or none");
            return nullptr;
          }
          l->param_types.items = arena_.make_array<DataType*>(types.size());
          for (std::size_t i = 0; i < types.size(); ++i) l->param_types.items[i] = types[i];
          l->param_types.count = static_cast<uint32_t>(types.size());
        }
        l->body = parse_expr();
        return l->body ? l : nullptr;
      }
    }
  }
  if (traits_.lambda_keyword && at_kw(K::LAMBDA) && at_name_token(1) && (at(Tok::Colon, 2) || at(Tok::Comma, 2))) {
    auto* l = arena_.make<Lambda>();
    l->pos = peek().offset;
    l->keyword = true;
    advance();
    ListBuilder<Ident> params(scratch_.idents);
    do {
      Ident id;
      if (!parse_ident(id)) return nullptr;
      params.push(id);
    } while (eat(Tok::Comma));
    l->params = params.finish(arena_);
    if (!expect(Tok::Colon, "':'")) return nullptr;
    l->body = parse_expr();
    return l->body ? l : nullptr;
  }
  return parse_expr();
}

Expr* Parser::parse_wildcard_options(Expr* wildcard) {
  bool any = at_kw(K::ILIKE) || (at_kw(K::EXCLUDE) && !at(Tok::Comma, 1)) ||
             (at_kw(K::EXCEPT) && at(Tok::LParen, 1)) || (at_kw(K::REPLACE) && at(Tok::LParen, 1)) ||
             at_kw(K::RENAME);
  if (!any) return wildcard;
  WildcardOptions* opts = parse_wildcard_option_list();
  if (!opts) return nullptr;
  if (auto* w = wildcard->as<Wildcard>()) w->options = opts;
  if (auto* w = wildcard->as<QualifiedWildcard>()) w->options = opts;
  return wildcard;
}

WildcardOptions* Parser::parse_wildcard_option_list() {
  auto* o = arena_.make<WildcardOptions>();
  if (eat_kw(K::ILIKE)) {
    if (!at(Tok::String)) {
      fail("expected a pattern after ILIKE");
      return nullptr;
    }
    o->ilike = make_literal(peek(), LiteralKind::String);
    advance();
  }
  if (at_kw(K::EXCLUDE)) {
    advance();
    ListBuilder<ObjectName> names(scratch_.names);
    if (eat(Tok::LParen)) {
      o->exclude_parens = true;
      do {
        if (names.size() > 0 && at(Tok::RParen)) break;
        ObjectName n;
        if (at(Tok::String)) {
          ListBuilder<Ident> parts(scratch_.idents);
          parts.push(make_ident(peek()));
          advance();
          n.parts = parts.finish(arena_);
        } else if (!parse_object_name(n)) {
          return nullptr;
        }
        names.push(n);
      } while (eat(Tok::Comma));
      if (!expect(Tok::RParen, "')'")) return nullptr;
    } else {
      ObjectName n;
      if (!parse_object_name(n)) return nullptr;
      names.push(n);
    }
    o->exclude = names.finish(arena_);
  }
  if (at_kw(K::EXCEPT) && at(Tok::LParen, 1)) {
    advance();
    advance();
    ListBuilder<ObjectName> names(scratch_.names);
    do {
      ObjectName n;
      if (!parse_object_name(n)) return nullptr;
      names.push(n);
    } while (eat(Tok::Comma));
    if (!expect(Tok::RParen, "')'")) return nullptr;
    o->except = names.finish(arena_);
  }
  if (at_kw(K::REPLACE) && at(Tok::LParen, 1)) {
    advance();
    advance();
    ListBuilder<ReplaceItem> items(scratch_.replaces);
    do {
      if (items.size() > 0 && at(Tok::RParen)) break;
      ReplaceItem r;
      r.expr = parse_expr();
      if (!r.expr) return nullptr;
      eat_kw(K::AS);
      if (!parse_ident(r.name)) return nullptr;
      items.push(r);
    } while (eat(Tok::Comma));
    if (!expect(Tok::RParen, "')'")) return nullptr;
    o->replace = items.finish(arena_);
  }
  if (at_kw(K::RENAME)) {
    advance();
    ListBuilder<RenameItem> items(scratch_.renames);
    bool parens = eat(Tok::LParen);
    o->rename_parens = parens;
    do {
      if (parens && items.size() > 0 && at(Tok::RParen)) break;
      RenameItem r;
      ObjectName from;
      if (!parse_object_name(from)) return nullptr;
      r.from = from.parts.back();
      if (!expect_kw(K::AS) || !parse_ident(r.to)) return nullptr;
      items.push(r);
    } while (parens && eat(Tok::Comma));
    if (parens && !expect(Tok::RParen, "')'")) return nullptr;
    o->rename = items.finish(arena_);
  }
  return o;
}

Expr* Parser::parse_word_expr() {
  const Token& t = peek();
  uint32_t pos = t.offset;
  if (t.type == Tok::Word) {
    Keyword kw = t.keyword;
    bool call = at(Tok::LParen, 1);
    switch (kw) {
      case K::CASE: return parse_case();
      case K::CAST: if (call) return parse_cast(CastKind::Cast); break;
      case K::TRY_CAST: if (call) return parse_cast(CastKind::TryCast); break;
      case K::SAFE_CAST: if (call) return parse_cast(CastKind::SafeCast); break;
      case K::EXTRACT: if (call) return parse_extract(); break;
      case K::CEIL: if (call) return parse_ceil_floor(true); break;
      case K::FLOOR: if (call) return parse_ceil_floor(false); break;
      case K::POSITION:
        if (call) {
          advance();
          if (paren_has_top_level_kw(K::IN)) {
            --pos_;
            return parse_position();
          }
          --pos_;
        }
        break;
      case K::SUBSTRING: if (call) return parse_substring(false); break;
      case K::SUBSTR: if (call) return parse_substring(true); break;
      case K::TRIM: if (call) return parse_trim(); break;
      case K::OVERLAY: if (call) return parse_overlay(); break;
      case K::EXISTS:
        if (call) {
          advance();
          advance();
          auto* e = arena_.make<Exists>();
          e->pos = pos;
          e->subquery = parse_query();
          if (!e->subquery || !expect(Tok::RParen, "')'")) return nullptr;
          return e;
        }
        break;
      case K::NOT: {
        advance();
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
        u->operand = parse_subexpr(kPrecNot);
        return u->operand ? u : nullptr;
      }
      case K::INTERVAL: {
        const Token& n = peek(1);
        if (n.type == Tok::String) return parse_interval();
        if (n.type == Tok::Number || n.type == Tok::LParen || n.type == Tok::Minus ||
            n.type == Tok::Plus || (n.type == Tok::Word && !is_reserved_for_identifier(n)) ||
            n.type == Tok::QuotedName) {
          // INTERVAL expr unit: without a unit this is a column named interval.
          Mark m = mark();
          Expr* iv = parse_interval();
          if (iv && iv->cast<Interval>().has_leading_field) return iv;
          reset(m);
        }
        break;
      }
      case K::TRUE:
      case K::FALSE:
        advance();
        return make_literal(t, LiteralKind::Boolean);
      case K::NULL_:
        advance();
        return make_literal(t, LiteralKind::Null);
      case K::ARRAY:
        if (at(Tok::LBracket, 1) || at(Tok::LParen, 1) || at(Tok::Lt, 1)) {
          if (at(Tok::LParen, 1) && !starts_query(2)) break;  // array(1, 2) is a function
          return parse_array_expr(true);
        }
        break;
      case K::STRUCT:
        if (traits_.struct_literal && (call || at(Tok::Lt, 1))) return parse_struct_literal();
        break;
      case K::MAP:
        if (at(Tok::LBrace, 1)) {
          advance();
          return parse_dictionary(true);
        }
        break;
      case K::PRIOR: {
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
          Expr* c = parse_convert();
          if (c) return c;
          reset(m);
        }
        break;
      case K::MATCH:
        if (call && traits_.match_against) {
          advance();
          auto* m = arena_.make<MatchAgainst>();
          m->pos = pos;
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
        break;
      case K::GROUPING:
        if (at_kw(K::SETS, 1) && at(Tok::LParen, 2)) {
          advance();
          advance();
          auto* g = arena_.make<GroupingSets>();
          g->pos = pos;
          if (!parse_paren_expr_list(g->sets)) return nullptr;
          return g;
        }
        break;
      case K::CUBE:
      case K::ROLLUP:
        if (call) {
          advance();
          List<Expr*> items;
          if (!parse_paren_expr_list(items)) return nullptr;
          if (kw == K::CUBE) {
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
        break;
      case K::LAMBDA:
        if (traits_.lambda_keyword && at_name_token(1) && (at(Tok::Colon, 2) || at(Tok::Comma, 2))) {
          return parse_lambda_or_expr();
        }
        break;
      default:
        break;
    }
    if (is_reserved_for_identifier(t) &&
        !(call && (kw == K::LIKE || kw == K::ILIKE || kw == K::LEFT || kw == K::RIGHT))) {
      fail("expected an expression");
      return nullptr;
    }
    if (at_word("CONNECT_BY_ROOT") && at_name_token(1)) {
      advance();
      auto* u = arena_.make<UnaryOp>();
      u->pos = pos;
      u->op = UnaryOperator::Custom;
      u->op_text = "CONNECT_BY_ROOT ";
      u->operand = parse_subexpr(kPrecUnary);
      return u->operand ? u : nullptr;
    }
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
    if (at(Tok::String, 1) && (is_typed_literal_type(text(t)) || (pg_family && peek(1).quote == '\''))) {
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
  // A name, a dotted name, or a function call.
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

Expr* Parser::parse_function_call(ObjectName name, uint32_t pos) {
  auto* f = arena_.make<Function>();
  f->pos = pos;
  f->name = name;
  if (!parse_function_args(f)) return nullptr;
  if (at(Tok::LParen)) {
    // f(params)(args)
    f->has_parameters = true;
    ListBuilder<Expr*> params(scratch_.exprs);
    for (const FunctionArg& a : f->args) params.push(a.value);
    f->parameters = params.finish(arena_);
    f->args = {};
    f->quantifier = SetQuantifier::None;
    if (!parse_function_args(f)) return nullptr;
  }
  if (!parse_function_tail(f)) return nullptr;
  return f;
}

bool Parser::parse_function_args(Function* f) {
  advance();  // '('
  f->args_kind = FunctionArgsKind::List;
  if (eat(Tok::RParen)) return true;
  if (starts_query() && !at_kw(K::VALUES)) {
    Mark m = mark();
    Query* q = parse_query();
    if (q && eat(Tok::RParen)) {
      f->args_kind = FunctionArgsKind::Subquery;
      f->subquery = q;
      return true;
    }
    reset(m);
  }
  if (at_kw(K::DISTINCT)) {
    advance();
    f->quantifier = SetQuantifier::Distinct;
  } else if (at_kw(K::ALL) && !at(Tok::RParen, 1) && !at(Tok::Comma, 1)) {
    advance();
    f->quantifier = SetQuantifier::All;
  }
  ListBuilder<FunctionArg> args(scratch_.args);
  if (!at(Tok::RParen) && !(at_kw(K::ORDER) && at_kw(K::BY, 1)) && !at_json_clause()) {
    while (true) {
      FunctionArg a;
      if (!parse_function_arg(a)) return false;
      args.push(a);
      if (!eat(Tok::Comma)) break;
      if (at(Tok::RParen)) break;  // trailing comma
    }
  }
  f->args = args.finish(arena_);
  // Clauses inside the argument list.
  while (true) {
    if ((at_kw(K::IGNORE) || at_kw(K::RESPECT)) && at_kw(K::NULLS, 1)) {
      f->inner_null_treatment = at_kw(K::IGNORE) ? NullTreatment::IgnoreNulls : NullTreatment::RespectNulls;
      advance();
      advance();
    } else if (at_kw(K::ORDER) && at_kw(K::BY, 1)) {
      advance();
      advance();
      if (!parse_order_by_list(f->order_by)) return false;
    } else if (at_kw(K::HAVING) && (at_word("MAX", 1) || at_word("MIN", 1))) {
      f->having_max = at_word("MAX", 1) ? 1 : 0;
      advance();
      advance();
      f->having_value = parse_expr();
      if (!f->having_value) return false;
    } else if (at_kw(K::LIMIT)) {
      advance();
      f->limit = parse_expr();
      if (!f->limit) return false;
      if (eat_kw(K::OFFSET)) {
        f->offset = parse_expr();
        if (!f->offset) return false;
      }
    } else if (at_kw(K::SEPARATOR)) {
      advance();
      f->separator = parse_expr();
      if (!f->separator) return false;
    } else if (at_json_clause()) {
      f->json_clauses = capture_until([] { return false; });
    } else {
      break;
    }
  }
  return expect(Tok::RParen, "')'");
}

bool Parser::parse_function_arg(FunctionArg& a) {
  if ((at_word("MODEL") || at_kw(K::TABLE) || at_word("CONNECTION")) && at_name_token(1) &&
      !at(Tok::LParen, 2) && traits_.dialect == Dialect::BigQuery) {
    // ML.PREDICT(MODEL `p.d.m`, ...), tvf(TABLE t): a relation argument, kept as written.
    uint32_t start = peek().offset;
    std::size_t first = pos_;
    advance();
    ObjectName name;
    if (!parse_object_name(name, true)) return false;
    auto* p = arena_.make<Parameter>();
    p->pos = start;
    p->text = joined_tokens(first, pos_);
    a.value = p;
    return true;
  }
  if (at_word("VARIADIC") && !at(Tok::Comma, 1) && !at(Tok::RParen, 1)) {
    advance();
    a.variadic = true;
  }
  // name => value, name := value
  if (at_name_token() && (at(Tok::FatArrow, 1) || at(Tok::Assign, 1))) {
    a.op = at(Tok::FatArrow, 1) ? ArgOperator::Arrow : ArgOperator::Assign;
    a.name = make_ident(peek());
    advance();
    advance();
    a.value = parse_expr();
    return a.value != nullptr;
  }
  Expr* e = parse_lambda_or_expr();
  if (!e) return false;
  if (at(Tok::FatArrow) || at(Tok::Assign) || at(Tok::Colon) || at_kw(K::VALUE)) {
    // name => v, expr := v, and the SQL/JSON key forms JSON_OBJECT(k : v) / (k VALUE v)
    a.op = at(Tok::FatArrow) ? ArgOperator::Arrow
           : at(Tok::Assign) ? ArgOperator::Assign
           : at(Tok::Colon)  ? ArgOperator::Colon
                             : ArgOperator::Value;
    advance();
    a.name_expr = e;
    a.value = parse_expr();
    if (!a.value) return false;
  } else {
    a.value = e;
  }
  if (at_word("FORMAT") && at_word("JSON", 1)) {
    advance();
    a.format = capture_until([this] { return at(Tok::Comma) || at_json_clause(); });
  }
  return true;
}

bool Parser::parse_function_tail(Function* f) {
  if (at_kw(K::WITHIN) && at_kw(K::GROUP, 1)) {
    advance();
    advance();
    if (!expect(Tok::LParen, "'('") || !expect_kw(K::ORDER) || !expect_kw(K::BY)) return false;
    f->has_within_group = true;
    if (!parse_order_by_list(f->within_group) || !expect(Tok::RParen, "')'")) return false;
  }
  if (at_kw(K::FILTER) && at(Tok::LParen, 1)) {
    advance();
    advance();
    eat_kw(K::WHERE);  // DuckDB lets WHERE go
    f->filter = parse_expr();
    if (!f->filter || !expect(Tok::RParen, "')'")) return false;
  }
  if ((at_kw(K::IGNORE) || at_kw(K::RESPECT)) && at_kw(K::NULLS, 1)) {
    f->null_treatment = at_kw(K::IGNORE) ? NullTreatment::IgnoreNulls : NullTreatment::RespectNulls;
    advance();
    advance();
  }
  if (at_word("EXPORT_STATE")) {
    advance();
    f->export_state = true;
  }
  if (at_kw(K::OVER)) {
    advance();
    if (at(Tok::LParen)) {
      f->over = parse_window_spec();
      if (!f->over) return false;
    } else {
      if (!parse_ident(f->over_name)) return false;
      f->has_over_name = true;
    }
  }
  return true;
}

bool Parser::parse_order_by_list(List<OrderByExpr>& out) {
  ListBuilder<OrderByExpr> items(scratch_.order);
  do {
    if (items.size() > 0 && trailing_comma_end()) break;
    OrderByExpr o;
    o.expr = parse_expr();
    if (!o.expr) return false;
    if (eat_kw(K::ASC)) {
      o.asc = 1;
    } else if (eat_kw(K::DESC)) {
      o.asc = 0;
    } else if (at_kw(K::USING) && !at(Tok::LParen, 1) && !at_name_token(1) && !at(Tok::End, 1)) {
      advance();
      o.using_operator = text_at();
      advance();
    }
    if (at_kw(K::NULLS) && (at_kw(K::FIRST, 1) || at_kw(K::LAST, 1))) {
      o.nulls_first = at_kw(K::FIRST, 1) ? 1 : 0;
      advance();
      advance();
    }
    items.push(o);
  } while (eat(Tok::Comma));
  out = items.finish(arena_);
  return true;
}

static bool parse_frame_bound(Parser& p, FrameBound& b) {
  if (p.eat_kw(K::CURRENT)) {
    b.kind = FrameBoundKind::CurrentRow;
    return p.expect_kw(K::ROW);
  }
  if (p.eat_kw(K::UNBOUNDED)) {
    b.offset = nullptr;
  } else {
    b.offset = p.parse_subexpr(kPrecCompare);
    if (!b.offset) return false;
  }
  if (p.eat_kw(K::PRECEDING)) {
    b.kind = FrameBoundKind::Preceding;
    return true;
  }
  if (p.eat_kw(K::FOLLOWING)) {
    b.kind = FrameBoundKind::Following;
    return true;
  }
  return p.fail("expected PRECEDING or FOLLOWING");
}

WindowSpec* Parser::parse_window_spec() {
  if (!expect(Tok::LParen, "'('")) return nullptr;
  auto* w = arena_.make<WindowSpec>();
  if (at_name_token() && !at_kw(K::PARTITION) && !at_kw(K::ORDER) && !at_kw(K::ROWS) &&
      !at_kw(K::RANGE) && !at_kw(K::GROUPS)) {
    w->has_base_window = true;
    if (!parse_ident(w->base_window)) return nullptr;
  }
  if (at_kw(K::PARTITION) && at_kw(K::BY, 1)) {
    advance();
    advance();
    if (!parse_expr_list(w->partition_by)) return nullptr;
  }
  if (at_kw(K::ORDER) && at_kw(K::BY, 1)) {
    advance();
    advance();
    if (!parse_order_by_list(w->order_by)) return nullptr;
  }
  if (at_kw(K::ROWS) || at_kw(K::RANGE) || at_kw(K::GROUPS)) {
    auto* fr = arena_.make<WindowFrame>();
    fr->units = at_kw(K::ROWS) ? FrameUnits::Rows : at_kw(K::RANGE) ? FrameUnits::Range : FrameUnits::Groups;
    advance();
    if (eat_kw(K::BETWEEN)) {
      if (!parse_frame_bound(*this, fr->start) || !expect_kw(K::AND) || !parse_frame_bound(*this, fr->end)) {
        return nullptr;
      }
      fr->has_end = true;
    } else if (!parse_frame_bound(*this, fr->start)) {
      return nullptr;
    }
    if (at_kw(K::EXCLUDE)) {
      advance();
      ListBuilder<Ident> words(scratch_.idents);
      while (at(Tok::Word)) {
        words.push(make_ident(peek()));
        advance();
      }
      fr->exclude = words.finish(arena_);
    }
    w->frame = fr;
  }
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return w;
}

Expr* Parser::parse_case() {
  auto* c = arena_.make<Case>();
  c->pos = peek().offset;
  advance();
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
  advance();
  advance();
  c->expr = parse_expr();
  if (!c->expr) return nullptr;
  if (!expect_kw(K::AS)) return nullptr;
  c->type = parse_data_type();
  if (!c->type) return nullptr;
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
  if (at(Tok::String)) {
    iv->value = make_literal(peek(), LiteralKind::String);
    advance();
  } else {
    // BigQuery and MySQL take any expression before the unit: INTERVAL (n - 1) * 7 DAY
    iv->value = parse_expr();
    if (!iv->value) return nullptr;
  }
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

Expr* Parser::parse_array_expr(bool keyword) {
  auto* a = arena_.make<Array>();
  a->pos = peek().offset;
  a->keyword = keyword;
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

}  // namespace tovu::sql::detail

namespace tovu::sql::detail {

Expr* Parser::parse_convert() {
  auto* c = arena_.make<Convert>();
  c->pos = peek().offset;
  advance();
  advance();
  c->expr = parse_expr();
  if (!c->expr) return nullptr;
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
