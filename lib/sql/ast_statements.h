// The syntax tree's statements: a query, or a statement kept as its text (see ast.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/sql/arena.h"
#include "lib/sql/ast_queries.h"

namespace tovu::sql {

// ---------------------------------------------------------------------------------------------
// Statements

enum class StatementKind : uint8_t {
  Query,          // SELECT, WITH ... SELECT, a set operation, VALUES, TABLE, (query)
  CreateTableAs,  // CREATE [OR REPLACE] [TEMP] TABLE name ... AS query
  CreateView,     // CREATE [OR REPLACE] [MATERIALIZED] VIEW name ... AS query
  Insert,         // INSERT INTO|OVERWRITE name ... query / VALUES
  Merge,          // MERGE INTO ...
  Update,         // UPDATE ...
  Delete,         // DELETE FROM ...
  Set,            // SET x = 1, SET SESSION ..., RESET
  Use,            // USE [ROLE|WAREHOUSE|DATABASE|SCHEMA] name
  Declare,        // DECLARE x INT64 DEFAULT 1
  AlterSession,   // ALTER SESSION SET ...
  Transaction,    // BEGIN, START TRANSACTION, COMMIT, ROLLBACK, END
  Call,           // CALL proc(...)
  Create,         // any other CREATE (table with columns, function, schema, ...)
  Other,          // any other statement that is not a query (DROP, GRANT, ALTER, COPY, ...)
};

struct Statement {
  StatementKind kind = StatementKind::Other;
  uint32_t pos = 0;       // byte offset of the first token
  std::string_view text;  // the statement's source text, without the closing ';'
  // Query: the query. CreateTableAs / CreateView / Insert: the query that fills the target, when
  // there is one. Null otherwise.
  Query* query = nullptr;
  ObjectName target;  // CREATE/INSERT/MERGE/UPDATE/DELETE target, USE/CALL name
};

}  // namespace tovu::sql
