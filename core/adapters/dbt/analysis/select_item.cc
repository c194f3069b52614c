/*
 * Turns one select item into an output column: resolve_select_item gathers the item's origins with
 * collect_column_refs, picks its name from the alias, the last identifier part or the rendered
 * expression, and reads struct field names with struct_fields_of. collect_column_refs walks the
 * expression depth first; every dotted name it meets is packed into Parts and passed to
 * resolve_parts, which chooses the qualified or unqualified lookup of resolve.h. All lookups
 * append to one shared list, so each upstream column appears once, at its first reading.
 */
#include "core/adapters/dbt/analysis/select_item.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/adapters/dbt/analysis/resolve.h"
#include "lib/sql/render.h"

namespace tovu::adapters::dbt {
namespace {

using model::StructField;

// The parts of a dotted name as views into the syntax tree; names rarely have more than a few.
class Parts {
 public:
  // Six views live in inline_; the seventh push copies those six into spill_ and appends, so from
  // then on spill_ holds every part in order and inline_ is no longer read.
  void push(std::string_view part) {
    if (size_ < kInline) {
      inline_[size_] = part;
    } else {
      if (spill_.empty()) spill_.assign(inline_.begin(), inline_.end());
      spill_.push_back(part);
    }
    ++size_;
  }
  void push_all(const sql::List<sql::Ident>& idents) {
    for (const sql::Ident& p : idents) push(p.value);
  }
  // The size test must agree with push: up to kInline parts are a prefix of inline_, beyond that
  // spill_ holds all of them.
  std::span<const std::string_view> view() const {
    return size_ <= kInline ? std::span<const std::string_view>(inline_.data(), size_)
                            : std::span<const std::string_view>(spill_);
  }

 private:
  static constexpr std::size_t kInline = 6;
  std::array<std::string_view, kInline> inline_;
  std::vector<std::string_view> spill_;
  std::size_t size_ = 0;
};

// A dotted name, or the name at the root of an access chain: qualified when its first part names
// a relation of the scope (so t[1] over a relation t reads no column at all).
void resolve_parts(std::span<const std::string_view> parts, const RelationScope& scope,
                   const CatalogColumns& catalog, std::vector<OriginPair>& acc) {
  if (parts.empty()) return;
  // The first part is matched against scope names as exact text. For t.col.field with t in scope
  // the lookup is t with {col, field}; for t[1] the rest is empty and nothing is read. Otherwise
  // the whole name, say s.f, is looked up unqualified.
  if (scope.find(parts[0]) != scope.end()) {
    append_qualified_ref(parts[0], parts.subspan(1), scope, catalog, acc);
  } else {
    append_column_ref(parts, scope, catalog, acc);
  }
}

// Field steps carry only a name and are skipped here; subscript indexes and slice bounds are
// expressions whose columns count, so arr[lo:hi] adds lo and hi besides arr.
void walk_access(const sql::Access& a, const RelationScope& scope, const CatalogColumns& catalog,
                 std::vector<OriginPair>& acc) {
  switch (a.kind) {
    case sql::AccessKind::Field: return;
    case sql::AccessKind::Subscript:
      if (a.index) collect_column_refs(*a.index, scope, catalog, acc);
      return;
    case sql::AccessKind::Slice:
      if (a.lower) collect_column_refs(*a.lower, scope, catalog, acc);
      if (a.upper) collect_column_refs(*a.upper, scope, catalog, acc);
      if (a.stride) collect_column_refs(*a.stride, scope, catalog, acc);
      return;
  }
}

void walk(const sql::Expr* e, const RelationScope& scope, const CatalogColumns& catalog,
          std::vector<OriginPair>& acc) {
  if (e) collect_column_refs(*e, scope, catalog, acc);
}

// A single unnamed field makes the whole list unknown rather than partial; each type is kept as
// rendered text, or none when the field has no type.
std::optional<std::vector<StructField>> declared_fields(
    const sql::List<sql::StructTypeField>& fields) {
  std::vector<StructField> out;
  out.reserve(fields.size());
  for (const sql::StructTypeField& f : fields) {
    if (!f.has_name) return std::nullopt;
    std::optional<std::string> type;
    if (f.type) type = sql::render_data_type(*f.type);
    out.push_back(StructField{std::string(f.name.value), std::move(type)});
  }
  return out;
}

// Only A to Z are folded, so the bytes of non-ASCII letters must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_wildcard(const sql::Expr* e) {
  return e && (e->kind == sql::ExprKind::Wildcard || e->kind == sql::ExprKind::QualifiedWildcard);
}

// named_struct('k', v, ...): keys must be single-quoted string literals, values plain expressions.
std::optional<std::vector<StructField>> named_struct_fields(const sql::Function& f) {
  // Matching the last part of the name accepts a qualified call as well. An odd argument count
  // means a key without a value and yields no fields, while named_struct() with no arguments
  // yields an empty list.
  if (f.name.parts.empty()) return std::nullopt;
  if (!ascii_iequals(sql::render_ident(f.name.parts.back()), "named_struct")) return std::nullopt;
  if (f.args_kind != sql::FunctionArgsKind::List) return std::nullopt;
  if (f.args.size() % 2 != 0) return std::nullopt;
  std::vector<StructField> out;
  out.reserve(f.args.size() / 2);
  for (std::size_t i = 0; i < f.args.size(); i += 2) {
    const sql::FunctionArg& key = f.args[i];
    const sql::FunctionArg& value = f.args[i + 1];
    if (key.op != sql::ArgOperator::None || !key.value) return std::nullopt;
    const auto* lit = key.value->as<sql::Literal>();
    // Keys must be string literals written in single quotes; any other key, such as a column,
    // leaves the struct without known fields, although its arguments still give origins.
    if (!lit || lit->literal_kind != sql::LiteralKind::String || lit->raw.empty() ||
        lit->raw.front() != '\'') {
      return std::nullopt;
    }
    if (value.op != sql::ArgOperator::None || !value.value || is_wildcard(value.value)) {
      return std::nullopt;
    }
    // The field name is the literal's value, not its quoted raw text.
    out.push_back(StructField{std::string(lit->value), std::nullopt});
  }
  return out;
}

// Only an analysed column list can lend fields; names match with exact case, first column first,
// so S over a column s borrows nothing.
std::optional<std::vector<StructField>> borrowed_fields(const LocalSchema& schema,
                                                        std::string_view name) {
  const auto* cols = schema.get_if<LocalSchema::Columns>();
  if (!cols) return std::nullopt;
  for (const ResolvedColumn& c : cols->columns) {
    if (c.name == name) return c.struct_fields;  // exact case: the struct travels by its own name
  }
  return std::nullopt;
}

std::optional<std::vector<StructField>> struct_fields_of(const sql::Expr& expr,
                                                         const RelationScope& scope) {
  switch (expr.kind) {
    case sql::ExprKind::Cast: {
      const auto& c = expr.cast<sql::Cast>();
      if (!c.type || c.type->kind != sql::DataTypeKind::Struct) return std::nullopt;
      return declared_fields(c.type->fields);
    }
    case sql::ExprKind::Function: return named_struct_fields(expr.cast<sql::Function>());
    case sql::ExprKind::StructLiteral: {
      const auto& s = expr.cast<sql::StructLiteral>();
      if (s.has_types) return declared_fields(s.fields);
      std::vector<StructField> out;
      out.reserve(s.values.size());
      for (const sql::Expr* v : s.values) {
        const auto* named = v ? v->as<sql::Named>() : nullptr;
        if (!named) return std::nullopt;
        out.push_back(StructField{std::string(named->name.value), std::nullopt});
      }
      return out;
    }
    case sql::ExprKind::Identifier: {
      // A bare name borrows only when the scope holds a single relation, which is taken as its
      // source.
      if (scope.size() != 1) return std::nullopt;
      return borrowed_fields(scope.begin()->second, expr.cast<sql::Identifier>().ident.value);
    }
    case sql::ExprKind::CompoundIdentifier: {
      const auto& parts = expr.cast<sql::CompoundIdentifier>().parts;
      // Only relation.column borrows; d.s.k names a field inside s, whose own fields are not
      // known, so it gets none.
      if (parts.size() != 2) return std::nullopt;
      auto it = scope.find(parts[0].value);
      if (it == scope.end()) return std::nullopt;
      return borrowed_fields(it->second, parts[1].value);
    }
    default: return std::nullopt;
  }
}

}  // namespace

void collect_column_refs(const sql::Expr& expr, const RelationScope& scope,
                         const CatalogColumns& catalog, std::vector<OriginPair>& acc) {
  using K = sql::ExprKind;
  switch (expr.kind) {
    case K::Identifier: {
      std::string_view part = expr.cast<sql::Identifier>().ident.value;
      // A lone identifier is always an unqualified column lookup, even when it equals a relation
      // name: select t from db.s.t reads the column t.
      append_column_ref(std::span<const std::string_view>(&part, 1), scope, catalog, acc);
      return;
    }
    case K::CompoundIdentifier: {
      Parts parts;
      parts.push_all(expr.cast<sql::CompoundIdentifier>().parts);
      resolve_parts(parts.view(), scope, catalog, acc);
      return;
    }
    case K::AccessChain: {
      const auto& chain = expr.cast<sql::AccessChain>();
      // next marks the first access not folded into the name, so each access is handled exactly
      // once.
      std::size_t next = 0;
      if (chain.root &&
          (chain.root->kind == K::Identifier || chain.root->kind == K::CompoundIdentifier)) {
        Parts parts;
        if (const auto* id = chain.root->as<sql::Identifier>()) {
          parts.push(id->ident.value);
        } else {
          parts.push_all(chain.root->cast<sql::CompoundIdentifier>().parts);
        }
        // Leading field steps extend the dotted name, so col.field after t resolves as one name;
        // the loop stops at the first subscript, and the steps from there on go to walk_access.
        while (next < chain.accesses.size() &&
               chain.accesses[next].kind == sql::AccessKind::Field) {
          parts.push(chain.accesses[next].field.value);
          ++next;
        }
        resolve_parts(parts.view(), scope, catalog, acc);
      } else {
        // A root that is not a name, such as a function call, is walked as an ordinary expression.
        walk(chain.root, scope, catalog, acc);
      }
      for (std::size_t i = next; i < chain.accesses.size(); ++i) {
        walk_access(chain.accesses[i], scope, catalog, acc);
      }
      return;
    }
    case K::SemiStructuredAccess:
      walk(expr.cast<sql::SemiStructuredAccess>().value, scope, catalog, acc);
      return;
    case K::BinaryOp: {
      // Generated SQL chains thousands of operands (a || b || c ...) into a left-deep tree: follow
      // the left spine with a loop so that no chain length can exhaust the stack.
      std::vector<const sql::BinaryOp*> spine;
      // Example for (a || b) || c: spine holds the outer node then the inner one, leftmost ends at
      // a, and the reverse pass visits b then c, keeping left-to-right order.
      const sql::Expr* leftmost = &expr;
      while (const auto* b = leftmost ? leftmost->as<sql::BinaryOp>() : nullptr) {
        spine.push_back(b);
        leftmost = b->left;
      }
      walk(leftmost, scope, catalog, acc);
      for (auto it = spine.rbegin(); it != spine.rend(); ++it)
        walk((*it)->right, scope, catalog, acc);
      return;
    }
    case K::UnaryOp: walk(expr.cast<sql::UnaryOp>().operand, scope, catalog, acc); return;
    case K::Nested: walk(expr.cast<sql::Nested>().expr, scope, catalog, acc); return;
    // Only the cast operand is read; the target type holds no columns.
    case K::Cast: walk(expr.cast<sql::Cast>().expr, scope, catalog, acc); return;
    case K::Extract: walk(expr.cast<sql::Extract>().expr, scope, catalog, acc); return;
    case K::Ceil: walk(expr.cast<sql::Ceil>().expr, scope, catalog, acc); return;
    case K::Floor: walk(expr.cast<sql::Floor>().expr, scope, catalog, acc); return;
    case K::Position: {
      const auto& p = expr.cast<sql::Position>();
      walk(p.needle, scope, catalog, acc);
      walk(p.haystack, scope, catalog, acc);
      return;
    }
    case K::Substring: {
      const auto& s = expr.cast<sql::Substring>();
      walk(s.expr, scope, catalog, acc);
      walk(s.from, scope, catalog, acc);
      walk(s.length, scope, catalog, acc);
      return;
    }
    case K::Trim: {
      const auto& t = expr.cast<sql::Trim>();
      walk(t.expr, scope, catalog, acc);
      walk(t.what, scope, catalog, acc);
      for (const sql::Expr* c : t.characters) walk(c, scope, catalog, acc);
      return;
    }
    case K::Overlay: {
      const auto& o = expr.cast<sql::Overlay>();
      walk(o.expr, scope, catalog, acc);
      walk(o.what, scope, catalog, acc);
      walk(o.from, scope, catalog, acc);
      walk(o.length, scope, catalog, acc);
      return;
    }
    case K::Case: {
      const auto& c = expr.cast<sql::Case>();
      walk(c.operand, scope, catalog, acc);
      for (const sql::WhenClause& w : c.whens) {
        walk(w.condition, scope, catalog, acc);
        walk(w.result, scope, catalog, acc);
      }
      walk(c.else_result, scope, catalog, acc);
      return;
    }
    case K::Function: {
      const auto& f = expr.cast<sql::Function>();
      // A window function's value depends on its window as much as on its arguments: no origins.
      if (f.over || f.has_over_name) return;
      if (f.args_kind != sql::FunctionArgsKind::List) return;
      for (const sql::FunctionArg& arg : f.args) {
        // An argument carrying both an operator and a name expression is skipped whole; other
        // arguments have their value read.
        if (arg.op != sql::ArgOperator::None && arg.name_expr) continue;
        // Star arguments such as count(*) name no particular column.
        if (!arg.value || is_wildcard(arg.value)) continue;
        collect_column_refs(*arg.value, scope, catalog, acc);
      }
      return;
    }
    default: return;
  }
}

ResolvedColumn resolve_select_item(const sql::Expr& expr, std::optional<std::string_view> alias,
                                   const RelationScope& scope, const CatalogColumns& catalog) {
  ResolvedColumn col;
  // Origins are collected before naming, straight into the result's list, so repeats anywhere in
  // the expression are dropped as they are met.
  collect_column_refs(expr, scope, catalog, col.origins);
  // Plain identifiers get no expression text; t.a is named a, while a + 1 without an alias is
  // named by its rendered text a + 1.
  if (const auto* id = expr.as<sql::Identifier>()) {
    col.name = alias ? std::string(*alias) : std::string(id->ident.value);
  } else if (const auto* cid = expr.as<sql::CompoundIdentifier>()) {
    col.name = alias ? std::string(*alias) : std::string(cid->parts.back().value);
  } else {
    col.expression = sql::render_expr(expr);
    col.name = alias ? std::string(*alias) : *col.expression;
  }
  // Struct fields are read independently of origins: STRUCT(a AS x, b AS y) gets fields {x, y}
  // without any origin.
  col.struct_fields = struct_fields_of(expr, scope);
  return col;
}

}  // namespace tovu::adapters::dbt
