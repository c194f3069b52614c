// The renderer shared by render_expr.cc and render_query.cc. Not part of the public interface.
#pragma once

#include <string>
#include <string_view>

#include "lib/sql/ast.h"

namespace tovu::sql::detail {

class Renderer {
 public:
  explicit Renderer(std::string& out) : o(out) {}

  void upper(std::string_view s);
  void ident(const Ident& id);
  // Keyword-like words (date parts, type words): upper-case when bare.
  void word(const Ident& id);
  void object_name(const ObjectName& n);
  void idents(const List<Ident>& ids);
  void exprs(const List<Expr*>& list);
  void data_type(const DataType& t);
  // A type parameter with white space collapsed and bare words upper-cased.
  void type_param(std::string_view p);
  void struct_fields(const List<StructTypeField>& fields);
  static const char* binary_op_text(BinaryOperator op);
  void binary_op(BinaryOperator op, std::string_view custom);
  void order_by(const List<OrderByExpr>& items);
  void frame_bound(const FrameBound& b);
  void window_spec(const WindowSpec& w);
  void function_arg(const FunctionArg& a);
  void function_args(const List<FunctionArg>& args);
  void function(const Function& f);
  void wildcard_options(const WildcardOptions* w);
  void dict_entries(const List<DictionaryEntry>& entries);
  static const char* like_text(LikeKind k);
  static const char* quantifier_text(Quantifier q);
  void ceil_floor(const char* name, const Expr* e, const Ident& field, bool has_field, const Expr* scale);
  void expr(const Expr& e);
  void alias(const TableAlias* a);
  void sample(const TableSample* s);
  void time_travel(const TimeTravel* t);
  void pivot_values(const List<PivotValue>& values);
  void factor(const TableFactor& f);
  void match_recognize(const MatchRecognizeFactor& m);
  void table_function_columns(const List<TableFunctionColumn>& columns);
  static const char* join_text(JoinOperator op);
  void table_with_joins(const TableWithJoins& t);
  void from_list(const List<TableWithJoins>& from);
  void select_items(const List<SelectItem>& items);
  void select(const Select& s);
  void select_tail(const Select& s);
  void set_expr(const SetExpr& b);
  void set_operation_rest(const SetOperation& s);
  void query(const Query& q);

  std::string& o;
};

}  // namespace tovu::sql::detail
