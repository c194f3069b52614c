// Canonical SQL text of operators and predicates: a + b, NOT a, a IS NULL, a IN (...), a LIKE b.
#include <vector>

#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

// Returns fixed text for each operator. BitwiseXor and Exponent share "^". Custom and any value
// outside the enum give "", which leaves the text to binary_op.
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

// op_text is ignored unless op is Custom, in which case it is the whole operator text.
void Renderer::binary_op(BinaryOperator op, std::string_view custom) {
  if (op == BinaryOperator::Custom) {
    o.append(custom);
  } else {
    o.append(binary_op_text(op));
  }
}

void Renderer::render(const BinaryOp& b) {
  // Long chains (a || b || c ...) nest to the left without limit: walk that spine with a
  // loop so that rendering never recurses once per operator.
  std::vector<const BinaryOp*> spine;
  // cur descends through left children while they are BinaryOps. The loop ends at the leftmost
  // operand that is not a BinaryOp, which is written first.
  const Expr* cur = &b;
  while (cur->kind == ExprKind::BinaryOp) {
    spine.push_back(&cur->cast<BinaryOp>());
    cur = spine.back()->left;
  }
  expr(*cur);
  // Reverse order visits the innermost operator first. For ((a || b) || c), spine holds [outer,
  // inner], so a is written, then " || b", then " || c". Right operands still go through expr and
  // recurse normally.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    o.push_back(' ');
    binary_op((*it)->op, (*it)->op_text);
    o.push_back(' ');
    expr(*(*it)->right);
  }
}

void Renderer::render(const UnaryOp& u) {
  switch (u.op) {
    case UnaryOperator::Plus: o.push_back('+'); break;
    case UnaryOperator::Minus: o.push_back('-'); break;
    case UnaryOperator::Not: o.append("NOT "); break;
    case UnaryOperator::BitwiseNot: o.push_back('~'); break;
    case UnaryOperator::Custom: o.append(u.op_text); break;
  }
  // Marks where the operand text begins, so the check below can read the operand's first character
  // and the character just before it.
  std::size_t at = o.size();
  expr(*u.operand);
  // An operand that starts with an operator character is kept apart from the operator: "--"
  // would start a comment, and dialects with user-defined operators read "+*" or "-|/" as one.
  auto is_operator_char = [](char c) {
    return std::string_view("+-*/<>=~!@#%^&|`?").find(c) != std::string_view::npos;
  };
  // NOT already ends in a space, so it is skipped. The at checks keep both indexes inside the
  // output. A space is inserted when the operand starts with an operator character or the
  // preceding character is '!', '@' or '/'. For example, '-' before "-1" gives "- -1", and a
  // custom "@" before "x" gives "@ x".
  if (u.op != UnaryOperator::Not && at < o.size() && at > 0 &&
      (is_operator_char(o[at]) || o[at - 1] == '!' || o[at - 1] == '@' || o[at - 1] == '/')) {
    o.insert(at, 1, ' ');
  }
}

void Renderer::render(const Is& i) {
  expr(*i.expr);
  // postfix_keyword selects the one-word "x ISNULL" or "x NOTNULL" form, which takes no normal
  // form and ignores is_kind.
  if (i.postfix_keyword) {
    o.append(i.negated ? " NOTNULL" : " ISNULL");
    return;
  }
  o.append(i.negated ? " IS NOT " : " IS ");
  // The normal-form word comes right before the kind, so with NORMALIZED the output reads "s IS
  // <form> NORMALIZED", the word written through word.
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
      // Each stored JSON word follows JSON, separated by single spaces.
      for (const Ident& w : i.json_words) {
        o.push_back(' ');
        word(w);
      }
      break;
  }
}

void Renderer::render(const IsDistinctFrom& d) {
  expr(*d.left);
  o.append(d.negated ? " IS NOT DISTINCT FROM " : " IS DISTINCT FROM ");
  expr(*d.right);
}

void Renderer::render(const InList& l) {
  expr(*l.expr);
  // unparenthesized writes the list with no parentheses, as in "x IN a, b".
  if (l.unparenthesized) {
    o.append(l.negated ? " NOT IN " : " IN ");
    exprs(l.list);
    return;
  }
  o.append(l.negated ? " NOT IN (" : " IN (");
  exprs(l.list);
  o.push_back(')');
}

void Renderer::render(const InSubquery& s) {
  expr(*s.expr);
  o.append(s.negated ? " NOT IN (" : " IN (");
  query(*s.subquery);
  o.push_back(')');
}

void Renderer::render(const InUnnest& u) {
  expr(*u.expr);
  o.append(u.negated ? " NOT IN UNNEST(" : " IN UNNEST(");
  expr(*u.array);
  o.push_back(')');
}

void Renderer::render(const Between& b) {
  expr(*b.expr);
  o.append(b.negated ? " NOT BETWEEN " : " BETWEEN ");
  // SYMMETRIC follows the BETWEEN keyword, as in "x NOT BETWEEN SYMMETRIC 1 AND 2".
  if (b.symmetric) o.append("SYMMETRIC ");
  expr(*b.low);
  o.append(" AND ");
  expr(*b.high);
}

// A kind outside the enum falls back to "LIKE".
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

// None gives an empty string; Like checks for None before calling, but AnyAll does not.
const char* Renderer::quantifier_text(Quantifier q) {
  switch (q) {
    case Quantifier::Any: return "ANY";
    case Quantifier::All: return "ALL";
    case Quantifier::Some: return "SOME";
    case Quantifier::None: return "";
  }
  return "";
}

void Renderer::render(const Like& l) {
  expr(*l.expr);
  // operator_form writes "~~" or "!~~", adding "*" only for ILike; any other kind in this form
  // renders as plain "~~". A negated ILike gives "x !~~* p".
  if (l.operator_form) {
    o.append(l.negated ? " !~~" : " ~~");
    o.append(l.like_kind == LikeKind::ILike ? "* " : " ");
  } else {
    o.append(l.negated ? " NOT " : " ");
    o.append(like_text(l.like_kind));
    o.push_back(' ');
  }
  // A quantifier sits between the operator and the pattern, as in "x LIKE ANY p".
  if (l.quantifier != Quantifier::None) {
    o.append(quantifier_text(l.quantifier));
    o.push_back(' ');
  }
  expr(*l.pattern);
  if (l.escape) {
    o.append(" ESCAPE ");
    expr(*l.escape);
  }
}

// The operator text is resolved as in binary_op, then the quantifier and right side follow, as in
// "x = ANY y".
void Renderer::render(const AnyAll& a) {
  expr(*a.left);
  o.push_back(' ');
  binary_op(a.op, a.op_text);
  o.push_back(' ');
  o.append(quantifier_text(a.quantifier));
  o.push_back(' ');
  expr(*a.right);
}

void Renderer::render(const AtTimeZone& a) {
  expr(*a.expr);
  o.append(" AT TIME ZONE ");
  expr(*a.zone);
}

void Renderer::render(const Collate& c) {
  expr(*c.expr);
  o.append(" COLLATE ");
  object_name(c.collation);
}

void Renderer::render(const Exists& x) {
  // NOT is folded into the keyword text here rather than written as a separate unary operator.
  o.append(x.negated ? "NOT EXISTS (" : "EXISTS (");
  query(*x.subquery);
  o.push_back(')');
}

void Renderer::render(const OuterJoinMarker& m) {
  expr(*m.expr);
  o.append(" (+)");
}

void Renderer::render(const Prior& p) {
  o.append("PRIOR ");
  expr(*p.expr);
}

}  // namespace tovu::sql::detail
