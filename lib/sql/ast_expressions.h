// The syntax tree's names, data types and expressions (see ast.h).
#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>

#include "lib/sql/arena.h"

namespace tovu::sql {

struct Expr;
struct Query;
struct DataType;
struct WindowSpec;

// ---------------------------------------------------------------------------------------------
// Names

// One name part: `a`, `"My Col"`, `[x]`, `` `t` ``. `value` is the text without quotes (doubled
// quote characters already collapsed); `quote` is the opening quote character, 0 for a bare name.
// A string literal used as a name (DuckDB FROM 'file.csv', Snowflake COLLATE 'de') has quote '\''.
struct Ident {
  std::string_view value;
  char quote = 0;
  uint32_t pos = 0;  // byte offset of the name in the source

  bool quoted() const { return quote != 0; }
};

// A dotted name: db.schema.table, schema.func, a.b.
struct ObjectName {
  List<Ident> parts;
};

// ---------------------------------------------------------------------------------------------
// Data types

enum class DataTypeKind : uint8_t {
  Named,   // INT, VARCHAR(20), DECIMAL(10,2), TIMESTAMP WITH TIME ZONE, my_schema.my_type, ...
  Array,   // ARRAY<INT64>, INT[], INT[3], ARRAY(INT), INT ARRAY
  Struct,  // STRUCT<a INT64, b STRING>, STRUCT<a: INT> (Spark), STRUCT(a INT) (DuckDB), ROW(a INT)
  Map,     // MAP<STRING, INT>, MAP(VARCHAR, INT)
};

enum class ArrayTypeStyle : uint8_t {
  Angle,    // ARRAY<T>
  Suffix,   // T[] or T[n]
  Parens,   // ARRAY(T)
  Keyword,  // T ARRAY
};

enum class StructTypeStyle : uint8_t {
  Angle,   // STRUCT<a T> (Spark's STRUCT<a: T> renders the same)
  Parens,  // STRUCT(a T)
  Row,     // ROW(a T)
  Object,  // OBJECT(a T) (Snowflake structured object)
};

struct StructTypeField {
  Ident name;  // value empty and has_name false for an unnamed field (STRUCT<INT64>)
  bool has_name = false;
  DataType* type = nullptr;
};

struct DataType {
  DataTypeKind kind = DataTypeKind::Named;
  uint32_t pos = 0;
  // Named: the words before the parameters, e.g. {"DOUBLE", "PRECISION"}, {"my_schema", "t"} when
  // `dotted`; the parameters between parentheses as written ("10", "2", "MAX", "'a'"); the words
  // after them ({"WITH", "TIME", "ZONE"}, {"UNSIGNED"}). Bare words render upper-cased.
  List<Ident> words;
  bool dotted = false;  // words are the parts of a dotted name
  List<std::string_view> params;
  bool has_params = false;  // written with parentheses (even empty ones)
  List<Ident> suffix_words;
  // Array: the element type; for Suffix style, the size inside [] when given ("" otherwise).
  DataType* element = nullptr;
  ArrayTypeStyle array_style = ArrayTypeStyle::Angle;
  std::string_view array_size;
  // Struct: the declared fields in order.
  StructTypeStyle struct_style = StructTypeStyle::Angle;
  List<StructTypeField> fields;
  // Map: key and value types; map_parens for MAP(K, V).
  DataType* key = nullptr;
  DataType* value = nullptr;
  bool map_parens = false;
};

// ---------------------------------------------------------------------------------------------
// Expressions

enum class ExprKind : uint8_t {
  // The kinds that column analysis tells apart.
  Identifier,            // a
  CompoundIdentifier,    // t.a, t.s.f (two or more parts)
  AccessChain,           // t.s.f[1], arr[1], arr[1:3], (x).f, f(x).g
  SemiStructuredAccess,  // Snowflake/Databricks v:a.b[0], v:"A"
  BinaryOp,              // a + b, a = b, a AND b, a || b, a -> 'k', a @> b
  UnaryOp,               // -a, +a, NOT a, ~a
  Nested,                // (a)
  Cast,                  // CAST(a AS INT), TRY_CAST, SAFE_CAST, a::INT
  Extract,               // EXTRACT(YEAR FROM d), EXTRACT(YEAR, d) (Snowflake)
  Ceil,                  // CEIL(x), CEIL(x TO DAY), CEIL(x, 2)
  Floor,                 // FLOOR(x), FLOOR(x TO DAY), FLOOR(x, 2)
  Position,              // POSITION(e IN s)
  Substring,             // SUBSTRING(s FROM 2 FOR 3), SUBSTRING(s, 2, 3), SUBSTR(s, 2)
  Trim,                  // TRIM(s), TRIM(BOTH 'x' FROM s), TRIM(s, 'xy')
  Overlay,               // OVERLAY(s PLACING r FROM 1 FOR 2)
  Case,                  // CASE WHEN c THEN r ELSE e END, CASE x WHEN 1 THEN r END
  Function,              // f(a), count(*), sum(x) OVER (...), f(k => v), CURRENT_DATE
  StructLiteral,         // STRUCT(a AS x, b), STRUCT<x INT64>(a)
  Named,                 // a AS x (inside a struct literal)
  // Every other kind.
  Literal,            // 1, 1.5e3, 'text', E'x', X'ff', TRUE, NULL
  TypedLiteral,       // DATE '2024-01-01', TIMESTAMP '...', JSON '{}'
  Is,                 // a IS [NOT] NULL / TRUE / FALSE / UNKNOWN / NORMALIZED, a ISNULL, a NOTNULL
  IsDistinctFrom,     // a IS [NOT] DISTINCT FROM b
  InList,             // a [NOT] IN (1, 2)
  InSubquery,         // a [NOT] IN (SELECT ...)
  InUnnest,           // a [NOT] IN UNNEST(arr)
  Between,            // a [NOT] BETWEEN x AND y
  Like,               // a [NOT] LIKE / ILIKE / SIMILAR TO / RLIKE / REGEXP / GLOB b [ESCAPE c]
  AnyAll,             // a = ANY(arr), a > ALL (SELECT ...), a = SOME(...)
  Convert,            // CONVERT(a, INT), CONVERT(a USING utf8) (MySQL)
  AtTimeZone,         // ts AT TIME ZONE 'UTC'
  Collate,            // a COLLATE "C"
  Exists,             // [NOT] EXISTS (SELECT ...)
  Subquery,           // (SELECT ...) as a scalar
  GroupingSets,       // GROUPING SETS ((a), (a, b))
  Cube,               // CUBE (a, b)
  Rollup,             // ROLLUP (a, b)
  Tuple,              // (a, b)
  Dictionary,         // {'k': v, 'j': w} (DuckDB struct literal, Snowflake object constant)
  Map,                // MAP {'k': v} (DuckDB)
  Array,              // [1, 2], ARRAY[1, 2], ARRAY<INT64>[1], ARRAY(SELECT ...)
  Interval,           // INTERVAL '1' DAY, INTERVAL 1 DAY, INTERVAL '1-2' YEAR TO MONTH
  MatchAgainst,       // MATCH (a, b) AGAINST ('x' IN BOOLEAN MODE) (MySQL)
  Wildcard,           // * as a function argument or select item, with its options
  QualifiedWildcard,  // t.*, s.t.*, expr.* with options
  OuterJoinMarker,    // a (+) (Oracle-style outer join)
  Prior,              // PRIOR a (CONNECT BY)
  Lambda,             // x -> x + 1, (x, y) -> x + y, lambda x: x + 1 (DuckDB)
  Parameter,          // ?, $1, :name, @var, @@var, ${var}
  DatePart,           // the unit a date function takes as a keyword: day in DATEADD(day, 1, d)
};

struct Expr {
  ExprKind kind;
  uint32_t pos = 0;  // byte offset of the expression's first token

  explicit Expr(ExprKind k) : kind(k) {}

  template <class T>
  const T* as() const {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  T* as() {
    return kind == T::kKind ? static_cast<T*>(this) : nullptr;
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

#define TOVU_SQL_EXPR(Name)                         \
  static constexpr ExprKind kKind = ExprKind::Name; \
  Name() : Expr(ExprKind::Name) {}

struct Identifier : Expr {
  TOVU_SQL_EXPR(Identifier)
  Ident ident;
};

struct CompoundIdentifier : Expr {
  TOVU_SQL_EXPR(CompoundIdentifier)
  List<Ident> parts;  // at least two
};

enum class AccessKind : uint8_t {
  Field,      // .name
  Subscript,  // [index] (index may be any expression, e.g. OFFSET(1) in BigQuery)
  Slice,      // [lower:upper] or [lower:upper:stride]; each bound optional
};

struct Access {
  AccessKind kind = AccessKind::Field;
  Ident field;              // Field
  Expr* index = nullptr;    // Subscript
  Expr* lower = nullptr;    // Slice
  Expr* upper = nullptr;    // Slice
  Expr* stride = nullptr;   // Slice (only with a second colon)
  bool has_stride = false;  // Slice written with a second colon
};

// The root followed by at least one access. The parser folds a plain dotted name into
// CompoundIdentifier; a chain starts at the first subscript or at a non-name root.
struct AccessChain : Expr {
  TOVU_SQL_EXPR(AccessChain)
  Expr* root = nullptr;
  List<Access> accesses;
};

// One step of a semi-structured path: .key, ["key"] / ['key'] / [0] / [expr].
struct PathElement {
  bool bracket = false;   // [ ... ] rather than .key or the first key after ':'
  Ident key;              // .key or the first key; quote kept ("A" stays quoted)
  Expr* index = nullptr;  // bracket form
};

// value:path, e.g. v:a.b[0]. A following ::type is a Cast around this node.
struct SemiStructuredAccess : Expr {
  TOVU_SQL_EXPR(SemiStructuredAccess)
  Expr* value = nullptr;
  List<PathElement> path;  // the first element is the key right after ':'
};

enum class BinaryOperator : uint8_t {
  Plus,
  Minus,
  Multiply,
  Divide,
  Modulo,
  IntegerDivide /* DIV */,
  DuckIntegerDivide /* // */,
  StringConcat /* || */,
  Eq,
  DoubleEq /* == */,
  NotEq /* <> */,
  BangNotEq /* != */,
  Lt,
  LtEq,
  Gt,
  GtEq,
  Spaceship /* <=> */,
  And,
  Or,
  Xor,
  BitwiseOr,
  BitwiseAnd,
  BitwiseXor /* ^ (# in PostgreSQL) */,
  ShiftLeft,
  ShiftRight,
  Arrow /* -> */,
  LongArrow /* ->> */,
  HashArrow /* #> */,
  HashLongArrow /* #>> */,
  AtArrow /* @> */,
  ArrowAt /* <@ */,
  Question /* ? */,
  QuestionPipe /* ?| */,
  QuestionAnd /* ?& */,
  AtQuestion /* @? */,
  AtAt /* @@ */,
  Overlaps /* && */,
  Exponent /* ^ in PostgreSQL, ** */,
  RegexMatch /* ~ */,
  RegexIMatch /* ~* */,
  RegexNotMatch /* !~ */,
  RegexNotIMatch /* !~* */,
  LikeOp /* ~~ */,
  ILikeOp /* ~~* */,
  NotLikeOp /* !~~ */,
  NotILikeOp /* !~~* */,
  Custom,  // any other operator; its text is in BinaryOp::op_text (e.g. PostgreSQL OPERATOR(...))
};

struct BinaryOp : Expr {
  TOVU_SQL_EXPR(BinaryOp)
  BinaryOperator op = BinaryOperator::Plus;
  std::string_view op_text;  // only for Custom
  Expr* left = nullptr;
  Expr* right = nullptr;
};

enum class UnaryOperator : uint8_t {
  Plus,
  Minus,
  Not,
  BitwiseNot /* ~ */,
  Custom /* PostgreSQL @, |/, ||/, !!, ... */
};

struct UnaryOp : Expr {
  TOVU_SQL_EXPR(UnaryOp)
  UnaryOperator op = UnaryOperator::Minus;
  std::string_view op_text;  // only for Custom
  Expr* operand = nullptr;
};

struct Nested : Expr {
  TOVU_SQL_EXPR(Nested)
  Expr* expr = nullptr;
};

enum class CastKind : uint8_t {
  Cast,            // CAST(a AS T)
  TryCast,         // TRY_CAST(a AS T)
  SafeCast,        // SAFE_CAST(a AS T)
  DoubleColon,     // a::T
  TryDoubleColon,  // a?::T (Databricks)
};

struct Cast : Expr {
  TOVU_SQL_EXPR(Cast)
  CastKind cast_kind = CastKind::Cast;
  Expr* expr = nullptr;
  DataType* type = nullptr;
  Expr* format = nullptr;  // CAST(a AS STRING FORMAT 'YYYY') (BigQuery)
};

struct Extract : Expr {
  TOVU_SQL_EXPR(Extract)
  Ident field;  // YEAR, epoch, 'year' ... (bare words render upper-cased)
  Expr* expr = nullptr;
  bool comma_syntax = false;  // EXTRACT(YEAR, d)
};

// CEIL and FLOOR share their shape.
struct Ceil : Expr {
  TOVU_SQL_EXPR(Ceil)
  Expr* expr = nullptr;
  Ident to_field;  // CEIL(x TO DAY)
  bool has_to_field = false;
  Expr* scale = nullptr;  // CEIL(x, 2)
};

struct Floor : Expr {
  TOVU_SQL_EXPR(Floor)
  Expr* expr = nullptr;
  Ident to_field;
  bool has_to_field = false;
  Expr* scale = nullptr;
};

struct Position : Expr {
  TOVU_SQL_EXPR(Position)
  Expr* needle = nullptr;    // e in POSITION(e IN s)
  Expr* haystack = nullptr;  // s
};

struct Substring : Expr {
  TOVU_SQL_EXPR(Substring)
  Expr* expr = nullptr;
  Expr* from = nullptr;         // start position
  Expr* length = nullptr;       // FOR / third argument
  bool keyword_syntax = false;  // SUBSTRING(s FROM a FOR b) rather than commas
  bool substr = false;          // written SUBSTR
};

enum class TrimWhere : uint8_t { None, Both, Leading, Trailing };

struct Trim : Expr {
  TOVU_SQL_EXPR(Trim)
  TrimWhere where = TrimWhere::None;
  Expr* what = nullptr;    // the characters of TRIM([BOTH] what FROM expr)
  Expr* expr = nullptr;    // the trimmed string
  List<Expr*> characters;  // TRIM(expr, 'chars') (BigQuery, Snowflake, DuckDB)
};

struct Overlay : Expr {
  TOVU_SQL_EXPR(Overlay)
  Expr* expr = nullptr;
  Expr* what = nullptr;    // PLACING
  Expr* from = nullptr;    // FROM
  Expr* length = nullptr;  // FOR, optional
};

struct WhenClause {
  Expr* condition = nullptr;
  Expr* result = nullptr;
};

struct Case : Expr {
  TOVU_SQL_EXPR(Case)
  Expr* operand = nullptr;  // CASE operand WHEN ...
  List<WhenClause> whens;
  Expr* else_result = nullptr;
};

enum class FunctionArgsKind : uint8_t {
  None,      // no parentheses: CURRENT_DATE, CURRENT_TIMESTAMP
  List,      // f(...), including f()
  Subquery,  // f(SELECT ...)
};

enum class ArgOperator : uint8_t {
  None,    // positional
  Arrow,   // name => value
  Assign,  // name := value
  Equals,  // name = value
  Colon,   // name : value  (also JSON_OBJECT('k' : v))
  Value,   // JSON_OBJECT('k' VALUE v)
};

struct FunctionArg {
  ArgOperator op = ArgOperator::None;
  Ident name;                 // when named by an identifier (op != None and name_expr == null)
  Expr* name_expr = nullptr;  // when named by another expression
  Expr* value = nullptr;      // may be a Wildcard or QualifiedWildcard (count(*), f(t.*))
  bool variadic = false;      // VARIADIC arr (PostgreSQL)
  std::string_view format;    // value FORMAT JSON [ENCODING UTF8]: the text after FORMAT
};

enum class NullTreatment : uint8_t { None, IgnoreNulls, RespectNulls };
enum class SetQuantifier : uint8_t { None, All, Distinct, ByName, AllByName, DistinctByName };

struct OrderByExpr {
  Expr* expr = nullptr;
  int8_t asc = -1;                  // -1 unspecified, 1 ASC, 0 DESC
  int8_t nulls_first = -1;          // -1 unspecified, 1 NULLS FIRST, 0 NULLS LAST
  std::string_view using_operator;  // ORDER BY x USING > (PostgreSQL)
};

struct Function : Expr {
  TOVU_SQL_EXPR(Function)
  ObjectName name;
  // f(params)(args): a leading parameter list (ClickHouse-style parametric aggregates).
  List<Expr*> parameters;
  bool has_parameters = false;
  FunctionArgsKind args_kind = FunctionArgsKind::List;
  SetQuantifier quantifier = SetQuantifier::None;  // f(DISTINCT x) / f(ALL x)
  List<FunctionArg> args;
  Query* subquery = nullptr;  // args_kind Subquery
  // Clauses inside the argument list.
  NullTreatment inner_null_treatment = NullTreatment::None;  // f(x IGNORE NULLS)
  List<OrderByExpr> order_by;                                // array_agg(x ORDER BY y)
  Expr* limit = nullptr;                                     // array_agg(x LIMIT 3)
  Expr* offset = nullptr;                                    // array_agg(x LIMIT 3 OFFSET 1)
  int8_t having_max = -1;  // any_value(x HAVING MAX y): 1 MAX, 0 MIN
  Expr* having_value = nullptr;
  Expr* separator = nullptr;  // group_concat(x SEPARATOR ',')
  // SQL/JSON constructor clauses before ')': RETURNING t, NULL ON NULL, WITH UNIQUE KEYS (text).
  std::string_view json_clauses;
  // Clauses after it.
  List<OrderByExpr> within_group;  // WITHIN GROUP (ORDER BY ...)
  bool has_within_group = false;
  Expr* filter = nullptr;                              // FILTER (WHERE ...)
  NullTreatment null_treatment = NullTreatment::None;  // f(x) IGNORE NULLS OVER (...)
  WindowSpec* over = nullptr;                          // OVER (...)
  Ident over_name;                                     // OVER w
  bool has_over_name = false;
  bool export_state = false;  // f(x) EXPORT_STATE (DuckDB)
  // Written as a method call, args[0].f(rest), and rendered so: f is a keyword whose call form has
  // a syntax of its own ((x).substr(1, 3), not SUBSTR((x), 1, 3)). Other method calls are plain calls.
  bool method_syntax = false;
};

// A struct literal. Without typed fields, values are expressions, often Named (a AS x).
struct StructLiteral : Expr {
  TOVU_SQL_EXPR(StructLiteral)
  List<StructTypeField> fields;  // STRUCT<x INT64, y STRING>(...)
  bool has_types = false;
  List<Expr*> values;
};

struct Named : Expr {
  TOVU_SQL_EXPR(Named)
  Expr* expr = nullptr;
  Ident name;
};

enum class LiteralKind : uint8_t { Number, String, Boolean, Null };

struct Literal : Expr {
  TOVU_SQL_EXPR(Literal)
  LiteralKind literal_kind = LiteralKind::Number;
  // The source text of the literal: 12, 1.5e3, 'it''s', E'a\n', X'ff', r"x", '''t''', $$x$$, TRUE.
  // Rendering writes it back as is (keywords TRUE/FALSE/NULL upper-cased).
  std::string_view raw;
  // For strings: the content without prefix and quotes, escapes resolved. Adjacent string
  // literals ('a' 'b') are one Literal whose raw text spans both.
  std::string_view value;
};

struct TypedLiteral : Expr {
  TOVU_SQL_EXPR(TypedLiteral)
  DataType* type = nullptr;
  Literal* literal = nullptr;  // a string literal
};

enum class IsKind : uint8_t { Null, True, False, Unknown, Normalized, Json };

struct Is : Expr {
  TOVU_SQL_EXPR(Is)
  IsKind is_kind = IsKind::Null;
  bool negated = false;
  Expr* expr = nullptr;
  bool postfix_keyword = false;  // ISNULL / NOTNULL
  Ident normal_form;             // IS NFKC NORMALIZED
  bool has_normal_form = false;
  List<Ident> json_words;  // IS JSON OBJECT WITH UNIQUE KEYS: the words after JSON
};

struct IsDistinctFrom : Expr {
  TOVU_SQL_EXPR(IsDistinctFrom)
  bool negated = false;  // IS NOT DISTINCT FROM
  Expr* left = nullptr;
  Expr* right = nullptr;
};

struct InList : Expr {
  TOVU_SQL_EXPR(InList)
  bool negated = false;
  Expr* expr = nullptr;
  List<Expr*> list;
  // x IN list_col (DuckDB): membership in one list value, not in a list of one value.
  bool unparenthesized = false;
};

struct InSubquery : Expr {
  TOVU_SQL_EXPR(InSubquery)
  bool negated = false;
  Expr* expr = nullptr;
  Query* subquery = nullptr;
};

struct InUnnest : Expr {
  TOVU_SQL_EXPR(InUnnest)
  bool negated = false;
  Expr* expr = nullptr;
  Expr* array = nullptr;
};

struct Between : Expr {
  TOVU_SQL_EXPR(Between)
  bool negated = false;
  bool symmetric = false;
  Expr* expr = nullptr;
  Expr* low = nullptr;
  Expr* high = nullptr;
};

enum class LikeKind : uint8_t { Like, ILike, SimilarTo, RLike, Regexp, Glob };
enum class Quantifier : uint8_t { None, Any, All, Some };

struct Like : Expr {
  TOVU_SQL_EXPR(Like)
  LikeKind like_kind = LikeKind::Like;
  bool negated = false;
  Quantifier quantifier = Quantifier::None;  // LIKE ANY ('a%', 'b%')
  Expr* expr = nullptr;
  Expr* pattern = nullptr;
  Expr* escape = nullptr;
  bool operator_form = false;  // a ~~ b, a ~~* b, a !~~ b, a !~~* b (PostgreSQL)
};

struct AnyAll : Expr {
  TOVU_SQL_EXPR(AnyAll)
  BinaryOperator op = BinaryOperator::Eq;
  std::string_view op_text;  // for Custom operators
  Quantifier quantifier = Quantifier::Any;
  Expr* left = nullptr;
  Expr* right = nullptr;  // a Subquery, an array expression, or a Tuple of values
};

struct Convert : Expr {
  TOVU_SQL_EXPR(Convert)
  Expr* expr = nullptr;
  DataType* type = nullptr;  // CONVERT(expr, type)
  ObjectName charset;        // CONVERT(expr USING charset)
  bool using_charset = false;
};

struct AtTimeZone : Expr {
  TOVU_SQL_EXPR(AtTimeZone)
  Expr* expr = nullptr;
  Expr* zone = nullptr;
};

struct Collate : Expr {
  TOVU_SQL_EXPR(Collate)
  Expr* expr = nullptr;
  ObjectName collation;
};

struct Exists : Expr {
  TOVU_SQL_EXPR(Exists)
  bool negated = false;
  Query* subquery = nullptr;
};

struct Subquery : Expr {
  TOVU_SQL_EXPR(Subquery)
  Query* query = nullptr;
};

struct GroupingSets : Expr {
  TOVU_SQL_EXPR(GroupingSets)
  List<Expr*> sets;  // each a Tuple, a Nested or a single expression
};

struct Cube : Expr {
  TOVU_SQL_EXPR(Cube)
  List<Expr*> items;
};

struct Rollup : Expr {
  TOVU_SQL_EXPR(Rollup)
  List<Expr*> items;
};

struct Tuple : Expr {
  TOVU_SQL_EXPR(Tuple)
  List<Expr*> items;  // two or more, or none for ()
};

struct DictionaryEntry {
  Expr* key = nullptr;  // a string literal or an identifier
  Expr* value = nullptr;
};

struct Dictionary : Expr {
  TOVU_SQL_EXPR(Dictionary)
  List<DictionaryEntry> entries;
};

struct Map : Expr {
  TOVU_SQL_EXPR(Map)
  List<DictionaryEntry> entries;  // MAP {k: v, ...}
};

struct Array : Expr {
  TOVU_SQL_EXPR(Array)
  bool keyword = false;              // ARRAY[...] rather than [...]
  DataType* element_type = nullptr;  // ARRAY<INT64>[...]
  List<Expr*> items;
  Query* subquery = nullptr;  // ARRAY(SELECT ...)
};

struct Interval : Expr {
  TOVU_SQL_EXPR(Interval)
  Expr* value = nullptr;
  Ident leading_field;  // DAY, HOUR, ... (bare words render upper-cased)
  bool has_leading_field = false;
  std::string_view leading_precision;  // INTERVAL '1' SECOND(3)
  Ident last_field;                    // ... TO SECOND
  bool has_last_field = false;
};

struct MatchAgainst : Expr {
  TOVU_SQL_EXPR(MatchAgainst)
  List<Ident> columns;
  Expr* against = nullptr;
  List<Ident> modifier;  // IN NATURAL LANGUAGE MODE, IN BOOLEAN MODE, WITH QUERY EXPANSION
};

struct ReplaceItem {
  Expr* expr = nullptr;
  Ident name;
};

struct RenameItem {
  Ident from;  // may be written qualified; the last part is kept
  Ident to;
};

// The options a * may carry.
struct WildcardOptions {
  Expr* ilike = nullptr;     // * ILIKE 'pat%' (Snowflake)
  List<ObjectName> exclude;  // * EXCLUDE (a, b) / EXCLUDE a
  bool exclude_parens = false;
  List<ObjectName> except;    // * EXCEPT (a, b)
  List<ReplaceItem> replace;  // * REPLACE (expr AS a)
  List<RenameItem> rename;    // * RENAME (a AS b)
  bool rename_parens = false;
};

struct Wildcard : Expr {
  TOVU_SQL_EXPR(Wildcard)
  WildcardOptions* options = nullptr;
};

struct QualifiedWildcard : Expr {
  TOVU_SQL_EXPR(QualifiedWildcard)
  ObjectName qualifier;            // t.*, s.t.* (parts non-empty when qualified by a name)
  Expr* qualifier_expr = nullptr;  // expr.* when the qualifier is not a plain name
  WildcardOptions* options = nullptr;
};

struct OuterJoinMarker : Expr {
  TOVU_SQL_EXPR(OuterJoinMarker)
  Expr* expr = nullptr;
};

struct Prior : Expr {
  TOVU_SQL_EXPR(Prior)
  Expr* expr = nullptr;
};

struct Lambda : Expr {
  TOVU_SQL_EXPR(Lambda)
  List<Ident> params;
  bool parenthesized = false;  // (x, y) -> ...
  bool keyword = false;        // lambda x: ... (DuckDB)
  Expr* body = nullptr;
  List<DataType*> param_types;  // (x INT, y VARIANT) -> ... (Snowflake); empty, or one per param
};

struct Parameter : Expr {
  TOVU_SQL_EXPR(Parameter)
  std::string_view text;  // as written
};

// A date or time unit written as a bare word where a function reads it as a keyword, never as a
// column: DATEADD(day, 7, d), DATEDIFF(second, a, b), BigQuery DATE_TRUNC(d, MONTH) and
// DATE_DIFF(a, b, WEEK(MONDAY)). Renders as written.
struct DatePart : Expr {
  TOVU_SQL_EXPR(DatePart)
  Ident unit;
  Ident weekday;  // WEEK(MONDAY) (BigQuery)
  bool has_weekday = false;
};

#undef TOVU_SQL_EXPR

// ---------------------------------------------------------------------------------------------
// Windows

enum class FrameUnits : uint8_t { Rows, Range, Groups };
enum class FrameBoundKind : uint8_t { CurrentRow, Preceding, Following };

struct FrameBound {
  FrameBoundKind kind = FrameBoundKind::CurrentRow;
  Expr* offset = nullptr;  // null with Preceding/Following means UNBOUNDED
};

struct WindowFrame {
  FrameUnits units = FrameUnits::Rows;
  FrameBound start;
  FrameBound end;
  bool has_end = false;  // BETWEEN start AND end
  List<Ident> exclude;   // EXCLUDE CURRENT ROW / GROUP / TIES / NO OTHERS
};

struct WindowSpec {
  Ident base_window;  // OVER (w ORDER BY ...)
  bool has_base_window = false;
  List<Expr*> partition_by;
  List<OrderByExpr> order_by;
  WindowFrame* frame = nullptr;
};

struct NamedWindow {
  Ident name;
  WindowSpec* spec = nullptr;
};

}  // namespace tovu::sql
