// Canonical SQL text of syntax trees.
#include "lib/sql/render.h"

#include <vector>

namespace tovu::sql {
namespace {

class Renderer {
 public:
  explicit Renderer(std::string& out) : o(out) {}

  void upper(std::string_view s) {
    for (char c : s) o.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }

  void ident(const Ident& id) {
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

  // Keyword-like words (date parts, type words): upper-case when bare.
  void word(const Ident& id) {
    if (id.quote == 0) {
      upper(id.value);
    } else {
      ident(id);
    }
  }

  void object_name(const ObjectName& n) {
    for (uint32_t i = 0; i < n.parts.size(); ++i) {
      if (i) o.push_back('.');
      ident(n.parts[i]);
    }
  }

  void idents(const List<Ident>& ids) {
    for (uint32_t i = 0; i < ids.size(); ++i) {
      if (i) o.append(", ");
      ident(ids[i]);
    }
  }

  void exprs(const List<Expr*>& list) {
    for (uint32_t i = 0; i < list.size(); ++i) {
      if (i) o.append(", ");
      expr(*list[i]);
    }
  }

  void data_type(const DataType& t) {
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

  // A type parameter as written, with its white space collapsed to single spaces and bare
  // words (MAX, CHAR) upper-cased.
  void type_param(std::string_view p) {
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

  void struct_fields(const List<StructTypeField>& fields) {
    for (uint32_t i = 0; i < fields.size(); ++i) {
      if (i) o.append(", ");
      if (fields[i].has_name) {
        ident(fields[i].name);
        o.push_back(' ');
      }
      data_type(*fields[i].type);
    }
  }

  static const char* binary_op_text(BinaryOperator op) {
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

  void binary_op(BinaryOperator op, std::string_view custom) {
    if (op == BinaryOperator::Custom) {
      o.append(custom);
    } else {
      o.append(binary_op_text(op));
    }
  }

  void order_by(const List<OrderByExpr>& items) {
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

  void frame_bound(const FrameBound& b) {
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

  void window_spec(const WindowSpec& w) {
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

  void function_arg(const FunctionArg& a) {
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

  void function_args(const List<FunctionArg>& args) {
    for (uint32_t i = 0; i < args.size(); ++i) {
      if (i) o.append(", ");
      function_arg(args[i]);
    }
  }

  void function(const Function& f) {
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

  void wildcard_options(const WildcardOptions* w) {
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

  void dict_entries(const List<DictionaryEntry>& entries) {
    o.push_back('{');
    for (uint32_t i = 0; i < entries.size(); ++i) {
      if (i) o.append(", ");
      expr(*entries[i].key);
      o.append(": ");
      expr(*entries[i].value);
    }
    o.push_back('}');
  }

  static const char* like_text(LikeKind k) {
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

  static const char* quantifier_text(Quantifier q) {
    switch (q) {
      case Quantifier::Any: return "ANY";
      case Quantifier::All: return "ALL";
      case Quantifier::Some: return "SOME";
      case Quantifier::None: return "";
    }
    return "";
  }

  void ceil_floor(const char* name, const Expr* e, const Ident& field, bool has_field, const Expr* scale) {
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

  void expr(const Expr& e) {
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
        o.append(l.negated ? " NOT " : " ");
        o.append(like_text(l.like_kind));
        o.push_back(' ');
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
    }
  }

  // --- queries ------------------------------------------------------------------------------------

  void alias(const TableAlias* a) {
    if (!a) return;
    o.append(" AS ");
    ident(a->name);
    if (a->has_columns) {
      o.push_back('(');
      idents(a->columns);
      o.push_back(')');
    }
  }

  void sample(const TableSample* s) {
    if (!s) return;
    o.push_back(' ');
    o.append(s->keyword.value);
    if (s->has_method && s->parens) {
      o.push_back(' ');
      word(s->method);
    }
    o.append(s->parens ? " (" : " ");
    if (s->bucket) {
      o.append("BUCKET ");
      expr(*s->bucket);
      o.append(" OUT OF ");
      expr(*s->bucket_total);
      if (s->bucket_on) {
        o.append(" ON ");
        expr(*s->bucket_on);
      }
    } else {
      expr(*s->quantity);
      if (s->has_unit) {
        if (s->unit.value != "%") o.push_back(' ');
        word(s->unit);
      }
    }
    if (s->parens) o.push_back(')');
    if (s->has_method && !s->parens) {
      o.append(" (");
      word(s->method);
      if (s->seed && s->seed_keyword.value.empty()) {
        o.append(", ");
        expr(*s->seed);
      }
      o.push_back(')');
    }
    if (s->seed && !s->seed_keyword.value.empty()) {
      o.push_back(' ');
      word(s->seed_keyword);
      o.append(" (");
      expr(*s->seed);
      o.push_back(')');
    }
  }

  void time_travel(const TimeTravel* t) {
    for (; t; t = t->next) {
      switch (t->kind) {
        case TimeTravelKind::ForSystemTimeAsOf:
          o.append(" FOR SYSTEM_TIME AS OF ");
          expr(*t->value);
          continue;
        case TimeTravelKind::TimestampAsOf:
          o.append(" TIMESTAMP AS OF ");
          expr(*t->value);
          continue;
        case TimeTravelKind::VersionAsOf:
          o.append(" VERSION AS OF ");
          expr(*t->value);
          continue;
        case TimeTravelKind::At: o.append(" AT("); break;
        case TimeTravelKind::Before: o.append(" BEFORE("); break;
        case TimeTravelKind::Changes: o.append(" CHANGES("); break;
        case TimeTravelKind::End: o.append(" END("); break;
      }
      function_args(t->args);
      o.push_back(')');
    }
  }

  void pivot_values(const List<PivotValue>& values) {
    for (uint32_t i = 0; i < values.size(); ++i) {
      if (i) o.append(", ");
      expr(*values[i].expr);
      if (values[i].has_alias) {
        o.append(" AS ");
        ident(values[i].alias);
      }
    }
  }

  void factor(const TableFactor& f) {
    switch (f.kind) {
      case TableFactorKind::Table: {
        const auto& t = f.cast<NamedTable>();
        if (t.only) o.append("ONLY ");
        object_name(t.name);
        if (t.star) o.append(" *");
        if (t.has_args) {
          o.push_back('(');
          function_args(t.args);
          o.push_back(')');
        }
        if (t.with_ordinality) o.append(" WITH ORDINALITY");
        time_travel(t.time_travel);
        if (!t.partitions.empty()) {
          o.append(" PARTITION (");
          idents(t.partitions);
          o.push_back(')');
        }
        alias(t.alias);
        if (t.with_offset) {
          o.append(" WITH OFFSET");
          if (t.has_offset_alias) {
            o.append(" AS ");
            ident(t.offset_alias);
          }
        }
        sample(t.sample);
        if (!t.hints.empty()) {
          o.append(" WITH (");
          exprs(t.hints);
          o.push_back(')');
        }
        if (!t.index_hints.empty()) {
          o.push_back(' ');
          o.append(t.index_hints);
        }
        if (t.final_keyword) o.append(" FINAL");
        return;
      }
      case TableFactorKind::Derived: {
        const auto& d = f.cast<DerivedTable>();
        if (d.lateral) o.append("LATERAL ");
        o.push_back('(');
        query(*d.subquery);
        o.push_back(')');
        alias(d.alias);
        sample(d.sample);
        return;
      }
      case TableFactorKind::TableFunction:
        o.append("TABLE(");
        expr(*f.cast<TableFunctionFactor>().expr);
        o.push_back(')');
        alias(f.alias);
        return;
      case TableFactorKind::Function: {
        const auto& fn = f.cast<FunctionFactor>();
        o.append("LATERAL ");
        expr(*fn.function);
        if (fn.with_ordinality) o.append(" WITH ORDINALITY");
        alias(f.alias);
        return;
      }
      case TableFactorKind::Unnest: {
        const auto& u = f.cast<UnnestFactor>();
        if (u.lateral) o.append("LATERAL ");
        o.append("UNNEST(");
        exprs(u.arrays);
        o.push_back(')');
        if (u.with_ordinality) o.append(" WITH ORDINALITY");
        alias(f.alias);
        if (u.with_offset) {
          o.append(" WITH OFFSET");
          if (u.has_offset_alias) {
            o.append(" AS ");
            ident(u.offset_alias);
          }
        }
        return;
      }
      case TableFactorKind::NestedJoin:
        o.push_back('(');
        table_with_joins(*f.cast<NestedJoinFactor>().inner);
        o.push_back(')');
        alias(f.alias);
        return;
      case TableFactorKind::Pivot: {
        const auto& p = f.cast<PivotFactor>();
        if (p.simplified) {
          o.append("PIVOT ");
          factor(*p.table);
          if (!p.on_columns.empty()) {
            o.append(" ON ");
            pivot_values(p.on_columns);
          }
          if (!p.aggregates.empty()) {
            o.append(" USING ");
            pivot_values(p.aggregates);
          }
          if (!p.group_by.empty()) {
            o.append(" GROUP BY ");
            exprs(p.group_by);
          }
          return;
        }
        factor(*p.table);
        o.append(" PIVOT(");
        pivot_values(p.aggregates);
        o.append(" FOR ");
        exprs(p.value_columns);
        o.append(" IN (");
        if (p.any_values) {
          o.append("ANY");
          if (!p.any_order_by.empty()) {
            o.append(" ORDER BY ");
            order_by(p.any_order_by);
          }
        } else if (p.values_subquery) {
          query(*p.values_subquery);
        } else {
          pivot_values(p.values);
        }
        o.push_back(')');
        if (!p.group_by.empty()) {
          o.append(" GROUP BY ");
          exprs(p.group_by);
        }
        if (p.default_on_null) {
          o.append(" DEFAULT ON NULL (");
          expr(*p.default_on_null);
          o.push_back(')');
        }
        o.push_back(')');
        alias(f.alias);
        return;
      }
      case TableFactorKind::Unpivot: {
        const auto& u = f.cast<UnpivotFactor>();
        if (u.simplified) {
          o.append("UNPIVOT ");
          factor(*u.table);
          o.append(" ON ");
          pivot_values(u.columns);
          if (!u.value_columns.empty()) {
            o.append(" INTO NAME ");
            ident(u.name_column);
            o.append(" VALUE ");
            idents(u.value_columns);
          }
          return;
        }
        factor(*u.table);
        o.append(" UNPIVOT");
        if (u.include_nulls == 1) o.append(" INCLUDE NULLS");
        if (u.include_nulls == 0) o.append(" EXCLUDE NULLS");
        o.push_back('(');
        if (u.value_columns.size() == 1) {
          ident(u.value_columns[0]);
        } else {
          o.push_back('(');
          idents(u.value_columns);
          o.push_back(')');
        }
        o.append(" FOR ");
        ident(u.name_column);
        o.append(" IN (");
        pivot_values(u.columns);
        o.append("))");
        alias(f.alias);
        return;
      }
    }
  }

  static const char* join_text(JoinOperator op) {
    switch (op) {
      case JoinOperator::Join: return "JOIN";
      case JoinOperator::Inner: return "INNER JOIN";
      case JoinOperator::Left: return "LEFT JOIN";
      case JoinOperator::LeftOuter: return "LEFT OUTER JOIN";
      case JoinOperator::Right: return "RIGHT JOIN";
      case JoinOperator::RightOuter: return "RIGHT OUTER JOIN";
      case JoinOperator::Full: return "FULL JOIN";
      case JoinOperator::FullOuter: return "FULL OUTER JOIN";
      case JoinOperator::Cross: return "CROSS JOIN";
      case JoinOperator::Semi: return "SEMI JOIN";
      case JoinOperator::LeftSemi: return "LEFT SEMI JOIN";
      case JoinOperator::RightSemi: return "RIGHT SEMI JOIN";
      case JoinOperator::Anti: return "ANTI JOIN";
      case JoinOperator::LeftAnti: return "LEFT ANTI JOIN";
      case JoinOperator::RightAnti: return "RIGHT ANTI JOIN";
      case JoinOperator::CrossApply: return "CROSS APPLY";
      case JoinOperator::OuterApply: return "OUTER APPLY";
      case JoinOperator::AsOf: return "ASOF JOIN";
      case JoinOperator::LeftAsOf: return "ASOF LEFT JOIN";
      case JoinOperator::StraightJoin: return "STRAIGHT_JOIN";
      case JoinOperator::Positional: return "POSITIONAL JOIN";
    }
    return "JOIN";
  }

  void table_with_joins(const TableWithJoins& t) {
    factor(*t.relation);
    for (const Join& j : t.joins) {
      o.push_back(' ');
      if (j.constraint == JoinConstraintKind::Natural) o.append("NATURAL ");
      std::string_view op = join_text(j.op);
      if (j.directed && op.size() >= 4 && op.substr(op.size() - 4) == "JOIN") {
        o.append(op.substr(0, op.size() - 4));
        o.append("DIRECTED JOIN");
      } else {
        o.append(op);
      }
      o.push_back(' ');
      factor(*j.relation);
      if (j.match_condition) {
        o.append(" MATCH_CONDITION (");
        expr(*j.match_condition);
        o.push_back(')');
      }
      if (j.constraint == JoinConstraintKind::On) {
        o.append(" ON ");
        expr(*j.on);
      } else if (j.constraint == JoinConstraintKind::Using) {
        o.append(" USING (");
        for (uint32_t i = 0; i < j.using_columns.size(); ++i) {
          if (i) o.append(", ");
          object_name(j.using_columns[i]);
        }
        o.push_back(')');
        if (j.has_using_alias) {
          o.append(" AS ");
          ident(j.using_alias);
        }
      }
    }
  }

  void from_list(const List<TableWithJoins>& from) {
    for (uint32_t i = 0; i < from.size(); ++i) {
      if (i) o.append(", ");
      table_with_joins(from[i]);
    }
  }

  void select_items(const List<SelectItem>& items) {
    for (uint32_t i = 0; i < items.size(); ++i) {
      if (i) o.append(", ");
      const SelectItem& it = items[i];
      expr(*it.expr);
      if (it.has_alias_list) {
        o.append(" AS (");
        idents(it.alias_list);
        o.push_back(')');
      } else if (it.has_alias) {
        o.append(" AS ");
        ident(it.alias);
      }
    }
  }

  void select(const Select& s) {
    if (s.pivot_statement && s.from.size() == 1) {
      factor(*s.from[0].relation);
      select_tail(s);
      return;
    }
    if (s.from_first) {
      o.append("FROM ");
      from_list(s.from);
      if (s.select_omitted) {
        select_tail(s);
        return;
      }
      o.push_back(' ');
    }
    o.append("SELECT");
    switch (s.distinct) {
      case DistinctKind::Distinct: o.append(" DISTINCT"); break;
      case DistinctKind::All: o.append(" ALL"); break;
      case DistinctKind::DistinctOn:
        o.append(" DISTINCT ON (");
        exprs(s.distinct_on);
        o.push_back(')');
        break;
      case DistinctKind::None: break;
    }
    for (const Ident& m : s.modifiers) {
      o.push_back(' ');
      word(m);
    }
    if (s.top) {
      o.append(" TOP ");
      if (s.top->parens) o.push_back('(');
      expr(*s.top->quantity);
      if (s.top->parens) o.push_back(')');
      if (s.top->percent) o.append(" PERCENT");
      if (s.top->with_ties) o.append(" WITH TIES");
    }
    if (s.value_table_mode == ValueTableMode::AsStruct) o.append(" AS STRUCT");
    if (s.value_table_mode == ValueTableMode::AsValue) o.append(" AS VALUE");
    if (!s.projection.empty()) {
      o.push_back(' ');
      select_items(s.projection);
    }
    if (!s.into.empty() && s.into_before_from) {
      o.append(" INTO ");
      o.append(s.into);
    }
    if (!s.from_first && !s.from.empty()) {
      o.append(" FROM ");
      from_list(s.from);
    }
    select_tail(s);
  }

  void select_tail(const Select& s) {
    for (const LateralView& v : s.lateral_views) {
      o.append(v.outer ? " LATERAL VIEW OUTER " : " LATERAL VIEW ");
      expr(*v.function);
      if (!v.table_alias.parts.empty()) {
        o.push_back(' ');
        object_name(v.table_alias);
      }
      if (!v.column_aliases.empty()) {
        o.append(" AS ");
        idents(v.column_aliases);
      }
    }
    if (s.where) {
      o.append(" WHERE ");
      expr(*s.where);
    }
    if (s.connect_by) {
      const ConnectBy& c = *s.connect_by;
      auto start = [&] {
        if (c.start_with) {
          o.append(" START WITH ");
          expr(*c.start_with);
        }
      };
      if (c.start_first) start();
      if (c.condition) {
        o.append(c.nocycle ? " CONNECT BY NOCYCLE " : " CONNECT BY ");
        expr(*c.condition);
      }
      if (!c.start_first) start();
    }
    if (s.group_by) {
      o.append(" GROUP BY ");
      if (s.group_by->all) {
        o.append("ALL");
      } else {
        exprs(s.group_by->exprs);
      }
      for (const Ident& m : s.group_by->modifiers) {
        o.append(" WITH ");
        word(m);
      }
    }
    if (s.having) {
      o.append(" HAVING ");
      expr(*s.having);
    }
    auto windows = [&] {
      if (s.windows.empty()) return;
      o.append(" WINDOW ");
      for (uint32_t i = 0; i < s.windows.size(); ++i) {
        if (i) o.append(", ");
        ident(s.windows[i].name);
        o.append(" AS ");
        const WindowSpec& w = *s.windows[i].spec;
        if (w.has_base_window && w.partition_by.empty() && w.order_by.empty() && !w.frame) {
          ident(w.base_window);
        } else {
          window_spec(w);
        }
      }
    };
    if (s.window_before_qualify) windows();
    if (s.qualify) {
      o.append(" QUALIFY ");
      expr(*s.qualify);
    }
    if (!s.window_before_qualify) windows();
    if (!s.cluster_by.empty()) {
      o.append(" CLUSTER BY ");
      exprs(s.cluster_by);
    }
    if (!s.distribute_by.empty()) {
      o.append(" DISTRIBUTE BY ");
      exprs(s.distribute_by);
    }
    if (!s.sort_by.empty()) {
      o.append(" SORT BY ");
      order_by(s.sort_by);
    }
    if (!s.into.empty() && !s.into_before_from) {
      o.append(" INTO ");
      o.append(s.into);
    }
  }

  void set_expr(const SetExpr& b) {
    switch (b.kind) {
      case SetExprKind::Select:
        select(b.cast<Select>());
        return;
      case SetExprKind::Parenthesized:
        o.push_back('(');
        query(*b.cast<ParenthesizedQuery>().query);
        o.push_back(')');
        return;
      case SetExprKind::SetOperation: {
        // Long UNION chains nest to the left: render that spine with a loop.
        std::vector<const SetOperation*> spine;
        const SetExpr* cur = &b;
        while (cur->kind == SetExprKind::SetOperation) {
          spine.push_back(&cur->cast<SetOperation>());
          cur = spine.back()->left;
        }
        set_expr(*cur);
        for (auto it = spine.rbegin(); it != spine.rend(); ++it) set_operation_rest(**it);
        return;
      }
      case SetExprKind::Values: {
        const auto& v = b.cast<Values>();
        o.append("VALUES ");
        for (uint32_t i = 0; i < v.rows.size(); ++i) {
          if (i) o.append(", ");
          if (v.explicit_row) o.append("ROW");
          if (v.row_parens || v.explicit_row) o.push_back('(');
          exprs(v.rows[i]);
          if (v.row_parens || v.explicit_row) o.push_back(')');
        }
        return;
      }
      case SetExprKind::Table:
        o.append("TABLE ");
        object_name(b.cast<TableStatement>().name);
        return;
    }
  }

  void set_operation_rest(const SetOperation& s) {
    switch (s.op) {
      case SetOperator::Union: o.append(" UNION"); break;
      case SetOperator::Except: o.append(" EXCEPT"); break;
      case SetOperator::Intersect: o.append(" INTERSECT"); break;
      case SetOperator::Minus: o.append(" MINUS"); break;
    }
    switch (s.quantifier) {
      case SetQuantifier::All: o.append(" ALL"); break;
      case SetQuantifier::Distinct: o.append(" DISTINCT"); break;
      case SetQuantifier::ByName: o.append(" BY NAME"); break;
      case SetQuantifier::AllByName: o.append(" ALL BY NAME"); break;
      case SetQuantifier::DistinctByName: o.append(" DISTINCT BY NAME"); break;
      case SetQuantifier::None: break;
    }
    o.push_back(' ');
    set_expr(*s.right);
  }

  void query(const Query& q) {
    if (q.with) {
      o.append(q.with->recursive ? "WITH RECURSIVE " : "WITH ");
      for (uint32_t i = 0; i < q.with->ctes.size(); ++i) {
        const Cte& c = q.with->ctes[i];
        if (i) o.append(", ");
        ident(c.name);
        if (c.has_columns) {
          o.append(" (");
          idents(c.columns);
          o.push_back(')');
        }
        if (c.has_using_key) {
          o.append(" USING KEY (");
          exprs(c.using_key);
          o.push_back(')');
        }
        o.append(" AS ");
        if (c.materialized == 1) o.append("MATERIALIZED ");
        if (c.materialized == 0) o.append("NOT MATERIALIZED ");
        o.push_back('(');
        query(*c.query);
        o.push_back(')');
        if (!c.search_cycle.empty()) {
          o.push_back(' ');
          o.append(c.search_cycle);
        }
      }
      o.push_back(' ');
    }
    set_expr(*q.body);
    if (q.order_by_all) {
      o.append(" ORDER BY ALL");
    } else if (!q.order_by.empty()) {
      o.append(" ORDER BY ");
      order_by(q.order_by);
    }
    if (q.limit_comma) {
      o.append(" LIMIT ");
      expr(*q.offset);
      o.append(", ");
      expr(*q.limit);
    } else {
      if (q.limit_all) o.append(" LIMIT ALL");
      if (q.limit) {
        o.append(" LIMIT ");
        expr(*q.limit);
        if (q.limit_percent) o.push_back('%');
      }
      if (q.offset) {
        o.append(" OFFSET ");
        expr(*q.offset);
        if (q.offset_rows) o.append(" ROWS");
      }
    }
    if (q.fetch) {
      o.append(q.fetch->first ? " FETCH FIRST " : " FETCH NEXT ");
      if (q.fetch->quantity) {
        expr(*q.fetch->quantity);
        if (q.fetch->percent) o.append(" PERCENT");
        o.push_back(' ');
      }
      o.append(q.fetch->with_ties ? "ROWS WITH TIES" : "ROWS ONLY");
    }
    if (q.lock_in_share_mode) o.append(" LOCK IN SHARE MODE");
    if (!q.locking.empty()) {
      o.append(" FOR");
      for (const Ident& w : q.locking) {
        if (w.value != ",") o.push_back(' ');
        word(w);
      }
    }
  }

  std::string& o;
};

}  // namespace

void render_expr_to(std::string& out, const Expr& expr) { Renderer(out).expr(expr); }
void render_data_type_to(std::string& out, const DataType& type) { Renderer(out).data_type(type); }
void render_query_to(std::string& out, const Query& query) { Renderer(out).query(query); }

std::string render_expr(const Expr& expr) {
  std::string out;
  render_expr_to(out, expr);
  return out;
}

std::string render_ident(const Ident& ident) {
  std::string out;
  Renderer(out).ident(ident);
  return out;
}

std::string render_object_name(const ObjectName& name) {
  std::string out;
  Renderer(out).object_name(name);
  return out;
}

std::string render_data_type(const DataType& type) {
  std::string out;
  render_data_type_to(out, type);
  return out;
}

std::string render_query(const Query& query) {
  std::string out;
  render_query_to(out, query);
  return out;
}

std::string render_statement(const Statement& statement) {
  if (statement.kind == StatementKind::Query && statement.query) return render_query(*statement.query);
  return std::string(statement.text);
}

}  // namespace tovu::sql
