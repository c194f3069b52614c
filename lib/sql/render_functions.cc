// Canonical SQL text of function calls, windows and the functions with their own syntax (CAST,
// EXTRACT, SUBSTRING ... FROM ... FOR, TRIM, CASE, ...).
#include <vector>

#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

// Writes optional VARIADIC, then, for a named argument, its name and operator text, then the value
// and any FORMAT text. The name is an expression when name_expr is set and an identifier
// otherwise. Arrow with name a and value 1 gives "a => 1".
void Renderer::function_arg(const FunctionArg& a) {
  if (a.variadic) o.append("VARIADIC ");
  if (a.op != ArgOperator::None) {
    if (a.name_expr) {
      expr(*a.name_expr);
    } else {
      ident(a.name);
    }
    // The None case cannot be reached here because of the enclosing check; it only keeps every
    // enumerator covered by the switch.
    switch (a.op) {
      case ArgOperator::Arrow: o.append(" => "); break;
      case ArgOperator::Assign: o.append(" := "); break;
      case ArgOperator::Equals: o.append(" = "); break;
      case ArgOperator::Colon: o.append(": "); break;
      case ArgOperator::Value: o.append(" VALUE "); break;
      case ArgOperator::None: break;
    }
  }
  expr(*a.value);
  // format is stored text appended verbatim.
  if (!a.format.empty()) {
    o.append(" FORMAT ");
    o.append(a.format);
  }
}

void Renderer::function_args(const List<FunctionArg>& args) {
  for (uint32_t i = 0; i < args.size(); ++i) {
    if (i) o.append(", ");
    function_arg(args[i]);
  }
}

void Renderer::function(const Function& f) {
  // args is a local object, so the receiver shift below changes only its items and count, not
  // f.args.
  List<FunctionArg> args = f.args;
  // Method syntax stores the receiver as the first argument: with args [x, y] and name f, the
  // output is "x.f(y)". It requires at least one argument.
  if (f.method_syntax) {
    expr(*args[0].value);
    o.push_back('.');
    args.items += 1;
    args.count -= 1;
  }
  object_name(f.name);
  // A None args kind writes the bare name with no parentheses. It also skips parameters, WITHIN
  // GROUP, FILTER, null treatment, EXPORT_STATE and OVER.
  if (f.args_kind == FunctionArgsKind::None) return;
  // Parameters form a separate parenthesized list before the arguments, as in "f(p)(a)".
  if (f.has_parameters) {
    o.push_back('(');
    exprs(f.parameters);
    o.push_back(')');
  }
  o.push_back('(');
  if (f.args_kind == FunctionArgsKind::Subquery) {
    query(*f.subquery);
  } else {
    if (f.quantifier == SetQuantifier::Distinct) o.append("DISTINCT ");
    if (f.quantifier == SetQuantifier::All) o.append("ALL ");
    function_args(args);
    // This null treatment sits inside the parentheses, after the arguments. The other null
    // treatment is written after the closing parenthesis.
    if (f.inner_null_treatment != NullTreatment::None) {
      o.append(f.inner_null_treatment == NullTreatment::IgnoreNulls ? " IGNORE NULLS"
                                                                    : " RESPECT NULLS");
    }
    if (f.having_value) {
      // having_max equal to 1 writes MAX; any other value writes MIN.
      o.append(f.having_max == 1 ? " HAVING MAX " : " HAVING MIN ");
      expr(*f.having_value);
    }
    if (!f.order_by.empty()) {
      o.append(" ORDER BY ");
      order_by(f.order_by);
    }
    if (f.limit) {
      o.append(" LIMIT ");
      expr(*f.limit);
    }
    if (f.offset) {
      o.append(" OFFSET ");
      expr(*f.offset);
    }
    if (f.separator) {
      o.append(" SEPARATOR ");
      expr(*f.separator);
    }
    if (!f.json_clauses.empty()) {
      // json_clauses is stored text. It gets a leading space only when arguments come before it,
      // so it directly follows "(" when there are none.
      if (!args.empty()) o.push_back(' ');
      o.append(f.json_clauses);
    }
  }
  o.push_back(')');
  if (f.has_within_group) {
    o.append(" WITHIN GROUP (ORDER BY ");
    order_by(f.within_group);
    o.push_back(')');
  }
  if (f.filter) {
    o.append(" FILTER (WHERE ");
    expr(*f.filter);
    o.push_back(')');
  }
  if (f.null_treatment != NullTreatment::None) {
    o.append(f.null_treatment == NullTreatment::IgnoreNulls ? " IGNORE NULLS" : " RESPECT NULLS");
  }
  if (f.export_state) o.append(" EXPORT_STATE");
  // An inline window spec wins over a named window when both are set.
  if (f.over) {
    o.append(" OVER ");
    window_spec(*f.over);
  } else if (f.has_over_name) {
    o.append(" OVER ");
    ident(f.over_name);
  }
}

// asc and nulls_first have three states: 1 and 0 write ASC/DESC or NULLS FIRST/NULLS LAST, and any
// other value writes nothing. The USING operator text goes between the direction and NULLS.
void Renderer::order_by(const List<OrderByExpr>& items) {
  for (uint32_t i = 0; i < items.size(); ++i) {
    if (i) o.append(", ");
    expr(*items[i].expr);
    if (items[i].asc == 1) o.append(" ASC");
    if (items[i].asc == 0) o.append(" DESC");
    if (!items[i].using_operator.empty()) {
      o.append(" USING ");
      o.append(items[i].using_operator);
    }
    if (items[i].nulls_first == 1) o.append(" NULLS FIRST");
    if (items[i].nulls_first == 0) o.append(" NULLS LAST");
  }
}

// A bound that is not the current row and has no offset is UNBOUNDED. Any kind other than
// Preceding writes FOLLOWING.
void Renderer::frame_bound(const FrameBound& b) {
  if (b.kind == FrameBoundKind::CurrentRow) {
    o.append("CURRENT ROW");
    return;
  }
  if (b.offset) {
    expr(*b.offset);
  } else {
    o.append("UNBOUNDED");
  }
  o.append(b.kind == FrameBoundKind::Preceding ? " PRECEDING" : " FOLLOWING");
}

void Renderer::window_spec(const WindowSpec& w) {
  o.push_back('(');
  bool sep = false;
  // space puts one space before every part except the first, so "(w ORDER BY x)" gets no leading
  // space and an empty spec gives "()".
  auto space = [&] {
    if (sep) o.push_back(' ');
    sep = true;
  };
  if (w.has_base_window) {
    space();
    ident(w.base_window);
  }
  if (!w.partition_by.empty()) {
    space();
    o.append("PARTITION BY ");
    exprs(w.partition_by);
  }
  if (!w.order_by.empty()) {
    space();
    o.append("ORDER BY ");
    order_by(w.order_by);
  }
  if (w.frame) {
    space();
    const WindowFrame& f = *w.frame;
    // Any units value other than Rows and Range writes GROUPS.
    o.append(f.units == FrameUnits::Rows    ? "ROWS "
             : f.units == FrameUnits::Range ? "RANGE "
                                            : "GROUPS ");
    // Without has_end only the start bound is written, as "ROWS 3 PRECEDING". With it, the output
    // is "ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW".
    if (f.has_end) {
      o.append("BETWEEN ");
      frame_bound(f.start);
      o.append(" AND ");
      frame_bound(f.end);
    } else {
      frame_bound(f.start);
    }
    if (!f.exclude.empty()) {
      o.append(" EXCLUDE");
      for (const Ident& w2 : f.exclude) {
        o.push_back(' ');
        word(w2);
      }
    }
  }
  o.push_back(')');
}

void Renderer::render(const Cast& c) {
  // The double-colon forms are postfix, "x::INT" or "x?::INT", and take no FORMAT clause.
  if (c.cast_kind == CastKind::DoubleColon || c.cast_kind == CastKind::TryDoubleColon) {
    expr(*c.expr);
    o.append(c.cast_kind == CastKind::DoubleColon ? "::" : "?::");
    data_type(*c.type);
    return;
  }
  // Any function-form kind other than Cast and TryCast writes SAFE_CAST.
  o.append(c.cast_kind == CastKind::Cast      ? "CAST("
           : c.cast_kind == CastKind::TryCast ? "TRY_CAST("
                                              : "SAFE_CAST(");
  expr(*c.expr);
  o.append(" AS ");
  data_type(*c.type);
  if (c.format) {
    o.append(" FORMAT ");
    expr(*c.format);
  }
  o.push_back(')');
}

void Renderer::render(const Extract& x) {
  o.append("EXTRACT(");
  word(x.field);
  // comma_syntax chooses "EXTRACT(YEAR, d)" over "EXTRACT(YEAR FROM d)".
  o.append(x.comma_syntax ? ", " : " FROM ");
  expr(*x.expr);
  o.push_back(')');
}

// Shared by CEIL and FLOOR: "CEIL(x TO DAY)" when has_field is set, plus an optional ", scale"
// afterwards. e must not be null; scale may be.
void Renderer::ceil_floor(const char* name, const Expr* e, const Ident& field, bool has_field,
                          const Expr* scale) {
  o.append(name);
  o.push_back('(');
  expr(*e);
  if (has_field) {
    o.append(" TO ");
    word(field);
  }
  if (scale) {
    o.append(", ");
    expr(*scale);
  }
  o.push_back(')');
}

void Renderer::render(const Ceil& c) {
  ceil_floor("CEIL", c.expr, c.to_field, c.has_to_field, c.scale);
}

void Renderer::render(const Floor& c) {
  ceil_floor("FLOOR", c.expr, c.to_field, c.has_to_field, c.scale);
}

void Renderer::render(const Position& p) {
  o.append("POSITION(");
  expr(*p.needle);
  o.append(" IN ");
  expr(*p.haystack);
  o.push_back(')');
}

void Renderer::render(const Substring& s) {
  o.append(s.substr ? "SUBSTR(" : "SUBSTRING(");
  expr(*s.expr);
  // keyword_syntax gives "SUBSTRING(s FROM 2 FOR 3)", and otherwise the output is "SUBSTRING(s, 2,
  // 3)". Either part may be absent.
  if (s.keyword_syntax) {
    if (s.from) {
      o.append(" FROM ");
      expr(*s.from);
    }
    if (s.length) {
      o.append(" FOR ");
      expr(*s.length);
    }
  } else {
    if (s.from) {
      o.append(", ");
      expr(*s.from);
    }
    if (s.length) {
      o.append(", ");
      expr(*s.length);
    }
  }
  o.push_back(')');
}

void Renderer::render(const Trim& t) {
  o.append("TRIM(");
  if (t.where != TrimWhere::None) {
    o.append(t.where == TrimWhere::Both      ? "BOTH "
             : t.where == TrimWhere::Leading ? "LEADING "
                                             : "TRAILING ");
  }
  if (t.what) {
    expr(*t.what);
    o.push_back(' ');
  }
  // FROM is written only when a side or a trim string came first, so a bare "TRIM(s)" stays bare.
  // The characters follow the source with commas, as in "TRIM(s, 'x')".
  if (t.where != TrimWhere::None || t.what) o.append("FROM ");
  expr(*t.expr);
  for (const Expr* c : t.characters) {
    o.append(", ");
    expr(*c);
  }
  o.push_back(')');
}

void Renderer::render(const Overlay& v) {
  o.append("OVERLAY(");
  expr(*v.expr);
  o.append(" PLACING ");
  expr(*v.what);
  o.append(" FROM ");
  expr(*v.from);
  if (v.length) {
    o.append(" FOR ");
    expr(*v.length);
  }
  o.push_back(')');
}

void Renderer::render(const Convert& c) {
  o.append("CONVERT(");
  expr(*c.expr);
  // using_charset picks "CONVERT(x USING cs)" over "CONVERT(x, type)".
  if (c.using_charset) {
    o.append(" USING ");
    object_name(c.charset);
  } else {
    o.append(", ");
    data_type(*c.type);
  }
  o.push_back(')');
}

void Renderer::render(const MatchAgainst& m) {
  o.append("MATCH (");
  idents(m.columns);
  o.append(") AGAINST (");
  expr(*m.against);
  // Each modifier word follows the search expression inside the AGAINST parentheses.
  for (const Ident& w : m.modifier) {
    o.push_back(' ');
    word(w);
  }
  o.push_back(')');
}

void Renderer::render(const Case& c) {
  o.append("CASE");
  // An operand makes a simple CASE ("CASE x WHEN 1 THEN ..."); without one, each WHEN holds a full
  // condition.
  if (c.operand) {
    o.push_back(' ');
    expr(*c.operand);
  }
  for (const WhenClause& w : c.whens) {
    o.append(" WHEN ");
    expr(*w.condition);
    o.append(" THEN ");
    expr(*w.result);
  }
  if (c.else_result) {
    o.append(" ELSE ");
    expr(*c.else_result);
  }
  o.append(" END");
}

}  // namespace tovu::sql::detail
