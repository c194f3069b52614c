// Expressions: a Pratt parser over the operators (precedence, infix and postfix forms), and the
// prefix forms led by a token: literals, parameters, parentheses, arrays, wildcards, lambdas.
// Word-led forms are in parser_special.cc, function calls in parser_function.cc.
#include <cstring>
#include <vector>

#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

// Builds a Literal placed at the token's byte offset. raw always keeps the token text as written;
// only string literals also get an unquoted value here. Adjacent string pieces are merged later by
// parse_prefix, which overwrites both raw and value.
Literal* Parser::make_literal(const Token& t, LiteralKind kind) {
  auto* lit = arena_.make<Literal>();
  lit->pos = t.offset;
  lit->literal_kind = kind;
  lit->raw = text(t);
  if (kind == LiteralKind::String) lit->value = unquote_string(t);
  return lit;
}

// Called with the current token on '('. Skips any run of further '(' so that a doubly wrapped
// query also counts, then asks starts_query about the first other token. Example: for `( (
// SELECT`, k goes from 1 to 2 and starts_query(2) sees SELECT.
bool Parser::paren_opens_query() const {
  std::size_t k = 1;
  while (at(Tok::LParen, k)) ++k;
  return starts_query(k);
}

// Decides from the single token at lookahead k whether a query seems to begin there. It consumes
// nothing, and a yes is only a guess: the callers in this file mark the position, try parse_query
// and reset if that fails. FROM counts only in dialects with FROM-first queries, and PIVOT/UNPIVOT
// only in DuckDB.
bool Parser::starts_query(std::size_t k) const {
  const Token& t = peek(k);
  if (t.type != Tok::Word) return false;
  if (t.keyword == K::SELECT || t.keyword == K::WITH || t.keyword == K::VALUES) return true;
  if (t.keyword == K::FROM && traits_.from_first) return true;
  if ((t.keyword == K::PIVOT || t.keyword == K::UNPIVOT) && traits_.dialect == Dialect::DuckDb)
    return true;
  // TABLE counts only when a name follows and that name is not itself followed by '(', so `TABLE
  // t` is a query but `TABLE f(` is left to other forms.
  if (t.keyword == K::TABLE && at_name_token(k + 1) && !at(Tok::LParen, k + 2)) return true;
  return false;
}

// Scans forward from the '(' and counts parentheses and brackets together. nest is 1 just inside
// the opening '(', so the keyword counts only at that level, not inside nested groups. Example
// with FROM: `(a FROM b)` finds FROM at nest 1 and returns true; `(f(a FROM b))` sees it at nest
// 2, then the closing parens bring nest to 0 and it returns false.
bool Parser::paren_has_top_level_kw(Keyword kw) const {
  // Called with the current token on '('.
  int nest = 0;
  for (std::size_t i = pos_; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (t.type == Tok::LParen || t.type == Tok::LBracket) {
      ++nest;
    } else if (t.type == Tok::RParen || t.type == Tok::RBracket) {
      // Reaching the close of the group that was opened at the start ends the search without a
      // match.
      if (--nest == 0) return false;
    } else if (t.type == Tok::End || t.type == Tok::Semicolon) {
      return false;
    } else if (nest == 1 && t.type == Tok::Word && t.keyword == kw) {
      return true;
    }
  }
  return false;
}

// Minimum precedence 0 lets every operator with a positive precedence extend the expression.
// Tokens that cannot continue it get 0 from next_precedence and end it.
Expr* Parser::parse_expr() { return parse_subexpr(0); }

// Only looks ahead and consumes nothing. It is true at RETURNING, at NULL ON NULL or ABSENT ON
// NULL, and at WITH UNIQUE or WITHOUT UNIQUE.
bool Parser::at_json_clause() const {
  return at_word("RETURNING") ||
         ((at_kw(K::NULL_) || at_word("ABSENT")) && at_kw(K::ON, 1) && at_kw(K::NULL_, 2)) ||
         ((at_kw(K::WITH) || at_word("WITHOUT")) && at_word("UNIQUE", 1));
}

// The Pratt loop: parse one prefix form, then keep folding infix operators while their precedence
// is strictly above min_prec. Each binary right operand is parsed at its operator's own
// precedence, so an equal operator stops the inner call and is folded by the outer loop. Example:
// for `a - b - c`, the inner call returns b when it meets the second '-', the outer loop builds (a
// - b), then folds `- c`.
Expr* Parser::parse_subexpr(int min_prec) {
  // Every level of recursion passes through this Depth guard. When it reports not ok, the parse
  // returns null instead of recursing further.
  Depth depth(*this);
  if (!depth.ok) return nullptr;
  Expr* left = parse_prefix();
  if (!left) return nullptr;
  while (true) {
    // A result of 0 always ends the loop, because min_prec is never negative.
    int prec = next_precedence();
    if (prec <= min_prec) break;
    left = parse_infix(left, prec);
    if (!left) return nullptr;
  }
  return left;
}

// Parses one or more comma-separated expressions, gathering them in scratch storage before
// finish() copies them into the arena. An empty list fails, because the first parse_expr must
// succeed. A trailing comma is accepted only after at least one item, when trailing_comma_end sees
// the list ending.
bool Parser::parse_expr_list(List<Expr*>& out) {
  ListBuilder<Expr*> items(scratch_.exprs);
  do {
    // Stops here, without consuming anything, when the comma just eaten was a trailing one.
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
  // A closing bracket, end of input, ';' or a pipe '|>' always ends the list.
  if (at(Tok::RParen) || at(Tok::RBracket) || at(Tok::End) || at(Tok::Semicolon) || at_pipe())
    return true;
  const Token& t = peek();
  // A word followed by '(', ',' or '.' is another item, such as a call or a column that happens to
  // share a clause keyword's spelling, so it never ends the list.
  if (t.type != Tok::Word || at(Tok::LParen, 1) || at(Tok::Comma, 1) || at(Tok::Dot, 1))
    return false;
  // Only these clause starts end the list. ORDER needs BY after it, and WINDOW needs `name AS`, so
  // columns called order or window stay items. Example: in `SELECT a, b, FROM t`, FROM is followed
  // by t, so the list ends after b.
  return (t.keyword == K::ORDER && at_kw(K::BY, 1)) || t.keyword == K::HAVING ||
         t.keyword == K::QUALIFY ||
         (t.keyword == K::WINDOW && at_name_token(1) && at_kw(K::AS, 2)) || t.keyword == K::LIMIT ||
         t.keyword == K::UNION || t.keyword == K::EXCEPT || t.keyword == K::INTERSECT ||
         t.keyword == K::FROM;
}

// Requires '('. Unlike parse_expr_list, `()` is accepted here and gives an empty list; otherwise
// one or more items must be followed by ')'.
bool Parser::parse_paren_expr_list(List<Expr*>& out) {
  if (!expect(Tok::LParen, "'('")) return false;
  if (eat(Tok::RParen)) {
    out = {};
    return true;
  }
  if (!parse_expr_list(out)) return false;
  return expect(Tok::RParen, "')'");
}

// Returns the binding power of the token at the current position without consuming it, with 0
// meaning it does not continue the expression. A nonzero value commits parse_infix to handle that
// token, so the two functions must agree on which tokens they accept.
int Parser::next_precedence() {
  const Token& t = peek();
  switch (t.type) {
    case Tok::Word:
      switch (t.keyword) {
        case K::OR: return kPrecOr;
        case K::XOR: return kPrecXor;
        case K::AND: return kPrecAnd;
        // NOT continues an expression only as NOT IN, NOT LIKE, NOT BETWEEN and the like.
        // parse_keyword_infix relies on this when it consumes NOT and re-reads the keyword.
        case K::NOT: {
          const Token& n = peek(1);
          if (n.type != Tok::Word) return 0;
          switch (n.keyword) {
            case K::IN:
            case K::LIKE:
            case K::ILIKE:
            case K::BETWEEN:
            case K::SIMILAR:
            case K::RLIKE:
            case K::REGEXP:
            case K::GLOB: return kPrecCompare;
            default: return 0;
          }
        }
        case K::IS:
        case K::ISNULL:
        case K::NOTNULL: return kPrecIs;
        case K::IN:
        case K::LIKE:
        case K::ILIKE:
        case K::BETWEEN:
        case K::SIMILAR:
        case K::RLIKE:
        case K::REGEXP:
        case K::GLOB: return kPrecCompare;
        case K::COLLATE: return kPrecCollate;
        // AT counts only in AT TIME ZONE. parse_keyword_infix then skips the three words without
        // checking them again.
        case K::AT: return (at_kw(K::TIME, 1) && at_kw(K::ZONE, 2)) ? kPrecAtTimeZone : 0;
        // DIV is an operator only in dialects with integer_divide_keyword. MOD has no keyword of
        // its own and is matched by its text in the default branch, only for MySQL.
        case K::DIV: return traits_.integer_divide_keyword ? kPrecMul : 0;
        default:
          if (traits_.dialect == Dialect::MySql && at_word("MOD")) return kPrecMul;
          if (at_word("OPERATOR") && at(Tok::LParen, 1)) return kPrecOther;
          if (at_word("OVERLAPS")) return kPrecCompare;
          return 0;
      }
    case Tok::Eq:
    case Tok::DoubleEq:
    case Tok::NotEq:
    case Tok::BangNotEq:
    case Tok::Lt:
    case Tok::LtEq:
    case Tok::Gt:
    case Tok::GtEq:
    case Tok::Spaceship: return kPrecCompare;
    // 1 is the lowest precedence that still continues the loop when min_prec is 0. The right side
    // of `:=` is parsed at 1, and `:=` applies only with the at_names trait.
    case Tok::Assign: return traits_.at_names ? 1 : 0;  // MySQL @x := expr
    case Tok::Pipe:
      // A '>' right against the '|' forms the pipe `|>`, which ends the expression here instead of
      // being read as a bitwise OR.
      if (at(Tok::Gt, 1) && !peek(1).space_before) return 0;  // |> (BigQuery pipe syntax)
      return kPrecBitOr;
    // '^' is either exponent or XOR depending on the dialect. binary_op_for receives the same
    // trait, so the chosen precedence and operator match.
    case Tok::Caret: return traits_.caret_is_exponent ? kPrecExponent : kPrecBitXor;
    case Tok::Amp: return kPrecBitAnd;
    case Tok::ShiftLeft:
    case Tok::ShiftRight: return kPrecShift;
    case Tok::Concat:
    case Tok::Arrow:
    case Tok::LongArrow:
    case Tok::HashArrow:
    case Tok::HashLongArrow:
    case Tok::AtArrow:
    case Tok::ArrowAt:
    case Tok::Tilde: return kPrecOther;
    // Generic operator tokens bind at kPrecOther, except `**`, which binds as exponent.
    // parse_operator_infix maps the spelling through custom_operator.
    case Tok::Operator: return text(t) == "**" ? kPrecExponent : kPrecOther;
    case Tok::Question:
      // '?' directly followed by '::' is the try-cast `a?::T` and binds as a postfix form; any
      // other '?' after an expression is the binary operator Question.
      if (at(Tok::DoubleColon, 1) && !peek(1).space_before) return kPrecPostfix;  // a?::T
      return kPrecOther;
    case Tok::Plus:
    case Tok::Minus: return kPrecAdd;
    case Tok::Percent:
      // LIMIT 10%: a percent sign that ends the expression is no operator.
      if (at(Tok::End, 1) || at(Tok::Semicolon, 1) || at(Tok::RParen, 1) || at_kw(K::OFFSET, 1))
        return 0;
      return kPrecMul;
    case Tok::Star:
    case Tok::Slash:
    case Tok::DoubleSlash: return kPrecMul;
    case Tok::DoubleColon:
    case Tok::LBracket: return kPrecPostfix;
    case Tok::Dot: return kPrecPostfix;
    case Tok::Colon:
      // ':' is path access only under semi_structured_colon. A name key is accepted whether or not
      // a space precedes the ':', while a quoted string key needs the ':' to touch the expression
      // before it.
      if (traits_.semi_structured_colon && (at_name_token(1) || at(Tok::String, 1)) &&
          !peek().space_before) {
        return kPrecPostfix;
      }
      if (traits_.semi_structured_colon && (at_name_token(1))) return kPrecPostfix;
      return 0;
    case Tok::LParen:
      // a (+): the outer-join marker
      if (at(Tok::Plus, 1) && at(Tok::RParen, 2)) return kPrecPostfix;
      return 0;
    default: return 0;
  }
}

// Maps a symbol token to its BinaryOperator and returns false for tokens that are not binary
// operators, which parse_operator_infix reports as an unexpected token.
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
    case Tok::Caret:
      op = caret_exponent ? BinaryOperator::Exponent : BinaryOperator::BitwiseXor;
      return true;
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

// Maps the spellings of generic operator tokens. Every spelling not listed becomes Custom, and the
// caller keeps its text in op_text. '#' maps to bitwise XOR.
static BinaryOperator custom_operator(std::string_view text) {
  if (text == "~*") return BinaryOperator::RegexIMatch;
  if (text == "!~") return BinaryOperator::RegexNotMatch;
  if (text == "!~*") return BinaryOperator::RegexNotIMatch;
  // The four LIKE spellings do not become BinaryOp nodes: parse_operator_infix turns them into
  // Like nodes in operator form.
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

// Reached only after next_precedence gave the current token a precedence above min_prec. Words go
// to keyword handling. '?' acts as a cast only when '::' follows and otherwise falls through to
// the binary operator path.
Expr* Parser::parse_infix(Expr* left, int prec) {
  const Token& t = peek();
  if (t.type == Tok::Word) return parse_keyword_infix(left, prec);
  switch (t.type) {
    case Tok::Question:
      if (!at(Tok::DoubleColon, 1)) break;
      [[fallthrough]];
    case Tok::DoubleColon: return parse_double_colon_cast(left);
    case Tok::LBracket:
    case Tok::Dot: return parse_postfix_access(left);
    case Tok::Colon: return parse_semi_structured(left);
    case Tok::LParen: {
      // These three advances consume '(' '+' ')', the only LParen shape next_precedence gives a
      // precedence. The marker wraps the whole left operand and takes its position.
      advance();
      advance();
      advance();
      auto* m = arena_.make<OuterJoinMarker>();
      m->pos = left->pos;
      m->expr = left;
      return m;
    }
    default: break;
  }
  return parse_operator_infix(left, prec);
}

// a::type, a?::type
Expr* Parser::parse_double_colon_cast(Expr* left) {
  // Consumes the optional '?' and then '::'. The type comes from parse_data_type and not from the
  // Pratt loop, so in `a::INT + 1` the loop goes on to fold `+ 1` around the cast. The result is
  // null when no type can be parsed.
  bool try_cast = at(Tok::Question);
  if (try_cast) advance();
  advance();
  auto* c = arena_.make<Cast>();
  c->pos = left->pos;
  c->cast_kind = try_cast ? CastKind::TryDoubleColon : CastKind::DoubleColon;
  c->expr = left;
  c->type = parse_data_type();
  return c->type ? c : nullptr;
}

// Operators written as keywords: AND, OR, IS ..., [NOT] IN / BETWEEN / LIKE ..., COLLATE,
// AT TIME ZONE, OPERATOR(...).
Expr* Parser::parse_keyword_infix(Expr* left, int prec) {
  // kw is None for words that are not keywords. OPERATOR and OVERLAPS are recognized by their text
  // and handled separately.
  Keyword kw = peek().keyword;
  uint32_t pos = left->pos;
  if (kw == K::None && (at_word("OPERATOR") || at_word("OVERLAPS")))
    return parse_named_operator(left, prec);
  // The right operand is parsed at the operator's own precedence, so `a AND b AND c` groups as (a
  // AND b) AND c.
  if (kw == K::AND || kw == K::OR || kw == K::XOR || kw == K::DIV ||
      (kw == K::None && at_word("MOD"))) {
    advance();
    auto* b = arena_.make<BinaryOp>();
    b->pos = pos;
    b->op = kw == K::AND   ? BinaryOperator::And
            : kw == K::OR  ? BinaryOperator::Or
            : kw == K::XOR ? BinaryOperator::Xor
            : kw == K::DIV ? BinaryOperator::IntegerDivide
                           : BinaryOperator::Modulo;
    // MOD reaches the final Modulo arm of the chain and is then overwritten here, stored as Custom
    // with the word kept as its text.
    if (kw == K::None) {
      b->op = BinaryOperator::Custom;
      b->op_text = "MOD";
    }
    b->left = left;
    b->right = parse_subexpr(prec);
    return b->right ? b : nullptr;
  }
  // ISNULL and NOTNULL are postfix: no operand follows. postfix_keyword records that the one-word
  // spelling was used.
  if (kw == K::ISNULL || kw == K::NOTNULL) {
    advance();
    auto* is = arena_.make<Is>();
    is->pos = pos;
    is->expr = left;
    is->negated = kw == K::NOTNULL;
    is->postfix_keyword = true;
    return is;
  }
  if (kw == K::IS) return parse_is(left);
  bool negated = false;
  // NOT is consumed and the keyword re-read. next_precedence admits NOT only when one of the
  // pattern or range keywords follows, so the switch below finds it.
  if (kw == K::NOT) {
    advance();
    negated = true;
    kw = peek().keyword;
  }
  switch (kw) {
    case K::IN: advance(); return parse_in(left, negated);
    case K::BETWEEN: advance(); return parse_between(left, negated);
    case K::LIKE: advance(); return parse_like(left, LikeKind::Like, negated);
    case K::ILIKE: advance(); return parse_like(left, LikeKind::ILike, negated);
    case K::RLIKE: advance(); return parse_like(left, LikeKind::RLike, negated);
    case K::REGEXP: advance(); return parse_like(left, LikeKind::Regexp, negated);
    case K::GLOB: advance(); return parse_like(left, LikeKind::Glob, negated);
    case K::SIMILAR:
      advance();
      // SIMILAR must be followed by TO; otherwise the parse fails.
      if (!expect_kw(K::TO)) return nullptr;
      return parse_like(left, LikeKind::SimilarTo, negated);
    case K::COLLATE: advance(); return parse_collate(left);
    case K::AT: {
      // Skips AT, TIME and ZONE, which next_precedence already checked. The zone operand is parsed
      // at kPrecAtTimeZone.
      advance();
      advance();
      advance();
      auto* a = arena_.make<AtTimeZone>();
      a->pos = pos;
      a->expr = left;
      a->zone = parse_subexpr(kPrecAtTimeZone);
      return a->zone ? a : nullptr;
    }
    // Any keyword that reaches here without a case fails the parse with this message.
    default: fail("unexpected keyword"); return nullptr;
  }
}

// a OVERLAPS b, PostgreSQL a OPERATOR(schema.op) b
Expr* Parser::parse_named_operator(Expr* left, int prec) {
  // Both forms become Custom. OVERLAPS keeps the word. For OPERATOR, the word and '(' are
  // consumed, then every token up to the first ')' without tracking nesting, and op_text joins the
  // tokens from OPERATOR through that ')'. Example: `a OPERATOR(pg_catalog.+) b`.
  auto* b = arena_.make<BinaryOp>();
  b->pos = left->pos;
  b->op = BinaryOperator::Custom;
  if (at_word("OVERLAPS")) {
    b->op_text = "OVERLAPS";
    advance();
  } else {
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

// IS [NOT] NULL / TRUE / FALSE / UNKNOWN / [form] NORMALIZED / JSON ..., IS [NOT] DISTINCT FROM
Expr* Parser::parse_is(Expr* left) {
  // The IS token is consumed, then an optional NOT. DISTINCT FROM builds an IsDistinctFrom whose
  // right side is parsed at kPrecIs. Every other form builds an Is node with no right operand.
  uint32_t pos = left->pos;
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
    // WITH and WITHOUT count only when UNIQUE follows, so a WITH that begins something else is
    // left in place.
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

// The optional SYMMETRIC comes first. Both bounds are parsed at comparison precedence, the
// separating AND is then required, and a later AND is left to the caller. So `x BETWEEN 1 AND 5
// AND y` reads as (x BETWEEN 1 AND 5) AND y.
Expr* Parser::parse_between(Expr* left, bool negated) {
  auto* b = arena_.make<Between>();
  b->pos = left->pos;
  b->negated = negated;
  b->expr = left;
  b->symmetric = eat_kw(K::SYMMETRIC);
  b->low = parse_subexpr(kPrecCompare);
  if (!b->low || !expect_kw(K::AND)) return nullptr;
  b->high = parse_subexpr(kPrecCompare);
  return b->high ? b : nullptr;
}

// COLLATE name, or COLLATE 'name' (Snowflake)
Expr* Parser::parse_collate(Expr* left) {
  // A string token is taken as a one-part collation name; any other token must start a dotted
  // object name.
  auto* c = arena_.make<Collate>();
  c->pos = left->pos;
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

// Operators written as symbols: a + b, a || b, a ~~ b, a = ANY (...), a -> b, ...
Expr* Parser::parse_operator_infix(Expr* left, int prec) {
  // Classifies the operator before consuming it. `:=` and generic operator tokens keep their text,
  // and every other token must map through binary_op_for or the parse fails. op_text stays empty
  // for non-Custom operators.
  const Token& t = peek();
  uint32_t pos = left->pos;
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
  // The LIKE operator spellings hand their precedence to parse_like. That marks the node as
  // operator form, parses the pattern at that precedence and allows no ESCAPE.
  if (op == BinaryOperator::LikeOp || op == BinaryOperator::ILikeOp ||
      op == BinaryOperator::NotLikeOp || op == BinaryOperator::NotILikeOp) {
    // The operator spelling of [NOT] LIKE / ILIKE, which binds like any other operator.
    LikeKind kind = op == BinaryOperator::ILikeOp || op == BinaryOperator::NotILikeOp
                        ? LikeKind::ILike
                        : LikeKind::Like;
    bool negated = op == BinaryOperator::NotLikeOp || op == BinaryOperator::NotILikeOp;
    return parse_like(left, kind, negated, prec);
  }
  // a = ANY (...), a > ALL (...), a = SOME (...)
  if (prec == kPrecCompare && (at_kw(K::ANY) || at_kw(K::ALL) || at_kw(K::SOME)) &&
      at(Tok::LParen, 1)) {
    auto* q = arena_.make<AnyAll>();
    q->pos = pos;
    q->op = op;
    q->op_text = op == BinaryOperator::Custom ? op_text : std::string_view{};
    q->quantifier = at_kw(K::ANY)   ? Quantifier::Any
                    : at_kw(K::ALL) ? Quantifier::All
                                    : Quantifier::Some;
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

// IN has four shapes. UNNEST( gives InUnnest. A right side without '(' gives a one-item
// unparenthesized InList parsed at comparison precedence. A '(' that seems to open a query gives
// InSubquery. Anything else gives a parenthesized list.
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
    l->unparenthesized = true;
    ListBuilder<Expr*> items(scratch_.exprs);
    Expr* e = parse_subexpr(kPrecCompare);
    if (!e) return nullptr;
    items.push(e);
    l->list = items.finish(arena_);
    return l;
  }
  // A speculative query parse: it succeeds only if the query is followed directly by ')';
  // otherwise the position resets to the mark and the tokens are read again as a list. Example: in
  // `IN ((SELECT 1), 2)` the ',' follows the query, so it becomes a two-item list.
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
  // `IN ()` is accepted and gives an empty list.
  if (!parse_paren_expr_list(l->list)) return nullptr;
  return l;
}

// operator_form is set when a nonzero operator precedence is passed, as parse_operator_infix does
// for `~~` and its variants.
Expr* Parser::parse_like(Expr* left, LikeKind kind, bool negated, int operator_prec) {
  auto* l = arena_.make<Like>();
  l->pos = left->pos;
  l->like_kind = kind;
  l->negated = negated;
  l->expr = left;
  l->operator_form = operator_prec != 0;
  // LIKE ANY/ALL/SOME works only with '(' next. The quantifier is read before its keyword is
  // consumed, and the parenthesized pattern comes from parse_paren_expr.
  if ((at_kw(K::ANY) || at_kw(K::ALL) || at_kw(K::SOME)) && at(Tok::LParen, 1)) {
    l->quantifier = at_kw(K::ANY)   ? Quantifier::Any
                    : at_kw(K::ALL) ? Quantifier::All
                                    : Quantifier::Some;
    advance();
    l->pattern = parse_paren_expr();
  } else {
    // The keyword form's pattern stops at comparison precedence; the operator form's pattern stops
    // at the operator's own precedence.
    l->pattern = parse_subexpr(l->operator_form ? operator_prec : kPrecCompare);
  }
  if (!l->pattern) return nullptr;
  // ESCAPE is read only for the keyword form; after an operator spelling, ESCAPE is left
  // unconsumed.
  if (!l->operator_form && eat_kw(K::ESCAPE)) {
    l->escape = parse_subexpr(kPrecCompare);
    if (!l->escape) return nullptr;
  }
  return l;
}

// `.*` builds a QualifiedWildcard. Its qualifier is the name parts when the left side is a plain
// or dotted name; otherwise the whole expression is kept, as for `(x).*`.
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
    // After '.', a name token is accepted, a number in dialects with digit_leading_names, or a
    // parameter whose text starts with '$'.
    if (!at_name_token(1) && !(at(Tok::Number, 1) && traits_.digit_leading_names) &&
        !(at(Tok::Param, 1) && text(peek(1))[0] == '$')) {
      fail("expected a name after '.'");
      return nullptr;
    }
    advance();
    const Token& name = peek();
    Ident field = make_ident(name);
    advance();
    // A dot after a plain name does not build an access chain: it makes a new CompoundIdentifier
    // with the parts copied plus the new field. So `a.b.c` becomes the parts [a, b, c].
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
    // Method syntax is tried only in DuckDB and BigQuery, when '(' follows and the name is a plain
    // function or has a call form of its own. The call is parsed normally, then the receiver is
    // put in front of its arguments: `x.f(y)` gets args [x, y].
    bool own_form = has_call_form_of_its_own(name);
    if (at(Tok::LParen) &&
        (traits_.dialect == Dialect::DuckDb || traits_.dialect == Dialect::BigQuery) &&
        (own_form || is_plain_function_name(name))) {
      // Method syntax (DuckDB, BigQuery chained calls): expr.f(args) is f(expr, args). It renders
      // as that call unless f(...) would read as a form of its own (SUBSTR(...), CAST(...)).
      ObjectName name;
      ListBuilder<Ident> parts(scratch_.idents);
      parts.push(field);
      name.parts = parts.finish(arena_);
      Expr* call = parse_function_call(name, left->pos);
      if (!call) return nullptr;
      // The result of parse_function_call is treated as a Function here.
      Function& f = call->cast<Function>();
      ListBuilder<FunctionArg> args(scratch_.args);
      FunctionArg self;
      self.value = left;
      args.push(self);
      for (const FunctionArg& a : f.args) args.push(a);
      f.args = args.finish(arena_);
      f.method_syntax = own_form;
      return call;
    }
    // Any other `.field` becomes a Field access. If the left side is already an AccessChain, its
    // accesses are copied and its root kept, so one chain grows instead of chains nesting.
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
  // Bracket forms: `[i]` is a subscript. `[lo:hi]` is a slice in which either bound may be empty.
  // A second ':' sets has_stride even when no stride follows. Examples: `[:3]` has no lower bound,
  // and `[::2]` has stride 2 with no bounds.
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
  // Brackets extend an existing chain the same way, so `a[1].x` gives a chain rooted at a with
  // [Subscript 1, Field x].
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

// The token after ':' becomes the first key, whatever its type, because next_precedence checked
// it. Later steps, `.key` or `.number` and `[expr]`, are taken only when they touch the previous
// token. So `v:a.b[0]` gives the path [a, b, [0]]; a space ends the path and leaves the rest to
// the Pratt loop.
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

// Chooses one prefix form from the token type, placed at that token's offset. Any token the switch
// does not handle falls through to the error at the end.
Expr* Parser::parse_prefix() {
  const Token& t = peek();
  uint32_t pos = t.offset;
  switch (t.type) {
    case Tok::Number: {
      advance();
      return make_literal(t, LiteralKind::Number);
    }
    // Adjacent string tokens merge when neither is dollar-quoted and their quote characters match,
    // or when the dialect treats double quotes as strings, so 'a' "b" also joins there.
    case Tok::String: {
      Literal* lit = make_literal(t, LiteralKind::String);
      advance();
      // Adjacent string literals form one literal ('a' 'b' -> 'ab').
      auto joins = [&] {
        return at(Tok::String) && t.quote != '$' && peek().quote != '$' &&
               (peek().quote == t.quote || traits_.double_quote_is_string);
      };
      if (joins()) {
        // raw spans every piece. value is rebuilt by walking back from the last piece to the first
        // and prepending each unquoted piece. Example: for 'a' 'b' 'c' the string grows "c", "bc",
        // "abc", and the walk stops at the first token's offset. The result is copied into the
        // arena.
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
    // As a prefix form, '?' is a positional parameter; after an expression, next_precedence makes
    // it an operator.
    case Tok::Question: {
      advance();
      auto* p = arena_.make<Parameter>();
      p->pos = pos;
      p->text = text(t);
      return p;
    }
    case Tok::Colon: {
      // `:name` with no space after the ':' is a named parameter. Its text is cut from the source,
      // running from the ':' to the end of the name. A ':' in any other position falls through to
      // "expected an expression".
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
    // The operand is parsed at kPrecUnary. '!' is first mapped to Not by the chain below, then
    // overwritten as Custom with the text "!".
    case Tok::Minus:
    case Tok::Plus:
    case Tok::Tilde:
    case Tok::Bang: {
      advance();
      auto* u = arena_.make<UnaryOp>();
      u->pos = pos;
      u->op = t.type == Tok::Minus   ? UnaryOperator::Minus
              : t.type == Tok::Plus  ? UnaryOperator::Plus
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
      // Only these four spellings are prefix operators; any other operator token at the start of
      // an expression is an error.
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
    case Tok::LParen: return parse_paren_expr();
    case Tok::LBracket: return parse_array_expr(false);
    case Tok::LBrace:
      // '{' starts a dictionary literal only with brace_literals or in DuckDB; otherwise it falls
      // through to the error.
      if (traits_.brace_literals || traits_.dialect == Dialect::DuckDb)
        return parse_dictionary(false);
      break;
    case Tok::Star: {
      if (at(Tok::Word, 1) && at_word("COLUMNS", 1) && at(Tok::LParen, 2) &&
          !peek(1).space_before) {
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
    case Tok::QuotedName: return parse_word_expr();
    default: break;
  }
  // The error message reflects the token: an invalid token, end of input, or anything else.
  if (t.type == Tok::Error) {
    fail("invalid token");
  } else if (t.type == Tok::End) {
    fail("unexpected end of input");
  } else {
    fail("expected an expression");
  }
  return nullptr;
}

// The subquery reading is tried first and undone if it fails. Then `()` is an empty Tuple, `(a,
// b)` or `(a,)` is a Tuple, and `(a)` is a Nested. Only the first item may be a lambda.
Expr* Parser::parse_paren_expr() {
  // Called on '('.
  uint32_t pos = peek().offset;
  if (paren_opens_query()) {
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
  // The Level guard is entered before '(' is consumed; when it reports not ok, the parse returns
  // null.
  Level level(*this);
  if (!level.ok) return nullptr;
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

// Arrow lambdas are tried only in the listed dialects. Whenever a name token is followed directly
// by '->', the result is a Lambda, never the JSON arrow operator, so `(j -> 'k')` is a lambda
// here.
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
      // Scans to the matching ')' and requires '->' right after it, so `(a, b) + 1` is not taken
      // as a lambda. End of input stops the scan and rules the lambda out.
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
          // A type is read only when the parameter is not followed by ',' or ')'. Types must be
          // all or none: `(x INT, y) -> e` has 2 parameters but 1 type and fails.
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
  // Keyword lambdas such as `LAMBDA x, y: body` need the lambda_keyword trait and a name followed
  // by ':' or ','.
  if (traits_.lambda_keyword && at_kw(K::LAMBDA) && at_name_token(1) &&
      (at(Tok::Colon, 2) || at(Tok::Comma, 2))) {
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
  // The options are entered only at one of their start words. EXCLUDE directly followed by ','
  // does not count, and EXCEPT and REPLACE need '('.
  bool any = at_kw(K::ILIKE) || (at_kw(K::EXCLUDE) && !at(Tok::Comma, 1)) ||
             (at_kw(K::EXCEPT) && at(Tok::LParen, 1)) ||
             (at_kw(K::REPLACE) && at(Tok::LParen, 1)) || at_kw(K::RENAME);
  if (!any) return wildcard;
  WildcardOptions* opts = parse_wildcard_option_list();
  if (!opts) return nullptr;
  // The options attach to whichever of the two wildcard node types was passed in.
  if (auto* w = wildcard->as<Wildcard>()) w->options = opts;
  if (auto* w = wildcard->as<QualifiedWildcard>()) w->options = opts;
  return wildcard;
}

// Each option is read at most once, in this fixed order: ILIKE, EXCLUDE, EXCEPT, REPLACE, RENAME.
// An option written after a later one is not consumed here: after REPLACE (...), a following
// EXCLUDE is left to the caller.
WildcardOptions* Parser::parse_wildcard_option_list() {
  auto* o = arena_.make<WildcardOptions>();
  if (eat_kw(K::ILIKE)) {
    // The ILIKE pattern must be a string literal.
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
    // The parenthesized EXCLUDE list accepts string names as one-part names and allows a trailing
    // comma. Without parentheses, exactly one dotted name is read.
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
  // The EXCEPT list takes dotted names only, with no strings and no trailing comma.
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
    // Each item is an expression, an optional AS, then the new name; a trailing comma before ')'
    // is allowed.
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
    // Without parentheses the loop runs once, because its condition requires parens, so only one
    // rename is read. With parentheses, a trailing comma is allowed.
    bool parens = eat(Tok::LParen);
    o->rename_parens = parens;
    do {
      if (parens && items.size() > 0 && at(Tok::RParen)) break;
      RenameItem r;
      ObjectName from;
      if (!parse_object_name(from)) return nullptr;
      // Only the last part of the source name is kept: `t.a AS b` renames a to b.
      r.from = from.parts.back();
      if (!expect_kw(K::AS) || !parse_ident(r.to)) return nullptr;
      items.push(r);
    } while (parens && eat(Tok::Comma));
    if (parens && !expect(Tok::RParen, "')'")) return nullptr;
    o->rename = items.finish(arena_);
  }
  return o;
}

}  // namespace tovu::sql::detail
