// Rendering syntax trees back to SQL text. The text is canonical and deterministic: keywords
// upper-case, names and function names as written (with their quotes), literals as written,
// single spaces between tokens. The same tree always renders to the same text, and the text
// parses back (in the dialect it came from) to a tree that renders the same way.
//
// A few rarely used clauses are kept as their source text (MySQL index hints, SELECT ... INTO
// targets, SQL/JSON constructor clauses, PostgreSQL SEARCH/CYCLE, FORMAT JSON).
//
// Examples: upper(a), count(*), CAST(a AS INT), a::VARCHAR, CASE WHEN a IS NULL THEN 0 ELSE a END,
// sum(x) OVER (PARTITION BY y ORDER BY z DESC), v:a.b[0]::STRING, STRUCT<x INT64>(a),
// ARRAY<STRING>, DECIMAL(10,2), "My Col".
#pragma once

#include <string>

#include "lib/sql/ast.h"

namespace tovu::sql {

std::string render_expr(const Expr& expr);
// One name part with its quote characters: a, "My Col", `t`, [x].
std::string render_ident(const Ident& ident);
std::string render_object_name(const ObjectName& name);
std::string render_data_type(const DataType& type);
std::string render_query(const Query& query);
// A query statement renders its query; any other statement renders its source text.
std::string render_statement(const Statement& statement);

// Appending forms, for callers that render many pieces into one buffer.
void render_expr_to(std::string& out, const Expr& expr);
void render_data_type_to(std::string& out, const DataType& type);
void render_query_to(std::string& out, const Query& query);

}  // namespace tovu::sql
