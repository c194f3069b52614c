// The SQL syntax tree. Every node lives in the Arena of the parse that built it (see parser.h);
// texts are views into the parsed source, or into the arena where a value had to be unescaped.
//
// Expressions, query bodies and FROM items are small class hierarchies with a kind tag:
// switch on `kind` and use `as<T>()` (nullptr on mismatch) or `cast<T>()` to reach the fields.
// A null pointer always means "absent" (no WHERE, no alias, no ELSE, ...).
//
// The tree is declared in three headers, each including the one before: ast_expressions.h (names,
// data types, expressions, windows), ast_queries.h (FROM items, SELECT blocks, set operations,
// WITH) and ast_statements.h.
#pragma once

#include "lib/sql/ast_expressions.h"
#include "lib/sql/ast_queries.h"
#include "lib/sql/ast_statements.h"
