// Parsing SQL text into statements under a dialect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lib/sql/arena.h"
#include "lib/sql/ast.h"
#include "lib/sql/dialect.h"

namespace tovu::sql {

// Where and why parsing failed. `offset` is a byte offset into the parsed text; `line` and
// `column` count from 1 (the column in bytes).
struct ParseError {
  uint32_t offset = 0;
  uint32_t line = 1;
  uint32_t column = 1;
  std::string reason;  // short, e.g. "expected ')'", "nesting deeper than 50 levels"
  // The text went past the nesting limit and the parse stopped there before it had tried every
  // reading: its work past the limit is bounded in proportion to the text. Another text with
  // the same statements (a rendering, say) may go further, or stop sooner.
  bool stopped_past_limit = false;

  // "{reason} at line {line}, column {column}"
  std::string message() const;
};

// Deeper nesting (parentheses, subqueries, operators) is a parse error, never a stack overflow.
inline constexpr int kMaxNestingDepth = 50;

// The statements of one text together with the arena that holds them. The tree refers into the
// parsed text: keep the text alive as long as the tree is used.
struct ParsedStatements {
  std::unique_ptr<Arena> arena;
  List<Statement*> statements;

  // The first statement that is a query (StatementKind::Query), or null.
  const Query* first_query() const;
};

struct ParsedExpression {
  std::unique_ptr<Arena> arena;
  Expr* expr = nullptr;
};

// Parses a list of statements separated by ';' (empty statements are skipped).
tl::expected<ParsedStatements, ParseError> parse_statements(std::string_view sql, Dialect dialect);

// Parses one scalar expression (the whole text).
tl::expected<ParsedExpression, ParseError> parse_expression(std::string_view sql, Dialect dialect);

}  // namespace tovu::sql
