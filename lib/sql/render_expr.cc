// Canonical SQL text of names, data types and expressions.
#include <vector>

#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

// Upper-cases ASCII letters only; every other byte, including UTF-8 bytes, is copied unchanged.
void Renderer::upper(std::string_view s) {
  for (char c : s) o.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
}

// A quote of 0 marks an unquoted name, which is written as is. Otherwise ']' closes a '[' quote,
// any other quote closes itself, and each closing char inside the value is doubled: value a"b with
// '"' renders "a""b", and value x]y with '[' renders [x]]y].
void Renderer::ident(const Ident& id) {
  if (id.quote == 0) {
    o.append(id.value);
    return;
  }
  char open = id.quote;
  char close = open == '[' ? ']' : open;
  o.push_back(open);
  for (char c : id.value) {
    o.push_back(c);
    if (c == close) o.push_back(c);
  }
  o.push_back(close);
}

// Unquoted words are upper-cased like keywords, while quoted ones keep their text and quotes, so
// an unquoted zone renders as ZONE.
void Renderer::word(const Ident& id) {
  if (id.quote == 0) {
    upper(id.value);
  } else {
    ident(id);
  }
}

// Parts are joined by '.', and each keeps its own quotes, as in db."My Schema".t.
void Renderer::object_name(const ObjectName& n) {
  for (uint32_t i = 0; i < n.parts.size(); ++i) {
    if (i) o.push_back('.');
    ident(n.parts[i]);
  }
}

void Renderer::idents(const List<Ident>& ids) {
  for (uint32_t i = 0; i < ids.size(); ++i) {
    if (i) o.append(", ");
    ident(ids[i]);
  }
}

void Renderer::exprs(const List<Expr*>& list) {
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (i) o.append(", ");
    expr(*list[i]);
  }
}

// Null options render nothing. Clauses come out in a fixed order, ILIKE, EXCLUDE, EXCEPT, REPLACE,
// RENAME, whatever order they were written in, e.g. * EXCLUDE (a, b) REPLACE (x + 1 AS y).
void Renderer::wildcard_options(const WildcardOptions* w) {
  if (!w) return;
  if (w->ilike) {
    o.append(" ILIKE ");
    expr(*w->ilike);
  }
  if (!w->exclude.empty()) {
    // exclude_parens keeps EXCLUDE a and EXCLUDE (a) distinct, while a non-empty EXCEPT or REPLACE
    // gets parentheses regardless.
    o.append(w->exclude_parens ? " EXCLUDE (" : " EXCLUDE ");
    for (uint32_t i = 0; i < w->exclude.size(); ++i) {
      if (i) o.append(", ");
      object_name(w->exclude[i]);
    }
    if (w->exclude_parens) o.push_back(')');
  }
  if (!w->except.empty()) {
    o.append(" EXCEPT (");
    for (uint32_t i = 0; i < w->except.size(); ++i) {
      if (i) o.append(", ");
      object_name(w->except[i]);
    }
    o.push_back(')');
  }
  if (!w->replace.empty()) {
    o.append(" REPLACE (");
    for (uint32_t i = 0; i < w->replace.size(); ++i) {
      if (i) o.append(", ");
      expr(*w->replace[i].expr);
      o.append(" AS ");
      ident(w->replace[i].name);
    }
    o.push_back(')');
  }
  if (!w->rename.empty()) {
    o.append(w->rename_parens ? " RENAME (" : " RENAME ");
    for (uint32_t i = 0; i < w->rename.size(); ++i) {
      if (i) o.append(", ");
      ident(w->rename[i].from);
      o.append(" AS ");
      ident(w->rename[i].to);
    }
    if (w->rename_parens) o.push_back(')');
  }
}

// One line per node kind; each kind renders in its own function, grouped by family in
// render_expr.cc (names), render_operators.cc, render_functions.cc and render_literals.cc.
void Renderer::expr(const Expr& e) {
  // The switch has no default, so an ExprKind without a case here writes nothing.
  switch (e.kind) {
    case ExprKind::Identifier: return ident(e.cast<Identifier>().ident);
    case ExprKind::CompoundIdentifier: return render(e.cast<CompoundIdentifier>());
    case ExprKind::AccessChain: return render(e.cast<AccessChain>());
    case ExprKind::SemiStructuredAccess: return render(e.cast<SemiStructuredAccess>());
    case ExprKind::BinaryOp: return render(e.cast<BinaryOp>());
    case ExprKind::UnaryOp: return render(e.cast<UnaryOp>());
    // Nested keeps its parentheses, so (a + b) * c keeps its grouping when rendered.
    case ExprKind::Nested: return parenthesized(*e.cast<Nested>().expr);
    case ExprKind::Cast: return render(e.cast<Cast>());
    case ExprKind::Extract: return render(e.cast<Extract>());
    case ExprKind::Ceil: return render(e.cast<Ceil>());
    case ExprKind::Floor: return render(e.cast<Floor>());
    case ExprKind::Position: return render(e.cast<Position>());
    case ExprKind::Substring: return render(e.cast<Substring>());
    case ExprKind::Trim: return render(e.cast<Trim>());
    case ExprKind::Overlay: return render(e.cast<Overlay>());
    case ExprKind::Case: return render(e.cast<Case>());
    case ExprKind::Function: return function(e.cast<Function>());
    case ExprKind::StructLiteral: return render(e.cast<StructLiteral>());
    case ExprKind::Named: return render(e.cast<Named>());
    case ExprKind::Literal: return render(e.cast<Literal>());
    case ExprKind::TypedLiteral: return render(e.cast<TypedLiteral>());
    case ExprKind::Is: return render(e.cast<Is>());
    case ExprKind::IsDistinctFrom: return render(e.cast<IsDistinctFrom>());
    case ExprKind::InList: return render(e.cast<InList>());
    case ExprKind::InSubquery: return render(e.cast<InSubquery>());
    case ExprKind::InUnnest: return render(e.cast<InUnnest>());
    case ExprKind::Between: return render(e.cast<Between>());
    case ExprKind::Like: return render(e.cast<Like>());
    case ExprKind::AnyAll: return render(e.cast<AnyAll>());
    case ExprKind::Convert: return render(e.cast<Convert>());
    case ExprKind::AtTimeZone: return render(e.cast<AtTimeZone>());
    case ExprKind::Collate: return render(e.cast<Collate>());
    case ExprKind::Exists: return render(e.cast<Exists>());
    case ExprKind::Subquery: return parenthesized(*e.cast<Subquery>().query);
    case ExprKind::GroupingSets:
      return keyword_list("GROUPING SETS (", e.cast<GroupingSets>().sets);
    case ExprKind::Cube: return keyword_list("CUBE (", e.cast<Cube>().items);
    case ExprKind::Rollup: return keyword_list("ROLLUP (", e.cast<Rollup>().items);
    case ExprKind::Tuple: return keyword_list("(", e.cast<Tuple>().items);
    case ExprKind::Dictionary: return dict_entries(e.cast<Dictionary>().entries);
    case ExprKind::Map: return render(e.cast<Map>());
    case ExprKind::Array: return render(e.cast<Array>());
    case ExprKind::Interval: return render(e.cast<Interval>());
    case ExprKind::MatchAgainst: return render(e.cast<MatchAgainst>());
    case ExprKind::Wildcard: return render(e.cast<Wildcard>());
    case ExprKind::QualifiedWildcard: return render(e.cast<QualifiedWildcard>());
    case ExprKind::OuterJoinMarker: return render(e.cast<OuterJoinMarker>());
    case ExprKind::Prior: return render(e.cast<Prior>());
    case ExprKind::Lambda: return render(e.cast<Lambda>());
    // A parameter is appended exactly as its stored text.
    case ExprKind::Parameter: o.append(e.cast<Parameter>().text); return;
    case ExprKind::DatePart: return render(e.cast<DatePart>());
  }
}

void Renderer::parenthesized(const Expr& e) {
  o.push_back('(');
  expr(e);
  o.push_back(')');
}

// Same wrapping for a query, used for subquery expressions.
void Renderer::parenthesized(const Query& q) {
  o.push_back('(');
  query(q);
  o.push_back(')');
}

// `opening` ends with '(': GROUPING SETS (a, b), CUBE (a), (a, b).
void Renderer::keyword_list(const char* opening, const List<Expr*>& items) {
  o.append(opening);
  exprs(items);
  o.push_back(')');
}

void Renderer::render(const Wildcard& w) {
  o.push_back('*');
  wildcard_options(w.options);
}

void Renderer::render(const CompoundIdentifier& c) {
  for (uint32_t i = 0; i < c.parts.size(); ++i) {
    if (i) o.push_back('.');
    ident(c.parts[i]);
  }
}

// Accesses follow the root in order, as in a.b[1][2:3]. A slice prints its ':' even with missing
// bounds, and a second ':' only when has_stride is set, so a[1:2:] and a[1:2] stay distinct.
void Renderer::render(const AccessChain& c) {
  expr(*c.root);
  for (const Access& a : c.accesses) {
    switch (a.kind) {
      case AccessKind::Field:
        o.push_back('.');
        ident(a.field);
        break;
      case AccessKind::Subscript:
        o.push_back('[');
        expr(*a.index);
        o.push_back(']');
        break;
      case AccessKind::Slice:
        o.push_back('[');
        if (a.lower) expr(*a.lower);
        o.push_back(':');
        if (a.upper) expr(*a.upper);
        if (a.has_stride) {
          o.push_back(':');
          if (a.stride) expr(*a.stride);
        }
        o.push_back(']');
        break;
    }
  }
}

// The first key follows the value with ':' and later keys with '.', giving v:a.b[0]. A bracket
// element prints as [index] at any position, so if the path starts with one, the next key gets
// '.'.
void Renderer::render(const SemiStructuredAccess& s) {
  expr(*s.value);
  for (uint32_t i = 0; i < s.path.size(); ++i) {
    const PathElement& p = s.path[i];
    if (p.bracket) {
      o.push_back('[');
      expr(*p.index);
      o.push_back(']');
    } else {
      o.push_back(i == 0 ? ':' : '.');
      ident(p.key);
    }
  }
}

// When both are set, an expression qualifier is used instead of the object name.
void Renderer::render(const QualifiedWildcard& w) {
  if (w.qualifier_expr) {
    expr(*w.qualifier_expr);
  } else {
    object_name(w.qualifier);
  }
  o.append(".*");
  wildcard_options(w.options);
}

// The unit and the weekday are written as identifiers, not upper-cased, e.g. WEEK(MONDAY) keeps
// the case it was written in.
void Renderer::render(const DatePart& d) {
  ident(d.unit);
  if (d.has_weekday) {
    o.push_back('(');
    ident(d.weekday);
    o.push_back(')');
  }
}


}  // namespace tovu::sql::detail
