// The renderer shared by the render_*.cc files. Not part of the public interface.
#pragma once

#include <string>
#include <string_view>

#include "lib/sql/ast.h"

namespace tovu::sql::detail {

// Appends SQL text for AST nodes to a string the caller owns. Every method writes into o in order
// and returns nothing, and the overloaded render methods give each node kind its own writer.
class Renderer {
 public:
  // Stores a reference to out, so that string must outlive the Renderer.
  explicit Renderer(std::string& out) : o(out) {}

  // Names and the expression dispatch (render_expr.cc).
  void upper(std::string_view s);
  void ident(const Ident& id);
  // Keyword-like words (date parts, type words): upper-case when bare.
  void word(const Ident& id);
  void object_name(const ObjectName& n);
  void idents(const List<Ident>& ids);
  void exprs(const List<Expr*>& list);
  void expr(const Expr& e);
  void parenthesized(const Expr& e);
  void parenthesized(const Query& q);
  void keyword_list(const char* opening, const List<Expr*>& items);
  void wildcard_options(const WildcardOptions* w);
  void render(const CompoundIdentifier& c);
  void render(const AccessChain& c);
  void render(const SemiStructuredAccess& s);
  void render(const Wildcard& w);
  void render(const QualifiedWildcard& w);
  void render(const DatePart& d);

  // Data types (render_types.cc).
  void data_type(const DataType& t);
  // A type parameter with white space collapsed and bare words upper-cased.
  void type_param(std::string_view p);
  void struct_fields(const List<StructTypeField>& fields);

  // Operators and predicates (render_operators.cc).
  static const char* binary_op_text(BinaryOperator op);
  // custom is used only when op is Custom; every other operator writes its fixed text from
  // binary_op_text.
  void binary_op(BinaryOperator op, std::string_view custom);
  static const char* like_text(LikeKind k);
  static const char* quantifier_text(Quantifier q);
  void render(const BinaryOp& b);
  void render(const UnaryOp& u);
  void render(const Is& i);
  void render(const IsDistinctFrom& d);
  void render(const InList& l);
  void render(const InSubquery& s);
  void render(const InUnnest& u);
  void render(const Between& b);
  void render(const Like& l);
  void render(const AnyAll& a);
  void render(const AtTimeZone& a);
  void render(const Collate& c);
  void render(const Exists& x);
  void render(const OuterJoinMarker& m);
  void render(const Prior& p);

  // Function calls, windows and functions with their own syntax (render_functions.cc).
  void function_arg(const FunctionArg& a);
  // Writes the arguments comma-separated, each through function_arg.
  void function_args(const List<FunctionArg>& args);
  void function(const Function& f);
  // Each item is an expression with optional direction, USING operator and NULLS ordering,
  // separated by ", ".
  void order_by(const List<OrderByExpr>& items);
  void frame_bound(const FrameBound& b);
  // Always writes the surrounding parentheses, even for an empty spec.
  void window_spec(const WindowSpec& w);
  void ceil_floor(const char* name, const Expr* e, const Ident& field, bool has_field,
                  const Expr* scale);
  void render(const Cast& c);
  void render(const Extract& x);
  void render(const Ceil& c);
  void render(const Floor& c);
  void render(const Position& p);
  void render(const Substring& s);
  void render(const Trim& t);
  void render(const Overlay& v);
  void render(const Convert& c);
  void render(const MatchAgainst& m);
  void render(const Case& c);

  // Literals and value constructors (render_literals.cc).
  void render(const Literal& l);
  void render(const TypedLiteral& t);
  void render(const Interval& i);
  void render(const StructLiteral& s);
  void render(const Named& n);
  void render(const Array& a);
  void dict_entries(const List<DictionaryEntry>& entries);
  void render(const Map& m);
  void render(const Lambda& l);

  // FROM items and joins (render_from.cc).
  void alias(const TableAlias* a);
  // A null sample writes nothing, and neither does a null alias passed to alias.
  void sample(const TableSample* s);
  // Follows the next links, so one call writes every clause in the chain.
  void time_travel(const TimeTravel* t);
  void pivot_values(const List<PivotValue>& values);
  // The single entry point for any FROM item; it dispatches on the item's kind.
  void factor(const TableFactor& f);
  void render(const NamedTable& t);
  void render(const DerivedTable& d);
  void render(const TableFunctionFactor& t);
  void render(const NestedJoinFactor& n);
  void render(const FunctionFactor& fn);
  void render(const UnnestFactor& u);
  void render(const PivotFactor& p);
  void render(const UnpivotFactor& u);
  void render(const JsonTableFactor& j);
  void render(const XmlTableFactor& x);
  void render(const SemanticViewFactor& v);
  void match_recognize(const MatchRecognizeFactor& m);
  void table_function_columns(const List<TableFunctionColumn>& columns);
  // Static because it reads no member state. The returned pointers are to string literals, so they
  // stay valid.
  static const char* join_text(JoinOperator op);
  void table_with_joins(const TableWithJoins& t);
  // Writes the comma-separated top-level FROM list, each item through table_with_joins.
  void from_list(const List<TableWithJoins>& from);

  // Queries (render_query.cc).
  void select_items(const List<SelectItem>& items);
  void select(const Select& s);
  void select_tail(const Select& s);
  void set_expr(const SetExpr& b);
  void set_operation_rest(const SetOperation& s);
  void query(const Query& q);

  // The output buffer every method appends to. It is the only member, so one Renderer can write
  // several nodes into the same string in sequence.
  std::string& o;
};

}  // namespace tovu::sql::detail
