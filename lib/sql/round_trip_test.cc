// Round-trip tables per dialect: each case is an input and its canonical rendering; the
// rendering must parse back to a tree that renders the same way.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "lib/sql/parser.h"
#include "lib/sql/render.h"

namespace tovu::sql {
namespace {

// Tests the SQL parser and renderer together. Most tests are tables of Case entries passed to
// verify, which parses the input in its dialect and compares the rendering with the expected
// canonical text. It then parses that text again and requires the same rendering, so the canonical
// form is a fixed point. Other tests inspect the parsed tree directly: raw literal text, node
// kinds, date-part arguments, statement kinds, error messages with positions, and the nesting
// bound of 50 levels. render_all joins every statement's rendering so that multi-statement inputs
// compare as one string.
struct Case {
  Dialect dialect;
  const char* input;
  const char* canonical;  // null: the input is already canonical
};

std::string render_all(const ParsedStatements& p) {
  // Statements are joined by "; " with no separator after the last one. An empty statement list
  // gives "".
  std::string out;
  for (const Statement* s : p.statements) {
    if (!out.empty()) out += "; ";
    out += render_statement(*s);
  }
  return out;
}

void verify(const Case& c) {
  // Every failure inside this call is labelled with the dialect name and the input text.
  SCOPED_TRACE(std::string(dialect_name(c.dialect)) + ": " + c.input);
  auto parsed = parse_statements(c.input, c.dialect);
  // ASSERT ends this verify call on a parse failure and prints the parser's message.
  ASSERT_TRUE(parsed) << parsed.error().message();
  std::string rendered = render_all(*parsed);
  // A null canonical means the input must come back unchanged.
  EXPECT_EQ(rendered, c.canonical ? c.canonical : c.input);
  // The rendering is parsed again and must render to itself. This catches output that reads back
  // as a different tree.
  auto again = parse_statements(rendered, c.dialect);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(render_all(*again), rendered);
}

TEST(SqlRoundTrip, Queries) {
  // Cases cover aliases gaining AS ("db.s.t t" becomes "AS t"), and a back-quoted dotted BigQuery
  // name split into separately quoted parts. They also cover FROM-first blocks, raw INTO text that
  // stops at the statement end, and BigQuery pipe syntax rewritten into nested FROM-first blocks.
  const Case cases[] = {
      {Dialect::Generic, "select a, b as c from t", "SELECT a, b AS c FROM t"},
      {Dialect::Generic, "select t.a x from db.s.t t", "SELECT t.a AS x FROM db.s.t AS t"},
      {Dialect::Generic, "with a as (select 1 as x), b as (select * from a) select * from b",
       "WITH a AS (SELECT 1 AS x), b AS (SELECT * FROM a) SELECT * FROM b"},
      {Dialect::Generic, "select * from a union all select * from b union select 1",
       "SELECT * FROM a UNION ALL SELECT * FROM b UNION SELECT 1"},
      {Dialect::Generic, "(select 1) order by 1 limit 5 offset 2",
       "(SELECT 1) ORDER BY 1 LIMIT 5 OFFSET 2"},
      {Dialect::Generic, "values (1, 'a'), (2, 'b')", "VALUES (1, 'a'), (2, 'b')"},
      {Dialect::Generic,
       "select * from a join b using (id) left join c on a.x = c.x cross join d full outer join e on true",
       "SELECT * FROM a JOIN b USING (id) LEFT JOIN c ON a.x = c.x CROSS JOIN d FULL OUTER JOIN e ON TRUE"},
      {Dialect::Generic, "select * from (select 1) sub, lateral (select 2) l",
       "SELECT * FROM (SELECT 1) AS sub, LATERAL (SELECT 2) AS l"},
      {Dialect::Generic, "select x from unnest(arr) as u(x)", "SELECT x FROM UNNEST(arr) AS u(x)"},
      {Dialect::Generic, "select * from (a join b on true)", "SELECT * FROM (a JOIN b ON TRUE)"},
      {Dialect::Generic, "select distinct on (a) a from t", "SELECT DISTINCT ON (a) a FROM t"},
      {Dialect::Generic,
       "select a, count(*) from t where x > 1 group by a having count(*) > 2 order by 2 desc nulls last",
       "SELECT a, count(*) FROM t WHERE x > 1 GROUP BY a HAVING count(*) > 2 ORDER BY 2 DESC NULLS LAST"},
      {Dialect::Generic, "select * from t fetch first 3 rows only",
       "SELECT * FROM t FETCH FIRST 3 ROWS ONLY"},
      {Dialect::PostgreSql, "set search_path = x; select 1", "set search_path = x; SELECT 1"},
      {Dialect::Snowflake,
       "select * from t qualify row_number() over (partition by a order by b) = 1",
       "SELECT * FROM t QUALIFY row_number() OVER (PARTITION BY a ORDER BY b) = 1"},
      {Dialect::Snowflake, "select f.value from t, lateral flatten(input => t.arr) f",
       "SELECT f.value FROM t, LATERAL flatten(input => t.arr) AS f"},
      {Dialect::Snowflake, "select * from t at(timestamp => '2024-01-01'::timestamp) sample (10)",
       "SELECT * FROM t AT(timestamp => '2024-01-01'::TIMESTAMP) SAMPLE (10)"},
      {Dialect::Snowflake, "select * exclude (a, b) rename c as d from t",
       "SELECT * EXCLUDE (a, b) RENAME c AS d FROM t"},
      {Dialect::Snowflake, "select * from t pivot (sum(x) for k in ('a', 'b')) as p",
       "SELECT * FROM t PIVOT(sum(x) FOR k IN ('a', 'b')) AS p"},
      {Dialect::Snowflake, "select * from t unpivot (v for k in (a, b))",
       "SELECT * FROM t UNPIVOT(v FOR k IN (a, b))"},
      {Dialect::BigQuery, "select * except (a) replace (b + 1 as b) from `p`.`d`.`t`",
       "SELECT * EXCEPT (a) REPLACE (b + 1 AS b) FROM `p`.`d`.`t`"},
      {Dialect::BigQuery, "select * from `my-project.d.t`", "SELECT * FROM `my-project`.`d`.`t`"},
      {Dialect::BigQuery, "select x, o from unnest([1, 2]) as x with offset as o",
       "SELECT x, o FROM UNNEST([1, 2]) AS x WITH OFFSET AS o"},
      {Dialect::BigQuery, "select * from my-project.d.t for system_time as of current_timestamp()",
       "SELECT * FROM my-project.d.t FOR SYSTEM_TIME AS OF current_timestamp()"},
      {Dialect::BigQuery, "select as struct 1 as a", "SELECT AS STRUCT 1 AS a"},
      {Dialect::DuckDb, "from t select a", "FROM t SELECT a"},
      {Dialect::DuckDb, "from t", "FROM t"},
      // Text kept as written ends at the statement's end even inside an open bracket.
      {Dialect::DuckDb, "select 1 into a(b; select 2", "SELECT 1 INTO a(b; SELECT 2"},
      {Dialect::DuckDb, "select * from a union all by name select * from b",
       "SELECT * FROM a UNION ALL BY NAME SELECT * FROM b"},
      {Dialect::DuckDb, "select * from t using sample 10%", "SELECT * FROM t USING SAMPLE 10%"},
      {Dialect::SparkSql, "select a, c from t lateral view explode(arr) e as c",
       "SELECT a, c FROM t LATERAL VIEW explode(arr) e AS c"},
      {Dialect::SparkSql, "select * from values (1), (2) as tab(a)",
       "SELECT * FROM (VALUES (1), (2)) AS tab(a)"},
      {Dialect::Databricks, "select * from t timestamp as of '2024-01-01'",
       "SELECT * FROM t TIMESTAMP AS OF '2024-01-01'"},
      {Dialect::MySql, "select * from t limit 5, 10", "SELECT * FROM t LIMIT 5, 10"},
      {Dialect::MySql, "select sql_no_cache * from t force index (i) lock in share mode",
       "SELECT SQL_NO_CACHE * FROM t force index (i) LOCK IN SHARE MODE"},
      {Dialect::DuckDb,
       "pivot cities on year in (2000, 2010,) using sum(population) group by country",
       "PIVOT cities ON year IN (2000, 2010) USING sum(population) GROUP BY country"},
      {Dialect::DuckDb, "with recursive t(k) using key (k) as (select 1) select * from t limit 10%",
       "WITH RECURSIVE t (k) USING KEY (k) AS (SELECT 1) SELECT * FROM t LIMIT 10%"},
      {Dialect::PostgreSql,
       "with d as (delete from t where x /* old */ < 1 returning *) select * from d",
       "WITH d AS (delete from t where x < 1 returning *) SELECT * FROM d"},
      {Dialect::PostgreSql, "select * from a join b using (id) as j order by x using >",
       "SELECT * FROM a JOIN b USING (id) AS j ORDER BY x USING >"},
      {Dialect::PostgreSql, "select 1 order by x using ~<~, y using <",
       "SELECT 1 ORDER BY x USING ~<~, y USING <"},
      // Pipe syntax folds into ordinary query shapes.
      {Dialect::BigQuery, "from t |> where x > 1 |> select a, b", "FROM t SELECT a, b WHERE x > 1"},
      {Dialect::BigQuery, "from t |> aggregate sum(x) as s group by k |> order by s desc",
       "FROM t SELECT k, sum(x) AS s GROUP BY k ORDER BY s DESC"},
      {Dialect::BigQuery, "select 1 as a |> as q |> extend a + 1 as b",
       "FROM (SELECT 1 AS a) AS q SELECT *, a + 1 AS b"},
      {Dialect::BigQuery, "from t |> set a = a + 1, b = 2 |> drop c, t.d |> rename e as x, f y",
       "FROM (FROM (FROM t SELECT * REPLACE (a + 1 AS a, 2 AS b)) SELECT * EXCEPT (c, t.d)) "
       "SELECT * RENAME (e AS x, f AS y)"},
      {Dialect::BigQuery, "from t |> where x > 1 |> rename a as b",
       "FROM t SELECT * RENAME (a AS b) WHERE x > 1"},
      {Dialect::BigQuery, "with w as (select 1) from w |> call f(2) as r |> where x",
       "WITH w AS (SELECT 1) FROM (FROM f((FROM w), 2) AS r) WHERE x"},
  };
  // Each case goes through parse, compare, reparse and compare again.
  for (const Case& c : cases) verify(c);
}

TEST(SqlRoundTrip, Expressions) {
  const Case cases[] = {
      {Dialect::Generic, "select upper(a) || lower(b)", "SELECT upper(a) || lower(b)"},
      {Dialect::Generic, "select cast(a as int), cast(b as varchar(20)), cast(c as decimal(10, 2))",
       "SELECT CAST(a AS INT), CAST(b AS VARCHAR(20)), CAST(c AS DECIMAL(10,2))"},
      {Dialect::Generic, "select case when a is null then 0 else a end, case x when 1 then 'a' end",
       "SELECT CASE WHEN a IS NULL THEN 0 ELSE a END, CASE x WHEN 1 THEN 'a' END"},
      {Dialect::Generic,
       "select sum(x) over (partition by y order by z rows between unbounded preceding and current row)",
       "SELECT sum(x) OVER (PARTITION BY y ORDER BY z ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)"},
      {Dialect::Generic, "select count(distinct a) filter (where b > 1)",
       "SELECT count(DISTINCT a) FILTER (WHERE b > 1)"},
      {Dialect::Generic, "select percentile_cont(0.5) within group (order by x)",
       "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY x)"},
      {Dialect::Generic,
       "select a not in (1, 2), b between 1 and 2, c not like 'x%', d is not distinct from e",
       "SELECT a NOT IN (1, 2), b BETWEEN 1 AND 2, c NOT LIKE 'x%', d IS NOT DISTINCT FROM e"},
      {Dialect::Generic, "select exists (select 1), x in (select y from t), (select max(z) from t)",
       "SELECT EXISTS (SELECT 1), x IN (SELECT y FROM t), (SELECT max(z) FROM t)"},
      {Dialect::Generic,
       "select extract(year from d), substring(s from 2 for 3), trim(both 'x' from s)",
       "SELECT EXTRACT(YEAR FROM d), SUBSTRING(s FROM 2 FOR 3), TRIM(BOTH 'x' FROM s)"},
      {Dialect::Generic,
       "select position('a' in s), overlay(s placing 'x' from 1 for 2), ceil(x), floor(y)",
       "SELECT POSITION('a' IN s), OVERLAY(s PLACING 'x' FROM 1 FOR 2), CEIL(x), FLOOR(y)"},
      {Dialect::Generic,
       "select date '2024-01-01', interval '1' day, current_date, - -a, not not b",
       "SELECT DATE '2024-01-01', INTERVAL '1' DAY, current_date, - -a, NOT NOT b"},
      // An operand starting with an operator character stays apart from a prefix operator:
      // PostgreSQL reads "+*" as one operator.
      {Dialect::PostgreSql, "select + *, - *, ~ ~a, - @a", "SELECT + *, - *, ~ ~a, - @ a"},
      {Dialect::Generic, "select a = any (select b from t), ts at time zone 'UTC'",
       "SELECT a = ANY (SELECT b FROM t), ts AT TIME ZONE 'UTC'"},
      {Dialect::PostgreSql, "select a::int, b->>'k', c #> '{a}', d @> e, arr[1], arr[1:2], (x).f",
       "SELECT a::INT, b ->> 'k', c #> '{a}', d @> e, arr[1], arr[1:2], (x).f"},
      {Dialect::PostgreSql, "select x::timestamp with time zone, y::double precision, z::int[]",
       "SELECT x::TIMESTAMP WITH TIME ZONE, y::DOUBLE PRECISION, z::INT[]"},
      {Dialect::PostgreSql, "select \"My Col\", \"a\"\"b\" from \"S\".\"T\"",
       "SELECT \"My Col\", \"a\"\"b\" FROM \"S\".\"T\""},
      {Dialect::Snowflake, "select v:a.b[0]::string, v:\"Key\", try_cast(x as number(38, 0))",
       "SELECT v:a.b[0]::STRING, v:\"Key\", TRY_CAST(x AS NUMBER(38,0))"},
      {Dialect::Snowflake, "select object_construct('a', 1), {'k': v}, [1, 2]",
       "SELECT object_construct('a', 1), {'k': v}, [1, 2]"},
      {Dialect::Snowflake, "select filter(arr, x -> x > 1)", "SELECT filter(arr, x -> x > 1)"},
      {Dialect::BigQuery,
       "select struct(a as x, b as y), struct<x int64>(a), safe_cast(s as int64)",
       "SELECT STRUCT(a AS x, b AS y), STRUCT<x INT64>(a), SAFE_CAST(s AS INT64)"},
      {Dialect::BigQuery, "select cast(s as struct<a int64, b array<string>>), arr[offset(1)]",
       "SELECT CAST(s AS STRUCT<a INT64, b ARRAY<STRING>>), arr[offset(1)]"},
      {Dialect::BigQuery, "select \"double\", r'raw\\d', '''triple''', date_add(d, interval 1 day)",
       "SELECT \"double\", r'raw\\d', '''triple''', date_add(d, INTERVAL 1 DAY)"},
      {Dialect::BigQuery,
       "select array_agg(x ignore nulls order by y limit 3), last_value(x ignore nulls) over w",
       "SELECT array_agg(x IGNORE NULLS ORDER BY y LIMIT 3), last_value(x IGNORE NULLS) OVER w"},
      {Dialect::Databricks,
       "select named_struct('k', v), cast(s as struct<a: int, b: string>), a <=> b, v:a.b",
       "SELECT named_struct('k', v), CAST(s AS STRUCT<a INT, b STRING>), a <=> b, v:a.b"},
      {Dialect::SparkSql, "select transform(arr, (x, i) -> x + i), map('a', 1), `weird col`",
       "SELECT transform(arr, (x, i) -> x + i), map('a', 1), `weird col`"},
      {Dialect::DuckDb,
       "select {'a': 1, 'b': x}, map {'k': 1}, [1, 2][1], list_transform(l, x -> x * 2), a // 2",
       "SELECT {'a': 1, 'b': x}, MAP {'k': 1}, [1, 2][1], list_transform(l, x -> x * 2), a // 2"},
      {Dialect::DuckDb, "select * exclude (a), columns('x.*') from t",
       "SELECT * EXCLUDE (a), columns('x.*') FROM t"},
      {Dialect::MySql, "select `a`, \"str\", a div b, x regexp 'y', @v := 1",
       "SELECT `a`, \"str\", a DIV b, x REGEXP 'y', @v := 1"},
      {Dialect::MySql, "select convert(x, signed integer), convert(s using utf8mb4)",
       "SELECT CONVERT(x, SIGNED INTEGER), CONVERT(s USING utf8mb4)"},
  };
  // Each expression case runs the same round trip.
  for (const Case& c : cases) verify(c);
}

// Operator spellings, quoted-name forms and clause options that must survive the rendering.
TEST(SqlRoundTrip, KeptSpellingsAndOptions) {
  const Case cases[] = {
      {Dialect::PostgreSql, "select a ~~ 'x%', b ~~* 'y%', c !~~ 'z', d !~~* 'w' from t",
       "SELECT a ~~ 'x%', b ~~* 'y%', c !~~ 'z', d !~~* 'w' FROM t"},
      {Dialect::PostgreSql, "select a ~~ any (array['x%', 'y%']) from t",
       "SELECT a ~~ ANY (ARRAY['x%', 'y%']) FROM t"},
      {Dialect::PostgreSql, "select U&\"d\\0061t\\+000061\", u&\"\\00e9\"\"q\" from t",
       "SELECT \"data\", \"\u00e9\"\"q\" FROM t"},
      {Dialect::PostgreSql,
       "select U&\"d!0061ta\" UESCAPE '!', U&'d!0061t' uescape '!' as x from t",
       "SELECT \"data\", U&'d!0061t' uescape '!' AS x FROM t"},
      {Dialect::DuckDb, "select x in l, x in (l), x not in l, x in (1, 2) from t",
       "SELECT x IN l, x IN (l), x NOT IN l, x IN (1, 2) FROM t"},
      {Dialect::DuckDb, "select * from t order by all desc", "SELECT * FROM t ORDER BY ALL DESC"},
      {Dialect::DuckDb, "select * from t order by all asc nulls first",
       "SELECT * FROM t ORDER BY ALL ASC NULLS FIRST"},
      {Dialect::DuckDb, "select * from t order by all", "SELECT * FROM t ORDER BY ALL"},
      {Dialect::PostgreSql, "select * from json_to_record(j) as t(a int, b text, c numeric(10, 2))",
       "SELECT * FROM json_to_record(j) AS t(a INT, b TEXT, c NUMERIC(10,2))"},
      {Dialect::PostgreSql, "select * from f() as t(a, b)", "SELECT * FROM f() AS t(a, b)"},
  };
  // Each spelling case runs the same round trip.
  for (const Case& c : cases) verify(c);
}

// Number literals are single tokens as the engines read them, with typed suffixes and exponents.
TEST(SqlTree, NumberLiterals) {
  struct NumberCase {
    Dialect dialect;
    const char* sql;
    // The expected raw text must equal the whole input. This shows that suffixes and exponents
    // belong to the same token.
    const char* literal;  // the raw text of the single Literal the expression is
  };
  const NumberCase cases[] = {
      {Dialect::SparkSql, "1e3D", "1e3D"},         {Dialect::SparkSql, "1.0e10BD", "1.0e10BD"},
      {Dialect::Databricks, "2.5E-3f", "2.5E-3f"}, {Dialect::Databricks, "10L", "10L"},
      {Dialect::SparkSql, "1.5D", "1.5D"},         {Dialect::SparkSql, "7Y", "7Y"},
      {Dialect::SparkSql, "1.e-3", "1.e-3"},       {Dialect::BigQuery, "5.e+2", "5.e+2"},
      {Dialect::BigQuery, "5.E2", "5.E2"},         {Dialect::MySql, "1.e-3", "1.e-3"},
      {Dialect::Generic, "1.e-3", "1.e-3"},        {Dialect::Snowflake, "1e3", "1e3"},
  };
  // Each expression must parse to exactly one Literal node whose raw text matches, not to a number
  // followed by a name.
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(dialect_name(c.dialect)) + ": " + c.sql);
    auto p = parse_expression(c.sql, c.dialect);
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_EQ(p->expr->kind, ExprKind::Literal);
    // Comparing raw, not a converted value, checks that the literal's text is kept as written.
    EXPECT_EQ(p->expr->cast<Literal>().raw, c.literal);
  }
  // Names that start with digits stay names; a field after a digit name stays a field.
  const Case names[] = {
      {Dialect::SparkSql, "select 1e3D, 1.0e10BD, 2020_data, t.1st from t",
       "SELECT 1e3D, 1.0e10BD, 2020_data, t.1st FROM t"},
      {Dialect::BigQuery, "select 5.e+2 + 1, 1.ex from t", "SELECT 5.e+2 + 1, 1.ex FROM t"},
      {Dialect::SparkSql, "select 1e3 d from t", "SELECT 1e3 AS d FROM t"},
  };
  // These cases check that digit-led names stay names, and that a trailing "d" after a number is
  // read as an alias, not a suffix.
  for (const Case& c : names) verify(c);
}

// Layout, comments and keyword case never change the rendering of an expression.
TEST(SqlRoundTrip, LayoutIndependent) {
  // Strings a and b hold the same three expressions. They differ in spacing, line breaks, comments
  // and keyword case.
  const char* a =
      "select CAST( x AS decimal( 10 , 2 ) ) , json_object('k' : 1 returning text), 'a'   'b'";
  const char* b =
      "SELECT\n  cast(x as DECIMAL(10,2)), -- the amount\n  JSON_OBJECT('k' : 1 /* c */ returning text),\n 'a'\n'b'";
  auto pa = parse_statements(a, Dialect::PostgreSql);
  auto pb = parse_statements(b, Dialect::PostgreSql);
  ASSERT_TRUE(pa) << pa.error().message();
  ASSERT_TRUE(pb) << pb.error().message();
  // The first statement's body is taken as a Select and its projection is read. A different body
  // kind would fail this cast.
  const auto& sa = pa->statements[0]->query->body->cast<Select>().projection;
  const auto& sb = pb->statements[0]->query->body->cast<Select>().projection;
  ASSERT_EQ(sa.size(), sb.size());
  // The first item is pinned to exact text to show the canonical CAST form with "DECIMAL(10,2)".
  EXPECT_EQ(render_expr(*sa[0].expr), "CAST(x AS DECIMAL(10,2))");
  for (uint32_t i = 0; i < sa.size(); ++i) {
    std::string ra = render_expr(*sa[i].expr), rb = render_expr(*sb[i].expr);
    // Both renderings are lowercased before comparing, so any difference in letter case cannot
    // fail the check. Only real structural differences would.
    for (char& c : ra) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : rb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Streaming i labels which projection item differs.
    EXPECT_EQ(ra, rb) << i;
  }
}

// Non-query statements before a model's query parse, and the first query is found.
TEST(SqlStatements, KindsAndFirstQuery) {
  // Ten statements: nine non-query statements of various kinds followed by a final SELECT, all in
  // one Snowflake script.
  const char* sql =
      "use warehouse wh; alter session set timezone = 'UTC'; declare x int64 default 1;\n"
      "begin; create or replace table db.s.t as (select 1 as a); insert into t select * from u;\n"
      "merge into t using s on t.id = s.id when matched then update set a = s.a; commit;\n"
      "call p(1); select 2 as b";
  auto parsed = parse_statements(sql, Dialect::Snowflake);
  ASSERT_TRUE(parsed) << parsed.error().message();
  std::vector<StatementKind> kinds;
  for (const Statement* s : parsed->statements) kinds.push_back(s->kind);
  // The kinds must come out in input order. Both BEGIN and COMMIT map to Transaction.
  EXPECT_EQ(kinds, (std::vector<StatementKind>{StatementKind::Use, StatementKind::AlterSession,
                                               StatementKind::Declare, StatementKind::Transaction,
                                               StatementKind::CreateTableAs, StatementKind::Insert,
                                               StatementKind::Merge, StatementKind::Transaction,
                                               StatementKind::Call, StatementKind::Query}));
  // Statement 4 is the CREATE TABLE AS. Its query keeps the parentheses it was written with.
  EXPECT_EQ(render_query(*parsed->statements[4]->query), "(SELECT 1 AS a)");
  EXPECT_EQ(render_object_name(parsed->statements[4]->target), "db.s.t");
  // first_query must not return the query inside the CREATE TABLE AS. It must return the
  // standalone final SELECT.
  ASSERT_NE(parsed->first_query(), nullptr);
  EXPECT_EQ(render_query(*parsed->first_query()), "SELECT 2 AS b");
}

TEST(SqlStatements, Errors) {
  struct ErrorCase {
    const char* sql;
    const char* message;
  };
  // Positions are 1-based line and column. In "select 1 2" the stray "2" is the tenth character,
  // so the message says column 10. For "select (1" the expected ')' is reported at column 10, one
  // past the last character.
  const ErrorCase cases[] = {
      {"select (1", "expected ')' at line 1, column 10"},
      {"select 1 from", "expected a table name at line 1, column 14"},
      {"select\n  'abc", "invalid token at line 2, column 3"},
      {"selec 1", "expected a statement at line 1, column 1"},
      {"select 1 2", "expected ';' or the end of the statement at line 1, column 10"},
      // A sort operator is one operator token: an unterminated quoted name is not one.
      {"select 1 order by x using `y", "expected ';' or the end of the statement at line 1, column 21"},
  };
  for (const ErrorCase& c : cases) {
    auto parsed = parse_statements(c.sql, Dialect::Generic);
    // Each input must fail with exactly the listed message.
    ASSERT_FALSE(parsed) << c.sql;
    EXPECT_EQ(parsed.error().message(), c.message) << c.sql;
  }
}

// Method calls (DuckDB, BigQuery) render as plain calls, f(expr, args), except where f(...) would
// read back as a form of its own (SUBSTR(...), TRIM(...), NOT (...)): those keep the method form.
TEST(SqlRoundTrip, MethodCalls) {
  // The DuckDB cases turn method calls into plain calls where that reads back the same way. Method
  // forms that would read back as a keyword form, such as SUBSTR, TRIM, NOT or CAST, stay as
  // written.
  const Case cases[] = {
      {Dialect::DuckDb, "select (a).upper(), (b).left(2), x.y.trim(1), (c).\"trim\"()",
       "SELECT upper((a)), left((b), 2), x.y.trim(1), \"trim\"((c))"},
      {Dialect::BigQuery, "select (x).substr(1, 3) as y, (x).SUBSTR(1)",
       "SELECT (x).substr(1, 3) AS y, (x).SUBSTR(1)"},
      {Dialect::DuckDb, "select (s).trim(), 'a'.not(), f(x).cast(distinct 1) over ()",
       "SELECT (s).trim(), 'a'.not(), f(x).cast(DISTINCT 1) OVER ()"},
      {Dialect::DuckDb, "select a::int[].prior().upper()", "SELECT upper(a::INT[].prior())"},
  };
  for (const Case& c : cases) verify(c);
}

TEST(SqlStatements, NestingLimit) {
  // Builds "select " followed by depth opening parentheses, "1", and the same number of closing
  // ones.
  auto nested = [](int depth) {
    std::string s = "select ";
    for (int i = 0; i < depth; ++i) s += "(";
    s += "1";
    for (int i = 0; i < depth; ++i) s += ")";
    return s;
  };
  // A nesting depth of 100000 must come back as a parse error with the fixed reason, not as a
  // result.
  auto deep = parse_statements(nested(100000), Dialect::Generic);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().reason, "nesting deeper than 50 levels");
  // One level per parenthesis or nested query: 50 parse, 51 are the nesting error, whichever
  // construct nests.
  auto repeat = [](int n, const char* open, const char* middle, const char* close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += middle;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  struct NestCase {
    const char* open;
    const char* middle;
    const char* close;
  };
  const NestCase shapes[] = {
      {"(", "1", ")"},
      {"1 + (", "1", ")"},
      {"-(", "a", ")"},
      {"f(", "a", ")"},
      {"(select ", "1", ")"},
      {"exists (select ", "1", ")"},
      {"a in (select ", "1", ")"},
      {"case when (", "a", ") then 1 end"},
  };
  for (const NestCase& n : shapes) {
    SCOPED_TRACE(std::string(n.open) + n.middle + n.close);
    // For every nesting shape, 50 levels must parse and 51 must fail with the nesting reason.
    EXPECT_TRUE(
        parse_statements("select " + repeat(50, n.open, n.middle, n.close), Dialect::Generic));
    auto too_deep =
        parse_statements("select " + repeat(51, n.open, n.middle, n.close), Dialect::Generic);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().reason, "nesting deeper than 50 levels");
  }
  // Nesting on the FROM side counts too, both for derived-table subqueries and for bare
  // parenthesised table references.
  for (const char* table : {"(select * from ", "("}) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(parse_statements("select * from " + repeat(50, table, "t", ")"), Dialect::Generic));
    auto too_deep =
        parse_statements("select * from " + repeat(51, table, "t", ")"), Dialect::Generic);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().reason, "nesting deeper than 50 levels");
  }
  // One CTE whose body holds 49 nested derived tables must still parse.
  std::string ctes =
      "with a as (" + repeat(49, "select * from (", "select 1", ")") + ") select * from a";
  EXPECT_TRUE(parse_statements(ctes, Dialect::Generic));
  // A chain of prefix operators nests without parentheses; it is bounded all the same.
  auto minus = parse_statements("select " + repeat(100000, "- ", "a", ""), Dialect::Generic);
  ASSERT_FALSE(minus);
  EXPECT_EQ(minus.error().reason, "nesting deeper than 50 levels");
  // A chain of 100 prefix minus signs must still parse.
  EXPECT_TRUE(parse_statements("select " + repeat(100, "- ", "a", ""), Dialect::Generic));
  // A long operator chain is not nesting: it parses and renders without deep recursion.
  std::string chain = "select a";
  // This appends 200000 " || a" terms after "select a".
  for (int i = 0; i < 200000; ++i) chain += " || a";
  auto long_chain = parse_statements(chain, Dialect::Generic);
  ASSERT_TRUE(long_chain);
  // "select" and "SELECT" are both six characters, so a rendering that keeps the spacing has
  // exactly the input's length.
  EXPECT_EQ(render_statement(*long_chain->statements[0]).size(), chain.size() - 6 + 6);
}

// A date function's bare-word unit is a DatePart, only at the position and in the dialects where
// the engine reads it as one; it renders as written.
TEST(SqlTree, DatePartArguments) {
  struct DateCase {
    Dialect dialect;
    const char* sql;
    // This is the index of the argument expected to be a DatePart node.
    int unit_arg;  // the argument that is a DatePart, -1 for none
  };
  const DateCase cases[] = {
      {Dialect::Snowflake, "dateadd(day, 7, a)", 0},
      {Dialect::Snowflake, "DATEDIFF(second, a, b)", 0},
      {Dialect::Snowflake, "timestampdiff(minute, a, b)", 0},
      {Dialect::Snowflake, "date_trunc(month, a)", 0},
      {Dialect::Snowflake, "date_part(quarter, a)", 0},
      {Dialect::Snowflake, "last_day(a, month)", 1},
      {Dialect::Snowflake, "last_day(a)", -1},
      {Dialect::Snowflake, "date_trunc('month', a)", -1},
      {Dialect::Snowflake, "dateadd(\"day\", 7, a)", -1},
      {Dialect::Redshift, "dateadd(day, 7, a)", 0},
      {Dialect::Redshift, "datediff(week, a, b)", 0},
      {Dialect::Redshift, "date_trunc('month', a)", -1},
      {Dialect::Databricks, "dateadd(day, 7, a)", 0},
      {Dialect::Databricks, "timestampdiff(minute, a, b)", 0},
      {Dialect::Databricks, "datediff(a, b)", -1},
      {Dialect::SparkSql, "date_diff(hour, a, b)", 0},
      {Dialect::SparkSql, "date_add(a, 7)", -1},
      {Dialect::SparkSql, "date_trunc(month, a)", -1},
      {Dialect::BigQuery, "date_diff(a, b, DAY)", 2},
      {Dialect::BigQuery, "datetime_diff(a, b, week(monday))", 2},
      {Dialect::BigQuery, "date_trunc(a, MONTH)", 1},
      {Dialect::BigQuery, "timestamp_trunc(a, HOUR, 'UTC')", 1},
      {Dialect::BigQuery, "last_day(a, month)", 1},
      {Dialect::BigQuery, "date_diff(a, b, `day`)", -1},
      {Dialect::MySql, "timestampdiff(minute, a, b)", 0},
      {Dialect::PostgreSql, "dateadd(day, -2, current_date)", -1},
      {Dialect::DuckDb, "date_trunc(month, a)", -1},
      {Dialect::Generic, "dateadd(day, 7, a)", 0},
      {Dialect::Generic, "datepart(year, a)", 0},
      {Dialect::Generic, "date_trunc(month, a)", -1},
  };
  // Each call must render exactly as written, and only argument unit_arg may be a DatePart node.
  // Quoted units, and dialects or positions that do not take a bare unit, give -1, meaning no
  // argument matches.
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::string(dialect_name(c.dialect)) + ": " + c.sql);
    auto p = parse_expression(c.sql, c.dialect);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(render_expr(*p->expr), c.sql);
    const auto& f = p->expr->cast<Function>();
    for (uint32_t i = 0; i < f.args.size(); ++i) {
      // Comparing two booleans checks both directions for every argument: the DatePart must be at
      // unit_arg and must not appear anywhere else.
      EXPECT_EQ(f.args[i].value->kind == ExprKind::DatePart, static_cast<int>(i) == c.unit_arg)
          << i;
    }
  }
}

// The shapes column analysis relies on.
TEST(SqlTree, NodeKinds) {
  // On a parse failure the EXPECT records the error, and the lambda returns ExprKind::Parameter,
  // so any comparison below that expects another kind also fails.
  auto expr_of = [](const char* sql, Dialect d) {
    auto p = parse_expression(sql, d);
    EXPECT_TRUE(p) << sql << ": " << (p ? "" : p.error().message());
    return p ? p->expr->kind : ExprKind::Parameter;
  };
  EXPECT_EQ(expr_of("a", Dialect::Generic), ExprKind::Identifier);
  EXPECT_EQ(expr_of("t.s.f", Dialect::Generic), ExprKind::CompoundIdentifier);
  // Adding a subscript wraps the compound name in an AccessChain.
  EXPECT_EQ(expr_of("t.s.f[1]", Dialect::Generic), ExprKind::AccessChain);
  EXPECT_EQ(expr_of("v:a.b", Dialect::Snowflake), ExprKind::SemiStructuredAccess);
  // A trailing ::string makes Cast the outermost node, above the semi-structured access.
  EXPECT_EQ(expr_of("v:a.b::string", Dialect::Snowflake), ExprKind::Cast);
  EXPECT_EQ(expr_of("(a)", Dialect::Generic), ExprKind::Nested);
  EXPECT_EQ(expr_of("(a, b)", Dialect::Generic), ExprKind::Tuple);
  // current_timestamp without parentheses still parses as a Function.
  EXPECT_EQ(expr_of("current_timestamp", Dialect::Generic), ExprKind::Function);
  EXPECT_EQ(expr_of("struct(a as x)", Dialect::BigQuery), ExprKind::StructLiteral);
  EXPECT_EQ(expr_of("count(*)", Dialect::Generic), ExprKind::Function);
  // PostgreSQL's ~~ and !~~* operators parse as Like nodes, not generic binary operators.
  EXPECT_EQ(expr_of("a ~~ 'x%'", Dialect::PostgreSql), ExprKind::Like);
  EXPECT_EQ(expr_of("a !~~* 'x%'", Dialect::PostgreSql), ExprKind::Like);
  EXPECT_EQ(expr_of("U&\"d\\0061ta\"", Dialect::PostgreSql), ExprKind::Identifier);
  // A U& string with UESCAPE parses to a Literal whose value holds the decoded text.
  auto u = parse_expression("U&'d!0061t!+000061 \\' UESCAPE '!'", Dialect::PostgreSql);
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->expr->cast<Literal>().value, "data \\");

  auto a = parse_expression("t.s.f[1].g", Dialect::Generic);
  ASSERT_TRUE(a);
  // The chain's root is the three-part name t.s.f, followed by two accesses: the subscript [1] and
  // then the field g.
  const auto& chain = a->expr->cast<AccessChain>();
  ASSERT_EQ(chain.root->kind, ExprKind::CompoundIdentifier);
  EXPECT_EQ(chain.root->cast<CompoundIdentifier>().parts.size(), 3u);
  ASSERT_EQ(chain.accesses.size(), 2u);
  EXPECT_EQ(chain.accesses[0].kind, AccessKind::Subscript);
  EXPECT_EQ(chain.accesses[1].field.value, "g");

  auto q = parse_expression("\"My \"\"Col\"\"\"", Dialect::PostgreSql);
  ASSERT_TRUE(q);
  const Ident& id = q->expr->cast<Identifier>().ident;
  // The stored value has the doubled quotes collapsed, and the quote character is recorded
  // separately.
  EXPECT_EQ(id.value, "My \"Col\"");
  EXPECT_EQ(id.quote, '"');
  // Rendering the identifier doubles the inner quotes again, which restores the input text.
  EXPECT_EQ(render_ident(id), "\"My \"\"Col\"\"\"");

  // Databricks struct fields written without a colon parse into named fields whose types render on
  // their own.
  auto c = parse_expression("cast(s as struct<a int, b string>)", Dialect::Databricks);
  ASSERT_TRUE(c);
  const DataType& t = *c->expr->cast<Cast>().type;
  ASSERT_EQ(t.kind, DataTypeKind::Struct);
  ASSERT_EQ(t.fields.size(), 2u);
  EXPECT_EQ(t.fields[1].name.value, "b");
  EXPECT_EQ(render_data_type(*t.fields[0].type), "INT");
  EXPECT_EQ(render_data_type(*t.fields[1].type), "STRING");

  auto s = parse_expression("named_struct('k''q', v)", Dialect::Databricks);
  ASSERT_TRUE(s);
  const auto& f = s->expr->cast<Function>();
  // The doubled single quote in the string collapses to one in the literal's value.
  EXPECT_EQ(f.args[0].value->cast<Literal>().value, "k'q");
}

}  // namespace
}  // namespace tovu::sql
