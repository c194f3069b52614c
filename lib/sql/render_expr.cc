// Canonical SQL text of names, data types and expressions.
#include <vector>

#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

void Renderer::upper(std::string_view s) {
  for (char c : s) o.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
}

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

void Renderer::word(const Ident& id) {
  if (id.quote == 0) {
    upper(id.value);
  } else {
    ident(id);
  }
}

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

void Renderer::data_type(const DataType& t) {
  switch (t.kind) {
    case DataTypeKind::Named: {
      for (uint32_t i = 0; i < t.words.size(); ++i) {
        if (i) o.push_back(t.dotted ? '.' : ' ');
        if (t.dotted) {
          ident(t.words[i]);
        } else {
          word(t.words[i]);
        }
      }
      if (t.has_params) {
        o.push_back('(');
        for (uint32_t i = 0; i < t.params.size(); ++i) {
          if (i) o.push_back(',');
          type_param(t.params[i]);
        }
        o.push_back(')');
      }
      for (const Ident& w : t.suffix_words) {
        o.push_back(' ');
        word(w);
      }
      break;
    }
    case DataTypeKind::Array:
      switch (t.array_style) {
        case ArrayTypeStyle::Angle:
          o.append("ARRAY<");
          data_type(*t.element);
          o.push_back('>');
          break;
        case ArrayTypeStyle::Parens:
          o.append("ARRAY(");
          data_type(*t.element);
          o.push_back(')');
          break;
        case ArrayTypeStyle::Suffix:
          data_type(*t.element);
          o.push_back('[');
          o.append(t.array_size);
          o.push_back(']');
          break;
        case ArrayTypeStyle::Keyword:
          data_type(*t.element);
          o.append(" ARRAY");
          break;
      }
      break;
    case DataTypeKind::Struct: {
      bool angle = t.struct_style == StructTypeStyle::Angle;
      o.append(t.struct_style == StructTypeStyle::Row      ? "ROW("
               : t.struct_style == StructTypeStyle::Object ? "OBJECT("
               : angle                                     ? "STRUCT<"
                                                           : "STRUCT(");
      struct_fields(t.fields);
      o.push_back(angle ? '>' : ')');
      break;
    }
    case DataTypeKind::Map:
      o.append(t.map_parens ? "MAP(" : "MAP<");
      data_type(*t.key);
      o.append(", ");
      data_type(*t.value);
      o.push_back(t.map_parens ? ')' : '>');
      break;
  }
}

void Renderer::type_param(std::string_view p) {
  bool space = false;
  char quote = 0;
  for (char c : p) {
    if (quote) {
      o.push_back(c);
      if (c == quote) quote = 0;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space) o.push_back(' ');
    space = false;
    if (c == '\'' || c == '"' || c == '`') quote = c;
    o.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
}

void Renderer::struct_fields(const List<StructTypeField>& fields) {
  for (uint32_t i = 0; i < fields.size(); ++i) {
    if (i) o.append(", ");
    if (fields[i].has_name) {
      ident(fields[i].name);
      o.push_back(' ');
    }
    data_type(*fields[i].type);
  }
}

const char* Renderer::binary_op_text(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Plus: return "+";
    case BinaryOperator::Minus: return "-";
    case BinaryOperator::Multiply: return "*";
    case BinaryOperator::Divide: return "/";
    case BinaryOperator::Modulo: return "%";
    case BinaryOperator::IntegerDivide: return "DIV";
    case BinaryOperator::DuckIntegerDivide: return "//";
    case BinaryOperator::StringConcat: return "||";
    case BinaryOperator::Eq: return "=";
    case BinaryOperator::DoubleEq: return "==";
    case BinaryOperator::NotEq: return "<>";
    case BinaryOperator::BangNotEq: return "!=";
    case BinaryOperator::Lt: return "<";
    case BinaryOperator::LtEq: return "<=";
    case BinaryOperator::Gt: return ">";
    case BinaryOperator::GtEq: return ">=";
    case BinaryOperator::Spaceship: return "<=>";
    case BinaryOperator::And: return "AND";
    case BinaryOperator::Or: return "OR";
    case BinaryOperator::Xor: return "XOR";
    case BinaryOperator::BitwiseOr: return "|";
    case BinaryOperator::BitwiseAnd: return "&";
    case BinaryOperator::BitwiseXor: return "^";
    case BinaryOperator::ShiftLeft: return "<<";
    case BinaryOperator::ShiftRight: return ">>";
    case BinaryOperator::Arrow: return "->";
    case BinaryOperator::LongArrow: return "->>";
    case BinaryOperator::HashArrow: return "#>";
    case BinaryOperator::HashLongArrow: return "#>>";
    case BinaryOperator::AtArrow: return "@>";
    case BinaryOperator::ArrowAt: return "<@";
    case BinaryOperator::Question: return "?";
    case BinaryOperator::QuestionPipe: return "?|";
    case BinaryOperator::QuestionAnd: return "?&";
    case BinaryOperator::AtQuestion: return "@?";
    case BinaryOperator::AtAt: return "@@";
    case BinaryOperator::Overlaps: return "&&";
    case BinaryOperator::Exponent: return "^";
    case BinaryOperator::RegexMatch: return "~";
    case BinaryOperator::RegexIMatch: return "~*";
    case BinaryOperator::RegexNotMatch: return "!~";
    case BinaryOperator::RegexNotIMatch: return "!~*";
    case BinaryOperator::LikeOp: return "~~";
    case BinaryOperator::ILikeOp: return "~~*";
    case BinaryOperator::NotLikeOp: return "!~~";
    case BinaryOperator::NotILikeOp: return "!~~*";
    case BinaryOperator::Custom: return "";
  }
  return "";
}

void Renderer::binary_op(BinaryOperator op, std::string_view custom) {
  if (op == BinaryOperator::Custom) {
    o.append(custom);
  } else {
    o.append(binary_op_text(op));
  }
}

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
    o.append(f.units == FrameUnits::Rows ? "ROWS " : f.units == FrameUnits::Range ? "RANGE " : "GROUPS ");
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

void Renderer::function_arg(const FunctionArg& a) {
  if (a.variadic) o.append("VARIADIC ");
  if (a.op != ArgOperator::None) {
    if (a.name_expr) {
      expr(*a.name_expr);
    } else {
      ident(a.name);
    }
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
  object_name(f.name);
  if (f.args_kind == FunctionArgsKind::None) return;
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
    function_args(f.args);
    if (f.inner_null_treatment != NullTreatment::None) {
      o.append(f.inner_null_treatment == NullTreatment::IgnoreNulls ? " IGNORE NULLS" : " RESPECT NULLS");
    }
    if (f.having_value) {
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
      if (!f.args.empty()) o.push_back(' ');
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
  if (f.over) {
    o.append(" OVER ");
    window_spec(*f.over);
  } else if (f.has_over_name) {
    o.append(" OVER ");
    ident(f.over_name);
  }
}

void Renderer::wildcard_options(const WildcardOptions* w) {
  if (!w) return;
  if (w->ilike) {
    o.append(" ILIKE ");
    expr(*w->ilike);
  }
  if (!w->exclude.empty()) {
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

void Renderer::dict_entries(const List<DictionaryEntry>& entries) {
  o.push_back('{');
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (i) o.append(", ");
    expr(*entries[i].key);
    o.append(": ");
    expr(*entries[i].value);
  }
  o.push_back('}');
}

const char* Renderer::like_text(LikeKind k) {
  switch (k) {
    case LikeKind::Like: return "LIKE";
    case LikeKind::ILike: return "ILIKE";
    case LikeKind::SimilarTo: return "SIMILAR TO";
    case LikeKind::RLike: return "RLIKE";
    case LikeKind::Regexp: return "REGEXP";
    case LikeKind::Glob: return "GLOB";
  }
  return "LIKE";
}

const char* Renderer::quantifier_text(Quantifier q) {
  switch (q) {
    case Quantifier::Any: return "ANY";
    case Quantifier::All: return "ALL";
    case Quantifier::Some: return "SOME";
    case Quantifier::None: return "";
  }
  return "";
}

void Renderer::ceil_floor(const char* name, const Expr* e, const Ident& field, bool has_field, const Expr* scale) {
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

void Renderer::expr(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Identifier:
      ident(e.cast<Identifier>().ident);
      return;
    case ExprKind::CompoundIdentifier: {
      const auto& c = e.cast<CompoundIdentifier>();
      for (uint32_t i = 0; i < c.parts.size(); ++i) {
        if (i) o.push_back('.');
        ident(c.parts[i]);
      }
      return;
    }
    case ExprKind::AccessChain: {
      const auto& c = e.cast<AccessChain>();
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
      return;
    }
    case ExprKind::SemiStructuredAccess: {
      const auto& s = e.cast<SemiStructuredAccess>();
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
      return;
    }
    case ExprKind::BinaryOp: {
      // Long chains (a || b || c ...) nest to the left without limit: walk that spine with a
      // loop so that rendering never recurses once per operator.
      std::vector<const BinaryOp*> spine;
      const Expr* cur = &e;
      while (cur->kind == ExprKind::BinaryOp) {
        spine.push_back(&cur->cast<BinaryOp>());
        cur = spine.back()->left;
      }
      expr(*cur);
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        o.push_back(' ');
        binary_op((*it)->op, (*it)->op_text);
        o.push_back(' ');
        expr(*(*it)->right);
      }
      return;
    }
    case ExprKind::UnaryOp: {
      const auto& u = e.cast<UnaryOp>();
      switch (u.op) {
        case UnaryOperator::Plus: o.push_back('+'); break;
        case UnaryOperator::Minus: o.push_back('-'); break;
        case UnaryOperator::Not: o.append("NOT "); break;
        case UnaryOperator::BitwiseNot: o.push_back('~'); break;
        case UnaryOperator::Custom: o.append(u.op_text); break;
      }
      std::size_t at = o.size();
      expr(*u.operand);
      // Keep "- -a" and "- +a" apart ("--" would start a comment).
      if (u.op != UnaryOperator::Not && at < o.size() && at > 0 &&
          (o[at] == '-' || o[at] == '+' || o[at] == '~' || o[at] == '!' || o[at] == '@' ||
           o[at] == '|' || o[at - 1] == '!' || o[at - 1] == '@' || o[at - 1] == '/')) {
        o.insert(at, 1, ' ');
      }
      return;
    }
    case ExprKind::Nested:
      o.push_back('(');
      expr(*e.cast<Nested>().expr);
      o.push_back(')');
      return;
    case ExprKind::Cast: {
      const auto& c = e.cast<Cast>();
      if (c.cast_kind == CastKind::DoubleColon || c.cast_kind == CastKind::TryDoubleColon) {
        expr(*c.expr);
        o.append(c.cast_kind == CastKind::DoubleColon ? "::" : "?::");
        data_type(*c.type);
        return;
      }
      o.append(c.cast_kind == CastKind::Cast ? "CAST(" : c.cast_kind == CastKind::TryCast ? "TRY_CAST(" : "SAFE_CAST(");
      expr(*c.expr);
      o.append(" AS ");
      data_type(*c.type);
      if (c.format) {
        o.append(" FORMAT ");
        expr(*c.format);
      }
      o.push_back(')');
      return;
    }
    case ExprKind::Extract: {
      const auto& x = e.cast<Extract>();
      o.append("EXTRACT(");
      word(x.field);
      o.append(x.comma_syntax ? ", " : " FROM ");
      expr(*x.expr);
      o.push_back(')');
      return;
    }
    case ExprKind::Ceil: {
      const auto& c = e.cast<Ceil>();
      ceil_floor("CEIL", c.expr, c.to_field, c.has_to_field, c.scale);
      return;
    }
    case ExprKind::Floor: {
      const auto& c = e.cast<Floor>();
      ceil_floor("FLOOR", c.expr, c.to_field, c.has_to_field, c.scale);
      return;
    }
    case ExprKind::Position: {
      const auto& p = e.cast<Position>();
      o.append("POSITION(");
      expr(*p.needle);
      o.append(" IN ");
      expr(*p.haystack);
      o.push_back(')');
      return;
    }
    case ExprKind::Substring: {
      const auto& s = e.cast<Substring>();
      o.append(s.substr ? "SUBSTR(" : "SUBSTRING(");
      expr(*s.expr);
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
      return;
    }
    case ExprKind::Trim: {
      const auto& t = e.cast<Trim>();
      o.append("TRIM(");
      if (t.where != TrimWhere::None) {
        o.append(t.where == TrimWhere::Both ? "BOTH " : t.where == TrimWhere::Leading ? "LEADING " : "TRAILING ");
      }
      if (t.what) {
        expr(*t.what);
        o.push_back(' ');
      }
      if (t.where != TrimWhere::None || t.what) o.append("FROM ");
      expr(*t.expr);
      for (const Expr* c : t.characters) {
        o.append(", ");
        expr(*c);
      }
      o.push_back(')');
      return;
    }
    case ExprKind::Overlay: {
      const auto& v = e.cast<Overlay>();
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
      return;
    }
    case ExprKind::Case: {
      const auto& c = e.cast<Case>();
      o.append("CASE");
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
      return;
    }
    case ExprKind::Function:
      function(e.cast<Function>());
      return;
    case ExprKind::StructLiteral: {
      const auto& s = e.cast<StructLiteral>();
      o.append("STRUCT");
      if (s.has_types) {
        o.push_back('<');
        struct_fields(s.fields);
        o.push_back('>');
      }
      o.push_back('(');
      exprs(s.values);
      o.push_back(')');
      return;
    }
    case ExprKind::Named: {
      const auto& n = e.cast<Named>();
      expr(*n.expr);
      o.append(" AS ");
      ident(n.name);
      return;
    }
    case ExprKind::Literal: {
      const auto& l = e.cast<Literal>();
      if (l.literal_kind == LiteralKind::Boolean || l.literal_kind == LiteralKind::Null) {
        upper(l.raw);
      } else {
        o.append(l.raw);
      }
      return;
    }
    case ExprKind::TypedLiteral: {
      const auto& t = e.cast<TypedLiteral>();
      data_type(*t.type);
      o.push_back(' ');
      o.append(t.literal->raw);
      return;
    }
    case ExprKind::Is: {
      const auto& i = e.cast<Is>();
      expr(*i.expr);
      if (i.postfix_keyword) {
        o.append(i.negated ? " NOTNULL" : " ISNULL");
        return;
      }
      o.append(i.negated ? " IS NOT " : " IS ");
      if (i.has_normal_form) {
        word(i.normal_form);
        o.push_back(' ');
      }
      switch (i.is_kind) {
        case IsKind::Null: o.append("NULL"); break;
        case IsKind::True: o.append("TRUE"); break;
        case IsKind::False: o.append("FALSE"); break;
        case IsKind::Unknown: o.append("UNKNOWN"); break;
        case IsKind::Normalized: o.append("NORMALIZED"); break;
        case IsKind::Json:
          o.append("JSON");
          for (const Ident& w : i.json_words) {
            o.push_back(' ');
            word(w);
          }
          break;
      }
      return;
    }
    case ExprKind::IsDistinctFrom: {
      const auto& d = e.cast<IsDistinctFrom>();
      expr(*d.left);
      o.append(d.negated ? " IS NOT DISTINCT FROM " : " IS DISTINCT FROM ");
      expr(*d.right);
      return;
    }
    case ExprKind::InList: {
      const auto& l = e.cast<InList>();
      expr(*l.expr);
      if (l.unparenthesized) {
        o.append(l.negated ? " NOT IN " : " IN ");
        exprs(l.list);
        return;
      }
      o.append(l.negated ? " NOT IN (" : " IN (");
      exprs(l.list);
      o.push_back(')');
      return;
    }
    case ExprKind::InSubquery: {
      const auto& s = e.cast<InSubquery>();
      expr(*s.expr);
      o.append(s.negated ? " NOT IN (" : " IN (");
      query(*s.subquery);
      o.push_back(')');
      return;
    }
    case ExprKind::InUnnest: {
      const auto& u = e.cast<InUnnest>();
      expr(*u.expr);
      o.append(u.negated ? " NOT IN UNNEST(" : " IN UNNEST(");
      expr(*u.array);
      o.push_back(')');
      return;
    }
    case ExprKind::Between: {
      const auto& b = e.cast<Between>();
      expr(*b.expr);
      o.append(b.negated ? " NOT BETWEEN " : " BETWEEN ");
      if (b.symmetric) o.append("SYMMETRIC ");
      expr(*b.low);
      o.append(" AND ");
      expr(*b.high);
      return;
    }
    case ExprKind::Like: {
      const auto& l = e.cast<Like>();
      expr(*l.expr);
      if (l.operator_form) {
        o.append(l.negated ? " !~~" : " ~~");
        o.append(l.like_kind == LikeKind::ILike ? "* " : " ");
      } else {
        o.append(l.negated ? " NOT " : " ");
        o.append(like_text(l.like_kind));
        o.push_back(' ');
      }
      if (l.quantifier != Quantifier::None) {
        o.append(quantifier_text(l.quantifier));
        o.push_back(' ');
      }
      expr(*l.pattern);
      if (l.escape) {
        o.append(" ESCAPE ");
        expr(*l.escape);
      }
      return;
    }
    case ExprKind::AnyAll: {
      const auto& a = e.cast<AnyAll>();
      expr(*a.left);
      o.push_back(' ');
      binary_op(a.op, a.op_text);
      o.push_back(' ');
      o.append(quantifier_text(a.quantifier));
      o.push_back(' ');
      expr(*a.right);
      return;
    }
    case ExprKind::Convert: {
      const auto& c = e.cast<Convert>();
      o.append("CONVERT(");
      expr(*c.expr);
      if (c.using_charset) {
        o.append(" USING ");
        object_name(c.charset);
      } else {
        o.append(", ");
        data_type(*c.type);
      }
      o.push_back(')');
      return;
    }
    case ExprKind::AtTimeZone: {
      const auto& a = e.cast<AtTimeZone>();
      expr(*a.expr);
      o.append(" AT TIME ZONE ");
      expr(*a.zone);
      return;
    }
    case ExprKind::Collate: {
      const auto& c = e.cast<Collate>();
      expr(*c.expr);
      o.append(" COLLATE ");
      object_name(c.collation);
      return;
    }
    case ExprKind::Exists: {
      const auto& x = e.cast<Exists>();
      o.append(x.negated ? "NOT EXISTS (" : "EXISTS (");
      query(*x.subquery);
      o.push_back(')');
      return;
    }
    case ExprKind::Subquery:
      o.push_back('(');
      query(*e.cast<Subquery>().query);
      o.push_back(')');
      return;
    case ExprKind::GroupingSets:
      o.append("GROUPING SETS (");
      exprs(e.cast<GroupingSets>().sets);
      o.push_back(')');
      return;
    case ExprKind::Cube:
      o.append("CUBE (");
      exprs(e.cast<Cube>().items);
      o.push_back(')');
      return;
    case ExprKind::Rollup:
      o.append("ROLLUP (");
      exprs(e.cast<Rollup>().items);
      o.push_back(')');
      return;
    case ExprKind::Tuple:
      o.push_back('(');
      exprs(e.cast<Tuple>().items);
      o.push_back(')');
      return;
    case ExprKind::Dictionary:
      dict_entries(e.cast<Dictionary>().entries);
      return;
    case ExprKind::Map:
      o.append("MAP ");
      dict_entries(e.cast<Map>().entries);
      return;
    case ExprKind::Array: {
      const auto& a = e.cast<Array>();
      if (a.keyword) o.append("ARRAY");
      if (a.element_type) {
        o.push_back('<');
        data_type(*a.element_type);
        o.push_back('>');
      }
      if (a.subquery) {
        o.push_back('(');
        query(*a.subquery);
        o.push_back(')');
        return;
      }
      o.push_back('[');
      exprs(a.items);
      o.push_back(']');
      return;
    }
    case ExprKind::Interval: {
      const auto& i = e.cast<Interval>();
      o.append("INTERVAL ");
      expr(*i.value);
      if (i.has_leading_field) {
        o.push_back(' ');
        word(i.leading_field);
        if (!i.leading_precision.empty()) {
          o.push_back('(');
          o.append(i.leading_precision);
          o.push_back(')');
        }
        if (i.has_last_field) {
          o.append(" TO ");
          word(i.last_field);
        }
      }
      return;
    }
    case ExprKind::MatchAgainst: {
      const auto& m = e.cast<MatchAgainst>();
      o.append("MATCH (");
      idents(m.columns);
      o.append(") AGAINST (");
      expr(*m.against);
      for (const Ident& w : m.modifier) {
        o.push_back(' ');
        word(w);
      }
      o.push_back(')');
      return;
    }
    case ExprKind::Wildcard:
      o.push_back('*');
      wildcard_options(e.cast<Wildcard>().options);
      return;
    case ExprKind::QualifiedWildcard: {
      const auto& w = e.cast<QualifiedWildcard>();
      if (w.qualifier_expr) {
        expr(*w.qualifier_expr);
      } else {
        object_name(w.qualifier);
      }
      o.append(".*");
      wildcard_options(w.options);
      return;
    }
    case ExprKind::OuterJoinMarker:
      expr(*e.cast<OuterJoinMarker>().expr);
      o.append(" (+)");
      return;
    case ExprKind::Prior:
      o.append("PRIOR ");
      expr(*e.cast<Prior>().expr);
      return;
    case ExprKind::Lambda: {
      const auto& l = e.cast<Lambda>();
      if (l.keyword) {
        o.append("LAMBDA ");
        idents(l.params);
        o.append(": ");
      } else {
        if (l.parenthesized) o.push_back('(');
        for (uint32_t i = 0; i < l.params.size(); ++i) {
          if (i) o.append(", ");
          ident(l.params[i]);
          if (i < l.param_types.size()) {
            o.push_back(' ');
            data_type(*l.param_types[i]);
          }
        }
        if (l.parenthesized) o.push_back(')');
        o.append(" -> ");
      }
      expr(*l.body);
      return;
    }
    case ExprKind::Parameter:
      o.append(e.cast<Parameter>().text);
      return;
    case ExprKind::DatePart: {
      const auto& d = e.cast<DatePart>();
      ident(d.unit);
      if (d.has_weekday) {
        o.push_back('(');
        ident(d.weekday);
        o.push_back(')');
      }
      return;
    }
  }
}

}  // namespace tovu::sql::detail
