// Function calls: arguments, the clauses inside and after the argument list, and windows.
#include <vector>

#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

// parse_function_args skips the current token as the '(' without checking it.
Expr* Parser::parse_function_call(ObjectName name, uint32_t pos) {
  auto* f = arena_.make<Function>();
  f->pos = pos;
  f->name = name;
  if (!parse_function_args(f)) return nullptr;
  // A second argument list, as in quantile(0.5)(x), turns the first list into parameters: [0.5]
  // here, with x as the argument. Only the values are kept, and the quantifier is reset so that a
  // DISTINCT in the first list does not carry over.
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
  // Date-part marking runs only for dialects whose traits list date functions.
  if (!traits_.date_part_args.empty()) mark_date_part_arg(f);
  return f;
}

// Turns the bare word a date function reads as its unit into a DatePart, so that it is never
// taken for a column. A quoted name or a string stays what it is.
void Parser::mark_date_part_arg(Function* f) {
  // Only a plain argument list with no parameters and a single unquoted name qualifies. A
  // qualified name such as s.DATEDIFF is left alone.
  if (f->args_kind != FunctionArgsKind::List || f->has_parameters || f->name.parts.size() != 1 ||
      f->name.parts[0].quoted()) {
    return;
  }
  std::string_view name = f->name.parts[0].value;
  // The first entry that matches both the name and the argument count decides. Every path after
  // such a match returns.
  for (const DatePartArg& d : traits_.date_part_args) {
    if (f->args.size() < d.min_args || f->args.size() > d.max_args || !iequals(name, d.name))
      continue;
    FunctionArg& arg = f->args.items[d.index];
    // A named or VARIADIC argument, or one with no value, is left as it is.
    if (arg.op != ArgOperator::None || arg.variadic || !arg.value) return;
    const Ident* unit = nullptr;
    const Ident* weekday = nullptr;
    // A bare identifier becomes the unit. For example, with index 0, DATEDIFF(DAY, a, b) turns DAY
    // into a DatePart.
    if (const auto* id = arg.value->as<Identifier>()) {
      unit = &id->ident;
    } else if (const auto* week = arg.value->as<Function>();
               week && week->name.parts.size() == 1 && iequals(week->name.parts[0].value, "WEEK") &&
               week->args_kind == FunctionArgsKind::List && week->args.size() == 1 &&
               week->args[0].op == ArgOperator::None && week->args[0].value->as<Identifier>() &&
               !week->over && !week->has_over_name && !week->filter) {
      // BigQuery WEEK(MONDAY): a week that starts on the given day.
      unit = &week->name.parts[0];
      weekday = &week->args[0].value->as<Identifier>()->ident;
    }
    // Quoting keeps a name as written. For example, DATEDIFF("DAY", a, b) stays an Identifier.
    if (!unit || unit->quoted() || (weekday && weekday->quoted())) return;
    auto* part = arena_.make<DatePart>();
    part->pos = arg.value->pos;
    part->unit = *unit;
    if (weekday) {
      part->weekday = *weekday;
      part->has_weekday = true;
    }
    // The argument is replaced in place in the arena list. Its position is kept from the replaced
    // expression.
    arg.value = part;
    return;
  }
}

bool Parser::parse_function_args(Function* f) {
  // Each argument list counts as one nesting level.
  Level level(*this);
  if (!level.ok) return false;
  advance();  // '('
  f->args_kind = FunctionArgsKind::List;
  if (eat(Tok::RParen)) return true;
  // A query is tried first and is kept only if ')' follows it directly. Otherwise the parser goes
  // back and reads ordinary arguments. VALUES never starts a subquery argument here.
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
  // A list may open directly with ORDER BY or a JSON clause and have no arguments at all.
  if (!at(Tok::RParen) && !(at_kw(K::ORDER) && at_kw(K::BY, 1)) && !at_json_clause()) {
    while (true) {
      FunctionArg a;
      if (!parse_function_arg(a)) return false;
      args.push(a);
      if (!eat(Tok::Comma)) break;
      // A trailing comma is accepted, as in f(a, b,).
      if (at(Tok::RParen)) break;  // trailing comma
    }
  }
  f->args = args.finish(arena_);
  // Clauses inside the argument list.
  while (true) {
    if ((at_kw(K::IGNORE) || at_kw(K::RESPECT)) && at_kw(K::NULLS, 1)) {
      f->inner_null_treatment =
          at_kw(K::IGNORE) ? NullTreatment::IgnoreNulls : NullTreatment::RespectNulls;
      advance();
      advance();
    } else if (at_kw(K::ORDER) && at_kw(K::BY, 1)) {
      advance();
      advance();
      if (!parse_order_by_list(f->order_by)) return false;
    } else if (at_kw(K::HAVING) && (at_word("MAX", 1) || at_word("MIN", 1))) {
      // having_max is 1 for HAVING MAX and 0 for HAVING MIN.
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
      // The JSON clauses are kept as text up to the list's closing ')'.
      f->json_clauses = capture_until([] { return false; });
    } else {
      break;
    }
  }
  return expect(Tok::RParen, "')'");
}

bool Parser::parse_function_arg(FunctionArg& a) {
  // This branch is BigQuery only. MODEL, TABLE or CONNECTION must be followed by a name whose
  // first token is not followed by '('. The whole argument is kept as a Parameter whose text is
  // the joined tokens, for example "MODEL `p.d.m`".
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
  // VARIADIC is a prefix unless ',' or ')' follows it, in which case it is the argument itself.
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
  // In JSON_OBJECT('k' VALUE v), the string 'k' becomes name_expr and v the value.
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
    // The FORMAT JSON text runs to a ',' or a JSON clause at depth 0, or to the list's closing
    // ')'.
    a.format = capture_until([this] { return at(Tok::Comma) || at_json_clause(); });
  }
  return true;
}

bool Parser::parse_function_tail(Function* f) {
  // The clauses after the list are read in a fixed order: WITHIN GROUP, FILTER, null treatment,
  // EXPORT_STATE, then OVER. A clause out of that order is left unconsumed.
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
  // OVER takes either a parenthesized spec or the name of a window.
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
    // After a ',', trailing_comma_end lets the list end without another item. The first item is
    // always parsed.
    if (items.size() > 0 && trailing_comma_end()) break;
    OrderByExpr o;
    o.expr = parse_expr();
    if (!o.expr) return false;
    if (eat_kw(K::ASC)) {
      o.asc = 1;
    } else if (eat_kw(K::DESC)) {
      o.asc = 0;
    } else if (at_kw(K::USING) && type(1) >= Tok::Star && type(1) <= Tok::Operator) {
      // PostgreSQL's sort operator: one operator token, kept as written.
      advance();
      o.using_operator = text_at();
      advance();
    }
    // nulls_first is 1 for FIRST and 0 for LAST. Without NULLS FIRST or NULLS LAST it keeps its
    // default.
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
  // UNBOUNDED leaves offset null. An explicit offset is read at comparison precedence, so in
  // BETWEEN 1 AND 2 the AND is not taken into the bound.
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
  // Any leading name other than the clause keywords is the base window, as in OVER (w ORDER BY x).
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
    fr->units = at_kw(K::ROWS)    ? FrameUnits::Rows
                : at_kw(K::RANGE) ? FrameUnits::Range
                                  : FrameUnits::Groups;
    advance();
    // Without BETWEEN only the start is set, and has_end stays false.
    if (eat_kw(K::BETWEEN)) {
      if (!parse_frame_bound(*this, fr->start) || !expect_kw(K::AND) ||
          !parse_frame_bound(*this, fr->end)) {
        return nullptr;
      }
      fr->has_end = true;
    } else if (!parse_frame_bound(*this, fr->start)) {
      return nullptr;
    }
    if (at_kw(K::EXCLUDE)) {
      advance();
      ListBuilder<Ident> words(scratch_.idents);
      // Every Word token is collected until a non-word appears. This covers EXCLUDE CURRENT ROW
      // and EXCLUDE NO OTHERS without checking the words.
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

}  // namespace tovu::sql::detail
