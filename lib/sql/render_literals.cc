// Canonical SQL text of literals and value constructors: 'a', DATE '2024-01-01', INTERVAL,
// ARRAY[...], STRUCT(...), {'k': v}, lambdas.
#include <vector>

#include "lib/sql/render_internal.h"

namespace tovu::sql::detail {

// Boolean and NULL literals go through upper, which normalizes their case. Every other kind keeps
// its raw source text verbatim, quotes and all.
void Renderer::render(const Literal& l) {
  if (l.literal_kind == LiteralKind::Boolean || l.literal_kind == LiteralKind::Null) {
    upper(l.raw);
  } else {
    o.append(l.raw);
  }
}

void Renderer::render(const TypedLiteral& t) {
  // The type comes first, then the literal's raw text, as in "DATE '2024-01-01'".
  data_type(*t.type);
  o.push_back(' ');
  o.append(t.literal->raw);
}

void Renderer::render(const Interval& i) {
  o.append("INTERVAL ");
  expr(*i.value);
  if (i.has_leading_field) {
    o.push_back(' ');
    word(i.leading_field);
    // leading_precision is stored text, wrapped in parentheses right after the leading field. A TO
    // field is written only when a leading field is.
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
}

void Renderer::render(const StructLiteral& s) {
  o.append("STRUCT");
  // has_types adds the typed field list in angle brackets before the values, as in "STRUCT<a
  // INT>(1)".
  if (s.has_types) {
    o.push_back('<');
    struct_fields(s.fields);
    o.push_back('>');
  }
  o.push_back('(');
  exprs(s.values);
  o.push_back(')');
}

void Renderer::render(const Named& n) {
  expr(*n.expr);
  o.append(" AS ");
  ident(n.name);
}

void Renderer::render(const Array& a) {
  if (a.keyword) o.append("ARRAY");
  if (a.element_type) {
    o.push_back('<');
    data_type(*a.element_type);
    o.push_back('>');
  }
  // A subquery source uses parentheses and skips the bracket list. The ARRAY keyword and any
  // element type still come before it.
  if (a.subquery) {
    o.push_back('(');
    query(*a.subquery);
    o.push_back(')');
    return;
  }
  o.push_back('[');
  exprs(a.items);
  o.push_back(']');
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

void Renderer::render(const Map& m) {
  o.append("MAP ");
  dict_entries(m.entries);
}

void Renderer::render(const Lambda& l) {
  // The keyword form is "LAMBDA x, y: body". Otherwise the output is "(x INT, y) -> body": only
  // the first param_types.size() parameters get a type, and the parentheses depend on
  // parenthesized.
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
}

}  // namespace tovu::sql::detail
