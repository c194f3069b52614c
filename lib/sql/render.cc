// The public rendering entry points.
#include "lib/sql/render.h"

#include "lib/sql/render_internal.h"

namespace tovu::sql {

using detail::Renderer;

// Each appending form writes through a Renderer built on the caller's buffer.
void render_expr_to(std::string& out, const Expr& expr) { Renderer(out).expr(expr); }
void render_data_type_to(std::string& out, const DataType& type) { Renderer(out).data_type(type); }
void render_query_to(std::string& out, const Query& query) { Renderer(out).query(query); }

// The string forms start from an empty buffer and return what the matching appending form wrote.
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

// Only the Query kind with a parsed query is rendered from the tree. CreateView, CreateTableAs and
// Insert statements that also hold a query return their source text unchanged, as does a Query
// with a null query pointer.
std::string render_statement(const Statement& statement) {
  if (statement.kind == StatementKind::Query && statement.query)
    return render_query(*statement.query);
  return std::string(statement.text);
}

}  // namespace tovu::sql
