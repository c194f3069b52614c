// The syntax tree's queries: FROM items and joins, SELECT blocks, set operations, WITH (see ast.h).
#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>

#include "lib/sql/arena.h"
#include "lib/sql/ast_expressions.h"

namespace tovu::sql {

// ---------------------------------------------------------------------------------------------
// FROM clause

struct TableAlias {
  Ident name;
  List<Ident> columns;  // AS t(a, b)
  bool has_columns = false;
  bool explicit_as = false;
  // AS t(a INT, b TEXT): each column's type (null where none was written); empty without types.
  List<DataType*> column_types;
};

enum class TimeTravelKind : uint8_t {
  ForSystemTimeAsOf,  // FOR SYSTEM_TIME AS OF expr (BigQuery)
  TimestampAsOf,      // TIMESTAMP AS OF expr (Databricks, Spark)
  VersionAsOf,        // VERSION AS OF n
  At,                 // AT(TIMESTAMP => expr) (Snowflake)
  Before,             // BEFORE(STATEMENT => id) (Snowflake)
  Changes,            // CHANGES(INFORMATION => DEFAULT) (Snowflake), followed by AT/BEFORE
  End,                // END(TIMESTAMP => expr), closing a CHANGES clause (Snowflake)
};

struct TimeTravel {
  TimeTravelKind kind = TimeTravelKind::ForSystemTimeAsOf;
  Expr* value = nullptr;       // the AS OF forms
  List<FunctionArg> args;      // At, Before, Changes
  TimeTravel* next = nullptr;  // CHANGES(...) AT(...) END(...)
};

struct TableSample {
  Ident keyword;  // TABLESAMPLE, SAMPLE, USING SAMPLE (stored upper-case)
  Ident method;   // BERNOULLI, SYSTEM, ROW, BLOCK, RESERVOIR ... (optional)
  bool has_method = false;
  bool parens = true;  // quantity written inside parentheses
  Expr* quantity = nullptr;
  Ident unit;  // PERCENT, ROWS, % (optional)
  bool has_unit = false;
  Ident seed_keyword;  // REPEATABLE / SEED
  Expr* seed = nullptr;
  // TABLESAMPLE (BUCKET n OUT OF m [ON expr]) (Spark)
  Expr* bucket = nullptr;
  Expr* bucket_total = nullptr;
  Expr* bucket_on = nullptr;
};

enum class TableFactorKind : uint8_t {
  Table,           // db.schema.tbl [AS a] [(args)] [time travel] [sample] [WITH (hints)]
  Derived,         // [LATERAL] (SELECT ...) [AS a]
  TableFunction,   // TABLE(expr) [AS a] (Snowflake TABLE(FLATTEN(...)), TABLE(generator(...)))
  Function,        // LATERAL f(...) [AS a] (Snowflake LATERAL FLATTEN(input => x))
  Unnest,          // UNNEST(arr) [WITH ORDINALITY] [AS u(x)] [WITH OFFSET [AS o]]
  NestedJoin,      // (a JOIN b ON ...) [AS a]
  Pivot,           // tbl PIVOT (agg FOR col IN (...)) [AS a]
  Unpivot,         // tbl UNPIVOT [INCLUDE|EXCLUDE NULLS] (val FOR name IN (...)) [AS a]
  MatchRecognize,  // tbl MATCH_RECOGNIZE (... PATTERN (...) DEFINE ...) [AS a]
  JsonTable,       // JSON_TABLE(doc, path COLUMNS (...)) [AS a]
  XmlTable,        // XMLTABLE(row PASSING doc COLUMNS ...) [AS a]
  SemanticView,    // SEMANTIC_VIEW(view METRICS ... DIMENSIONS ... WHERE ...) [AS a]
};

struct TableFactor {
  TableFactorKind kind;
  uint32_t pos = 0;
  TableAlias* alias = nullptr;

  explicit TableFactor(TableFactorKind k) : kind(k) {}

  template <class T>
  const T* as() const {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  const T& cast() const {
    assert(kind == T::kKind);
    return *static_cast<const T*>(this);
  }
  template <class T>
  T& cast() {
    assert(kind == T::kKind);
    return *static_cast<T*>(this);
  }
};

// A named table, or a table-valued function written in table syntax (FROM generate_series(1, 3)).

struct NamedTable : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::Table;
  NamedTable() : TableFactor(TableFactorKind::Table) {}
  ObjectName name;
  bool has_args = false;  // FROM name(args): a table-valued function
  List<FunctionArg> args;
  bool with_ordinality = false;  // FROM f(x) WITH ORDINALITY
  TimeTravel* time_travel = nullptr;
  TableSample* sample = nullptr;
  List<Expr*> hints;                // WITH (NOLOCK)
  bool hints_before_alias = false;  // OPENJSON(...) WITH (col type, ...) AS a
  List<Ident> partitions;           // PARTITION (p0, p1) (MySQL)
  bool final_keyword = false;       // FINAL
  bool only = false;                // ONLY tbl (PostgreSQL)
  bool star = false;                // tbl * (PostgreSQL inheritance)
  std::string_view index_hints;  // USE INDEX (i) / FORCE KEY FOR JOIN (k) ... (MySQL), as written
  bool with_offset = false;      // FROM t.arr AS a WITH OFFSET [AS o] (BigQuery implicit UNNEST)
  Ident offset_alias;
  bool has_offset_alias = false;
};

struct DerivedTable : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::Derived;
  DerivedTable() : TableFactor(TableFactorKind::Derived) {}
  bool lateral = false;
  Query* subquery = nullptr;
  TableSample* sample = nullptr;
};

struct TableFunctionFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::TableFunction;
  TableFunctionFactor() : TableFactor(TableFactorKind::TableFunction) {}
  Expr* expr = nullptr;  // the argument of TABLE(...)
};

struct FunctionFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::Function;
  FunctionFactor() : TableFactor(TableFactorKind::Function) {}
  bool lateral = false;
  Expr* function = nullptr;  // a Function node
  bool with_ordinality = false;
};

struct UnnestFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::Unnest;
  UnnestFactor() : TableFactor(TableFactorKind::Unnest) {}
  bool lateral = false;
  List<Expr*> arrays;
  bool with_ordinality = false;
  bool with_offset = false;  // BigQuery WITH OFFSET [AS o]
  Ident offset_alias;
  bool has_offset_alias = false;
};

struct TableWithJoins;

struct NestedJoinFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::NestedJoin;
  NestedJoinFactor() : TableFactor(TableFactorKind::NestedJoin) {}
  TableWithJoins* inner = nullptr;
};

struct PivotValue {
  Expr* expr = nullptr;
  Ident alias;
  bool has_alias = false;
};

struct PivotFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::Pivot;
  PivotFactor() : TableFactor(TableFactorKind::Pivot) {}
  TableFactor* table = nullptr;
  List<PivotValue> aggregates;  // sum(x) [AS s], ...
  List<Expr*> value_columns;    // FOR col (or (a, b) as one Tuple)
  List<PivotValue> values;      // IN (v1 [AS a], ...)
  bool any_values = false;      // IN (ANY [ORDER BY ...])
  List<OrderByExpr> any_order_by;
  Query* values_subquery = nullptr;  // IN (SELECT ...)
  Expr* default_on_null = nullptr;   // DEFAULT ON NULL (expr)
  // DuckDB's simplified PIVOT statement form: PIVOT t ON col USING sum(x) GROUP BY y.
  bool simplified = false;
  List<Expr*> group_by;
  List<PivotValue> on_columns;  // simplified: ON a, b IN (1, 2) (an InList), ... USING aggregates
};

struct UnpivotFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::Unpivot;
  UnpivotFactor() : TableFactor(TableFactorKind::Unpivot) {}
  TableFactor* table = nullptr;
  int8_t include_nulls = -1;  // -1 unspecified, 1 INCLUDE NULLS, 0 EXCLUDE NULLS
  List<Ident> value_columns;  // val or (v1, v2)
  Ident name_column;          // FOR name
  List<PivotValue> columns;   // IN (a, b AS x, (c, d) ...)
  // DuckDB's UNPIVOT t ON cols INTO NAME n VALUE v: `columns` holds the ON list.
  bool simplified = false;
};

struct MatchRecognizeFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::MatchRecognize;
  MatchRecognizeFactor() : TableFactor(TableFactorKind::MatchRecognize) {}
  TableFactor* table = nullptr;
  List<Expr*> partition_by;
  List<OrderByExpr> order_by;
  List<PivotValue> measures;        // expr AS name
  std::string_view rows_per_match;  // ONE ROW PER MATCH / ALL ROWS PER MATCH ..., as written
  std::string_view after_match;     // AFTER MATCH SKIP ..., as written
  std::string_view pattern;         // the row pattern between PATTERN's parentheses, as written
  std::string_view subset;          // SUBSET u = (a, b), ..., as written
  List<PivotValue> define;          // symbol AS condition: `alias` is the symbol
};

// A column of JSON_TABLE or XMLTABLE: `name FOR ORDINALITY`, `name type options` or, in
// JSON_TABLE, `NESTED [PATH] path COLUMNS (...)`.
struct TableFunctionColumn {
  Ident name;
  bool for_ordinality = false;
  DataType* type = nullptr;
  std::string_view options;  // PATH '$.a' DEFAULT ... ON EMPTY, NOT NULL, ..., as written
  bool nested = false;
  std::string_view nested_path;       // the words between NESTED and COLUMNS
  List<TableFunctionColumn> columns;  // of a NESTED column
};

struct JsonTableFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::JsonTable;
  JsonTableFactor() : TableFactor(TableFactorKind::JsonTable) {}
  bool lateral = false;
  Expr* document = nullptr;
  Expr* path = nullptr;
  std::string_view path_options;  // AS name PASSING ..., as written
  List<TableFunctionColumn> columns;
  std::string_view on_error;  // ERROR ON ERROR, as written
};

struct XmlTableFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::XmlTable;
  XmlTableFactor() : TableFactor(TableFactorKind::XmlTable) {}
  bool lateral = false;
  std::string_view namespaces;  // the list inside XMLNAMESPACES(...), as written
  Expr* row = nullptr;
  std::string_view row_by;  // BY REF / BY VALUE before the document
  Expr* document = nullptr;
  std::string_view document_by;  // BY REF / BY VALUE after it
  List<TableFunctionColumn> columns;
};

// One clause of SEMANTIC_VIEW: METRICS, DIMENSIONS or FACTS with their items, or WHERE with its
// condition as the single item.
struct SemanticViewClause {
  std::string_view keyword;
  List<PivotValue> items;
};

struct SemanticViewFactor : TableFactor {
  static constexpr TableFactorKind kKind = TableFactorKind::SemanticView;
  SemanticViewFactor() : TableFactor(TableFactorKind::SemanticView) {}
  ObjectName view;
  List<SemanticViewClause> clauses;
};

enum class JoinOperator : uint8_t {
  Join,          // JOIN
  Inner,         // INNER JOIN
  Left,          // LEFT JOIN
  LeftOuter,     // LEFT OUTER JOIN
  Right,         // RIGHT JOIN
  RightOuter,    // RIGHT OUTER JOIN
  Full,          // FULL JOIN
  FullOuter,     // FULL OUTER JOIN
  Cross,         // CROSS JOIN
  Semi,          // SEMI JOIN
  LeftSemi,      // LEFT SEMI JOIN
  RightSemi,     // RIGHT SEMI JOIN
  Anti,          // ANTI JOIN
  LeftAnti,      // LEFT ANTI JOIN
  RightAnti,     // RIGHT ANTI JOIN
  CrossApply,    // CROSS APPLY
  OuterApply,    // OUTER APPLY
  AsOf,          // ASOF JOIN (DuckDB, Snowflake ASOF JOIN ... MATCH_CONDITION)
  LeftAsOf,      // ASOF LEFT JOIN (DuckDB)
  StraightJoin,  // STRAIGHT_JOIN (MySQL)
  Positional,    // POSITIONAL JOIN (DuckDB)
};

enum class JoinConstraintKind : uint8_t { None, On, Using, Natural };

struct Join {
  JoinOperator op = JoinOperator::Join;
  JoinConstraintKind constraint = JoinConstraintKind::None;
  Expr* on = nullptr;               // ON condition
  List<ObjectName> using_columns;   // USING (a, b)
  Expr* match_condition = nullptr;  // Snowflake ASOF JOIN ... MATCH_CONDITION (...)
  TableFactor* relation = nullptr;
  Ident using_alias;  // JOIN t USING (a) AS x (PostgreSQL)
  bool has_using_alias = false;
  bool directed = false;    // LEFT DIRECTED JOIN (Snowflake join-order hint)
  std::string_view method;  // HASH or LOOKUP: LEFT HASH JOIN (BigQuery join-method hint)
};

struct TableWithJoins {
  TableFactor* relation = nullptr;
  List<Join> joins;
};

// Spark/Databricks LATERAL VIEW [OUTER] explode(x) t AS a, b
struct LateralView {
  bool outer = false;
  Expr* function = nullptr;
  ObjectName table_alias;
  List<Ident> column_aliases;
};

// ---------------------------------------------------------------------------------------------
// Queries

struct SelectItem {
  // An expression, a Wildcard (*) or a QualifiedWildcard (t.*, expr.*).
  Expr* expr = nullptr;
  Ident alias;  // expr [AS] alias
  bool has_alias = false;
  bool explicit_as = false;
  List<Ident> alias_list;  // expr AS (a, b) (Spark)
  bool has_alias_list = false;
};

enum class SetExprKind : uint8_t {
  Select,         // SELECT ... [FROM ...] ..., or DuckDB/BigQuery FROM-first
  Parenthesized,  // (query)
  SetOperation,   // left UNION|EXCEPT|INTERSECT|MINUS [ALL|DISTINCT|BY NAME] right
  Values,         // VALUES (1, 2), (3, 4)
  Table,          // TABLE name
  Dml,  // INSERT / UPDATE / DELETE / MERGE ... [RETURNING ...] as a CTE body (PostgreSQL, DuckDB)
};

struct SetExpr {
  SetExprKind kind;
  uint32_t pos = 0;

  explicit SetExpr(SetExprKind k) : kind(k) {}

  template <class T>
  const T* as() const {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  const T& cast() const {
    assert(kind == T::kKind);
    return *static_cast<const T*>(this);
  }
  template <class T>
  T& cast() {
    assert(kind == T::kKind);
    return *static_cast<T*>(this);
  }
};

enum class DistinctKind : uint8_t { None, Distinct, All, DistinctOn };
enum class ValueTableMode : uint8_t { None, AsStruct, AsValue };

struct Top {
  Expr* quantity = nullptr;
  bool parens = false;
  bool percent = false;
  bool with_ties = false;
};

struct GroupBy {
  bool all = false;       // GROUP BY ALL
  List<Expr*> exprs;      // may hold GroupingSets, Cube, Rollup nodes
  List<Ident> modifiers;  // WITH ROLLUP, WITH CUBE, WITH TOTALS (stored as the words after WITH)
};

struct ConnectBy {
  Expr* start_with = nullptr;
  bool start_first = false;  // START WITH written before CONNECT BY
  bool nocycle = false;
  Expr* condition = nullptr;
};

struct Select : SetExpr {
  static constexpr SetExprKind kKind = SetExprKind::Select;
  Select() : SetExpr(SetExprKind::Select) {}
  bool from_first = false;      // FROM t SELECT a (DuckDB); or FROM t alone
  bool select_omitted = false;  // FROM t without SELECT: projection holds one implicit Wildcard
  DistinctKind distinct = DistinctKind::None;
  List<Expr*> distinct_on;
  Top* top = nullptr;
  ValueTableMode value_table_mode = ValueTableMode::None;  // SELECT AS STRUCT (BigQuery)
  List<SelectItem> projection;
  List<TableWithJoins> from;
  List<LateralView> lateral_views;
  Expr* where = nullptr;
  GroupBy* group_by = nullptr;
  List<Expr*> cluster_by;     // CLUSTER BY (Spark)
  List<Expr*> distribute_by;  // DISTRIBUTE BY (Spark)
  List<OrderByExpr> sort_by;  // SORT BY (Spark)
  Expr* having = nullptr;
  List<NamedWindow> windows;  // WINDOW w AS (...)
  Expr* qualify = nullptr;
  bool window_before_qualify = false;
  ConnectBy* connect_by = nullptr;
  // DuckDB's PIVOT ... / UNPIVOT ... statement: `from` holds the one simplified Pivot or Unpivot
  // item and the block means SELECT * FROM it; it renders as the statement.
  bool pivot_statement = false;
  List<Ident> modifiers;         // MySQL HIGH_PRIORITY, SQL_CALC_FOUND_ROWS, STRAIGHT_JOIN, ...
  std::string_view into;         // SELECT ... INTO @a, @b / INTO OUTFILE '...': the text after INTO
  bool into_before_from = true;  // where INTO was written
};

struct ParenthesizedQuery : SetExpr {
  static constexpr SetExprKind kKind = SetExprKind::Parenthesized;
  ParenthesizedQuery() : SetExpr(SetExprKind::Parenthesized) {}
  Query* query = nullptr;
};

enum class SetOperator : uint8_t { Union, Except, Intersect, Minus };

struct SetOperation : SetExpr {
  static constexpr SetExprKind kKind = SetExprKind::SetOperation;
  SetOperation() : SetExpr(SetExprKind::SetOperation) {}
  SetOperator op = SetOperator::Union;
  SetQuantifier quantifier = SetQuantifier::None;
  SetExpr* left = nullptr;
  SetExpr* right = nullptr;
};

struct Values : SetExpr {
  static constexpr SetExprKind kKind = SetExprKind::Values;
  Values() : SetExpr(SetExprKind::Values) {}
  bool explicit_row = false;  // VALUES ROW(1, 2) (MySQL)
  List<List<Expr*>> rows;
  bool row_parens = true;  // VALUES 1, 2 (no parentheses around each row)
};

struct TableStatement : SetExpr {
  static constexpr SetExprKind kKind = SetExprKind::Table;
  TableStatement() : SetExpr(SetExprKind::Table) {}
  ObjectName name;
};

// A data-modifying statement used where a query body stands: WITH t AS (DELETE ... RETURNING *).
// Kept as its text (comments dropped, single spaces).
struct DmlBody : SetExpr {
  static constexpr SetExprKind kKind = SetExprKind::Dml;
  DmlBody() : SetExpr(SetExprKind::Dml) {}
  std::string_view text;
};

struct Cte {
  Ident name;
  List<Ident> columns;  // name (a, b) AS (...)
  bool has_columns = false;
  int8_t materialized = -1;  // -1 unspecified, 1 MATERIALIZED, 0 NOT MATERIALIZED
  Query* query = nullptr;
  uint32_t pos = 0;
  List<Expr*> using_key;  // name (a, b) USING KEY (a) AS (...) (DuckDB recursive CTEs)
  bool has_using_key = false;
  std::string_view search_cycle;  // SEARCH ... SET col / CYCLE ... (PostgreSQL): the clause text
};

struct With {
  bool recursive = false;
  List<Cte> ctes;
};

struct Fetch {
  bool first = true;  // FIRST or NEXT
  Expr* quantity = nullptr;
  bool percent = false;
  bool with_ties = false;  // WITH TIES rather than ONLY
};

struct Query {
  uint32_t pos = 0;
  With* with = nullptr;
  SetExpr* body = nullptr;
  List<OrderByExpr> order_by;
  bool order_by_all = false;  // ORDER BY ALL (DuckDB)
  Expr* limit = nullptr;
  bool limit_all = false;      // LIMIT ALL
  bool limit_percent = false;  // LIMIT 10% / LIMIT 10 PERCENT (DuckDB)
  Expr* offset = nullptr;
  bool limit_comma = false;  // LIMIT offset, count (MySQL)
  bool offset_rows = false;  // OFFSET n ROWS
  Fetch* fetch = nullptr;
  List<Ident> locking;               // FOR UPDATE / FOR SHARE ... words after FOR, as written
  bool lock_in_share_mode = false;   // LOCK IN SHARE MODE (MySQL)
  OrderByExpr order_by_all_options;  // ORDER BY ALL DESC NULLS LAST: asc and nulls_first (no expr)
};

}  // namespace tovu::sql
