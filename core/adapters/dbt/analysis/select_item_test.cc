/*
 * Tests select item analysis end to end: each case parses a query in its dialect, analyses it
 * against a MiniProject in which db.s.t is the model model.p.t, and compares the first output
 * column's printed text. The expected texts give the name, then the origins after <-, the
 * expression after = and the struct fields in braces; a part is left out when it is empty.
 */
#include "core/adapters/dbt/analysis/select_item.h"

#include <gtest/gtest.h>

#include "core/adapters/dbt/analysis/analysis_test_util.h"

namespace tovu::adapters::dbt {
namespace {

using sql::Dialect;
using testing::MiniProject;

// One query, the expected text of its first output column, and the dialect to parse in, Generic
// unless given.
struct ItemCase {
  const char* sql;
  const char* expected;  // the first output column, as testing::column_text prints it
  Dialect dialect = Dialect::Generic;
};

// Takes the array by reference so that N, the number of cases, is known at compile time.
template <std::size_t N>
void check_first_columns(const ItemCase (&cases)[N]) {
  // One project serves every case of the table.
  MiniProject p;
  for (const ItemCase& c : cases) {
    // Each failure is labelled with its dialect and query.
    SCOPED_TRACE(std::string(sql::dialect_name(c.dialect)) + ": " + c.sql);
    // Parsing is checked first so that a syntax error is reported with the parser's message
    // instead of as a wrong schema.
    auto parsed = sql::parse_statements(c.sql, c.dialect);
    // An ASSERT failure returns from the helper, so the later cases of the same table are not run.
    ASSERT_TRUE(parsed) << parsed.error().message();
    // analyze_sql parses the text again itself; the result above serves only the assertion.
    LocalSchema s = testing::analyze_sql(p, c.sql, c.dialect);
    const auto* cols = s.get_if<LocalSchema::Columns>();
    // The query's schema must be an analysed column list; otherwise the message shows which kind
    // it was.
    ASSERT_TRUE(cols) << testing::schema_kind(s);
    // A column list with no columns fails here rather than at the indexing below.
    ASSERT_FALSE(cols->columns.empty());
    // Only the first column is compared; later select items are not checked.
    EXPECT_EQ(testing::column_text(cols->columns[0]), c.expected);
  }
}

// Each query's first output column: name, origins, expression text and struct fields.
TEST(SelectItem, NameExpressionOriginsAndStructFields) {
  // Traced cases: coalesce(a, b, a) lists a once; the window sum and x IN (1, 2) give no origins;
  // in CASE WHEN a IS NULL only b and c count; arr[i] reads arr from the root and i from the
  // subscript; t.col.field is named field and reads col; named_struct with an odd argument count
  // or non-literal keys keeps its origins but has no fields; STRUCT(a AS x, b) has one unnamed
  // value, so no fields. Through derived table d, S finds origins ignoring case but gets no
  // fields, and d.s.k gets none.
  const ItemCase cases[] = {
      {"select a from db.s.t", "a <- model.p.t.a"},
      {"select t.a from db.s.t", "a <- model.p.t.a"},
      {"select \"A\" from db.s.t", "A <- model.p.t.A"},
      {"select a + 1 from db.s.t", "a + 1 <- model.p.t.a = a + 1"},
      {"select a + 1 as b from db.s.t", "b <- model.p.t.a = a + 1"},
      {"select coalesce(a, b, a) as c from db.s.t",
       "c <- model.p.t.a model.p.t.b = coalesce(a, b, a)"},
      {"select sum(x) over (partition by y) as s from db.s.t", "s = sum(x) OVER (PARTITION BY y)"},
      {"select case when a is null then b else c end as d from db.s.t",
       "d <- model.p.t.b model.p.t.c = CASE WHEN a IS NULL THEN b ELSE c END"},
      {"select case x when 1 then r end as d from db.s.t",
       "d <- model.p.t.x model.p.t.r = CASE x WHEN 1 THEN r END"},
      {"select x in (1, 2) as f from db.s.t", "f = x IN (1, 2)"},
      {"select x between 1 and 2 as f from db.s.t", "f = x BETWEEN 1 AND 2"},
      {"select x like 'a%' as f from db.s.t", "f = x LIKE 'a%'"},
      {"select x ~~ 'a%' as f from db.s.t", "f = x ~~ 'a%'", Dialect::PostgreSql},
      {"select x ~~* y as f from db.s.t", "f = x ~~* y", Dialect::PostgreSql},
      {"select x !~~ 'a%' as f from db.s.t", "f = x !~~ 'a%'", Dialect::Redshift},
      {"select x !~~* 'a%' as f from db.s.t", "f = x !~~* 'a%'", Dialect::DuckDb},
      {"select (x ~~ 'a%') or y as f from db.s.t", "f <- model.p.t.y = (x ~~ 'a%') OR y",
       Dialect::PostgreSql},
      {"select U&\"d\\0061ta\" from db.s.t", "data <- model.p.t.data", Dialect::PostgreSql},
      {"select count(*) as n from db.s.t", "n = count(*)"},
      {"select count(distinct a) as n from db.s.t", "n <- model.p.t.a = count(DISTINCT a)"},
      {"select count(a) filter (where b > 1) as n from db.s.t",
       "n <- model.p.t.a = count(a) FILTER (WHERE b > 1)", Dialect::PostgreSql},
      {"select upper(a) || lower(a) as u from db.s.t", "u <- model.p.t.a = upper(a) || lower(a)"},
      {"select arr[1] from db.s.t", "arr[1] <- model.p.t.arr = arr[1]", Dialect::DuckDb},
      {"select arr[i] from db.s.t", "arr[i] <- model.p.t.arr model.p.t.i = arr[i]",
       Dialect::DuckDb},
      {"select arr[lo:hi] as sl from db.s.t",
       "sl <- model.p.t.arr model.p.t.lo model.p.t.hi = arr[lo:hi]", Dialect::DuckDb},
      {"select t.col.field from db.s.t", "field <- model.p.t.col"},
      {"select extract(year from d) as y from db.s.t", "y <- model.p.t.d = EXTRACT(YEAR FROM d)"},
      {"select substring(s from p for n) as y from db.s.t",
       "y <- model.p.t.s model.p.t.p model.p.t.n = SUBSTRING(s FROM p FOR n)"},
      {"select position(e in s) as y from db.s.t",
       "y <- model.p.t.e model.p.t.s = POSITION(e IN s)"},
      {"select cast(a as int) as y from db.s.t", "y <- model.p.t.a = CAST(a AS INT)"},
      {"select a::varchar as y from db.s.t", "y <- model.p.t.a = a::VARCHAR", Dialect::Snowflake},
      {"select v:a.b::string as y from db.s.t", "y <- model.p.t.v = v:a.b::STRING",
       Dialect::Snowflake},
      {"select f(k => v) as y from db.s.t", "y <- model.p.t.v = f(k => v)", Dialect::Snowflake},
      {"select exists (select 1) as y from db.s.t", "y = EXISTS (SELECT 1)"},
      {"select (select max(id) from db.s.a) as y from db.s.t", "y = (SELECT max(id) FROM db.s.a)"},
      {"select -(a) as y from db.s.t", "y <- model.p.t.a = -(a)"},
      // Struct building.
      {"select named_struct('k', v, 'j', w) as s from db.s.t",
       "s <- model.p.t.v model.p.t.w = named_struct('k', v, 'j', w) {k, j}", Dialect::Databricks},
      {"select NAMED_STRUCT('k', v) as s from db.s.t",
       "s <- model.p.t.v = NAMED_STRUCT('k', v) {k}", Dialect::Databricks},
      {"select named_struct() as s from db.s.t", "s = named_struct() {}", Dialect::Databricks},
      {"select named_struct('k', v, 'j') as s from db.s.t",
       "s <- model.p.t.v = named_struct('k', v, 'j')", Dialect::Databricks},
      {"select named_struct(k, v) as s from db.s.t",
       "s <- model.p.t.k model.p.t.v = named_struct(k, v)", Dialect::Databricks},
      {"select cast(s as struct<a int, b string>) as s2 from db.s.t",
       "s2 <- model.p.t.s = CAST(s AS STRUCT<a INT, b STRING>) {a INT, b STRING}",
       Dialect::Databricks},
      {"select struct(a as x, b as y) as s from db.s.t", "s = STRUCT(a AS x, b AS y) {x, y}",
       Dialect::BigQuery},
      {"select struct(a as x, b) as s from db.s.t", "s = STRUCT(a AS x, b)", Dialect::BigQuery},
      {"select struct<x int64, y string>(a, b) as s from db.s.t",
       "s = STRUCT<x INT64, y STRING>(a, b) {x INT64, y STRING}", Dialect::BigQuery},
      // Struct fields travel through a derived table by exact name; origins ignore case.
      {"select s from (select named_struct('k', v) as s from db.s.t) d", "s <- model.p.t.v {k}",
       Dialect::Databricks},
      {"select S from (select named_struct('k', v) as s from db.s.t) d", "S <- model.p.t.v",
       Dialect::Databricks},
      {"select d.s from (select named_struct('k', v) as s from db.s.t) d", "s <- model.p.t.v {k}",
       Dialect::Databricks},
      {"select d.s.k from (select named_struct('k', v) as s from db.s.t) d", "k <- model.p.t.v",
       Dialect::Databricks},
      {"select s.f from (select named_struct('f', v) as s from db.s.t) d", "f <- model.p.t.v",
       Dialect::Databricks},
  };
  check_first_columns(cases);
}

// A date function's unit is a keyword where the engine reads it so: it is no origin, and the
// unit keeps its text in the expression. Elsewhere the same word is a column.
TEST(SelectItem, DatePartsAreNoColumns) {
  // Cases pair an engine with a function whose unit argument it reads as a keyword, such as
  // Snowflake dateadd(day, 7, a), where only a is an origin; unquoted and quoted units both
  // appear. In the last group the same word is a column: bare day in a Snowflake select list, the
  // second day in dateadd(day, day, b), and day in PostgreSQL's dateadd(day, -2, a), where it
  // reads model.p.t.day.
  const ItemCase cases[] = {
      {"select dateadd(day, 7, a) as d from db.s.t", "d <- model.p.t.a = dateadd(day, 7, a)",
       Dialect::Snowflake},
      {"select datediff(second, a, b) as d from db.s.t",
       "d <- model.p.t.a model.p.t.b = datediff(second, a, b)", Dialect::Snowflake},
      {"select date_trunc(month, a) as d from db.s.t", "d <- model.p.t.a = date_trunc(month, a)",
       Dialect::Snowflake},
      {"select date_trunc('month', a) as d from db.s.t",
       "d <- model.p.t.a = date_trunc('month', a)", Dialect::Snowflake},
      {"select timestampadd(minute, n, a) as d from db.s.t",
       "d <- model.p.t.n model.p.t.a = timestampadd(minute, n, a)", Dialect::Snowflake},
      {"select dateadd(day, 7, a) as d from db.s.t", "d <- model.p.t.a = dateadd(day, 7, a)",
       Dialect::Redshift},
      {"select datediff(week, a, b) as d from db.s.t",
       "d <- model.p.t.a model.p.t.b = datediff(week, a, b)", Dialect::Redshift},
      {"select timestampdiff(minute, a, b) as d from db.s.t",
       "d <- model.p.t.a model.p.t.b = timestampdiff(minute, a, b)", Dialect::Databricks},
      {"select dateadd(day, 7, a) as d from db.s.t", "d <- model.p.t.a = dateadd(day, 7, a)",
       Dialect::SparkSql},
      {"select datediff(a, b) as d from db.s.t", "d <- model.p.t.a model.p.t.b = datediff(a, b)",
       Dialect::SparkSql},
      {"select date_diff(a, b, DAY) as d from db.s.t",
       "d <- model.p.t.a model.p.t.b = date_diff(a, b, DAY)", Dialect::BigQuery},
      {"select timestamp_trunc(a, HOUR) as d from db.s.t",
       "d <- model.p.t.a = timestamp_trunc(a, HOUR)", Dialect::BigQuery},
      {"select date_trunc(a, week(monday)) as d from db.s.t",
       "d <- model.p.t.a = date_trunc(a, week(monday))", Dialect::BigQuery},
      {"select last_day(a, month) as d from db.s.t", "d <- model.p.t.a = last_day(a, month)",
       Dialect::BigQuery},
      {"select datetime_diff(a, b, second) as d from db.s.t",
       "d <- model.p.t.a model.p.t.b = datetime_diff(a, b, second)", Dialect::BigQuery},
      {"select datediff(day, a, current_timestamp) as d from db.s.t",
       "d <- model.p.t.a = datediff(day, a, current_timestamp)"},
      // The same words as columns.
      {"select day from db.s.t", "day <- model.p.t.day", Dialect::Snowflake},
      {"select dateadd(day, day, b) as d from db.s.t",
       "d <- model.p.t.day model.p.t.b = dateadd(day, day, b)", Dialect::Snowflake},
      {"select dateadd(day, -2, a) as d from db.s.t",
       "d <- model.p.t.day model.p.t.a = dateadd(day, -2, a)", Dialect::PostgreSql},
  };
  check_first_columns(cases);
}

}  // namespace
}  // namespace tovu::adapters::dbt
