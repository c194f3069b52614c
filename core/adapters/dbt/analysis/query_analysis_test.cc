#include "core/adapters/dbt/analysis/query_analysis.h"

#include <gtest/gtest.h>

#include "core/adapters/dbt/analysis/analysis_test_util.h"

namespace tovu::adapters::dbt {
namespace {

using sql::Dialect;
using testing::MiniProject;

struct QueryCase {
  const char* sql;
  const char* kind;     // the query's LocalSchema alternative
  const char* columns;  // resolve_output_columns of it, as testing::columns_text prints it
  Dialect dialect = Dialect::Generic;
};

void expect_query(const MiniProject& p, const QueryCase& c) {
  SCOPED_TRACE(c.sql);
  auto parsed = sql::parse_statements(c.sql, c.dialect);
  ASSERT_TRUE(parsed) << parsed.error().message();
  LocalSchema s = testing::analyze_sql(p, c.sql, c.dialect);
  EXPECT_EQ(testing::schema_kind(s), c.kind);
  EXPECT_EQ(testing::columns_text(resolve_output_columns(s, p.known, p.catalog)), c.columns);
}

TEST(QueryAnalysis, ScopesRelationsAndWildcards) {
  const QueryCase cases[] = {
      // Three-part names through the relation index, quotes removed, case kept.
      {"select * from \"analytics\".\"dbt\".\"orders\"", "Node",
       "order_id <- model.p.orders.order_id | amount <- model.p.orders.amount"},
      {"select * from \"Analytics\".\"dbt\".\"orders\"", "Unknown", "none"},
      {"select * from `analytics`.`dbt`.`orders`", "Node",
       "order_id <- model.p.orders.order_id | amount <- model.p.orders.amount", Dialect::BigQuery},
      {"select * from orders", "Unknown", "none"},
      {"select * from dbt.orders", "Unknown", "none"},
      {"select * from x.analytics.dbt.orders", "Unknown", "none"},
      {"select * from raw.r.src", "Origin",
       "c1 <- src:source.p.r.src.c1 | C2 <- src:source.p.r.src.C2"},
      {"select * from generate_series(1, 3)", "Unknown", "none", Dialect::PostgreSql},
      // Common table expressions.
      {"with a as (select 1 as x), a as (select 2 as y) select * from a", "Columns", "y = 2"},
      {"with a as (select 1 as x) select * from \"a\" as z where z.x > 0 order by 1", "Columns",
       "x = 1"},
      {"with a as (select 1 as x) select * from a, a as b", "Unknown", "none"},
      {"with b as (select * from a), a as (select 1 as x) select * from b", "Unknown", "none"},
      {"with c as (with d as (select 1 as x) select * from d) select * from c", "Columns", "x = 1"},
      {"with a as (select id from db.s.a) select * from (with b as (select * from a) select * from b)",
       "Columns", "id <- model.p.a.id"},
      {"with db as (select 1 as x) select * from db.s.a", "Node",
       "id <- model.p.a.id | x <- model.p.a.x | y <- model.p.a.y"},
      // Set operations.
      {"select * from db.s.a union all select * from db.s.b", "Columns",
       "id <- model.p.a.id model.p.b.id | x <- model.p.a.x model.p.b.x | y <- model.p.a.y model.p.b.z"},
      {"select * from db.s.a union all select * from db.s.c", "Unknown", "none"},
      {"select * from db.s.a union select * from db.s.zz", "Unknown", "none"},
      {"select 1 as x union all select 1 as y", "Columns", "x = 1"},
      {"select 1 as x union all select 2 as y", "Columns", "x"},
      {"select id from db.s.a union select id from db.s.b union select id from db.s.c", "Columns",
       "id <- model.p.a.id model.p.b.id model.p.c.id"},
      {"(select id from db.s.a) except (select id from db.s.b)", "Columns",
       "id <- model.p.a.id model.p.b.id"},
      {"values (1, 2)", "Unknown", "none"},
      // Wildcards.
      {"select *, 1 as one from db.s.a a join db.s.b b on a.id = b.id", "Unknown", "none"},
      {"select a.*, b.x from db.s.a join db.s.b on a.id = b.id", "Columns",
       "id <- model.p.a.id | x <- model.p.a.x | y <- model.p.a.y | x <- model.p.b.x"},
      {"select \"a\".*, 2 as two from db.s.a", "Columns",
       "id <- model.p.a.id | x <- model.p.a.x | y <- model.p.a.y | two = 2"},
      {"select q.* from db.s.a", "Unknown", "none"},
      {"select *, 1 as one from db.s.a", "Columns",
       "id <- model.p.a.id | x <- model.p.a.x | y <- model.p.a.y | one = 1"},
      {"select * exclude (x) from db.s.a", "Node",
       "id <- model.p.a.id | x <- model.p.a.x | y <- model.p.a.y", Dialect::Snowflake},
      {"select * from db.s.t join db2.s.t on true", "Ambiguous", "none"},
      {"select *", "Unknown", "none"},
      {"select from db.s.a", "Columns", "(empty)", Dialect::PostgreSql},
      {"select 1 as k, * from db.s.zz", "Unknown", "none"},
      // FROM items the scope cannot see into.
      {"select x from unnest(arr) as u(x)", "Columns", "x", Dialect::PostgreSql},
      {"select x from (db.s.a join db.s.b on true)", "Columns", "x"},
      {"select * from (db.s.a join db.s.b on true)", "Unknown", "none"},
      // Derived tables.
      {"select x from (select id as x from db.s.t) sub", "Columns", "x <- model.p.t.id"},
      {"select X, sub.x from (select id as x from db.s.t) sub", "Columns",
       "X <- model.p.t.id | x <- model.p.t.id"},
      {"select * from (select id as x from db.s.t) as sub(renamed)", "Columns",
       "x <- model.p.t.id"},
      {"select * from (select id from db.s.t)", "Columns", "id <- model.p.t.id"},
      // Name resolution across several relations.
      {"select id from db.s.m1 join db.s.m2 using (id)", "Columns", "id"},
      {"select id from db.s.m1, (select 1 as k) d", "Columns", "id <- model.p.m1.id"},
      {"select k from db.s.m1, (select 1 as k) d", "Columns", "k"},
      {"select x from db.s.t join db2.s.t on true", "Columns", "x"},
      {"select t from db.s.t", "Columns", "t <- model.p.t.t"},
      {"select t.c, t.c.d from db.s.t", "Columns", "c <- model.p.t.c | d <- model.p.t.c"},
      {"select t[1] from db.s.t", "Columns", "t[1] = t[1]", Dialect::DuckDb},
      // Lists of aliases give one column per alias, sharing origins and text.
      {"select posexplode(arr) as (p, v) from db.s.t", "Columns",
       "p <- model.p.t.arr = posexplode(arr) | v <- model.p.t.arr = posexplode(arr)",
       Dialect::Databricks},
  };
  MiniProject p;
  for (const QueryCase& c : cases) expect_query(p, c);
}

// A query body that opens with its own WITH, at any depth: its names extend the scope it sees,
// are visible to it alone and shadow outer names. dbt inlines ephemeral models this way.
TEST(QueryAnalysis, WithInsideQueryBodies) {
  const QueryCase cases[] = {
      // The ephemeral shape: an inlined model whose SQL has a WITH of its own.
      {"with __dbt__cte__stg as (with src as (select * from db.s.a) select id, x as renamed from src), "
       "final as (select * from __dbt__cte__stg) select * from final",
       "Columns", "id <- model.p.a.id | renamed <- model.p.a.x"},
      {"with c as (with d as (select id from db.s.a) select * from d) select * from c", "Columns",
       "id <- model.p.a.id"},
      // Three levels deep.
      {"with c as (with d as (with e as (select x from db.s.b) select * from e) select * from d) "
       "select c.x as bx from c",
       "Columns", "bx <- model.p.b.x"},
      // Inner names are not visible after the expression that defines them.
      {"with c as (with d as (select id from db.s.a) select * from d) select * from d", "Unknown",
       "none"},
      {"with c as (with d as (select id from db.s.a) select * from d), e as (select * from d) "
       "select * from e",
       "Unknown", "none"},
      // An inner name shadows an outer one inside the expression only.
      {"with d as (select id from db.s.a), c as (with d as (select x from db.s.b) select * from d) "
       "select c.x, d.id from c, d",
       "Columns", "x <- model.p.b.x | id <- model.p.a.id"},
      // The inner WITH sees the outer expressions defined before it, not itself or later ones.
      {"with a1 as (select id from db.s.a), c as (with d as (select * from a1) select * from d) "
       "select * from c",
       "Columns", "id <- model.p.a.id"},
      {"with c as (with d as (select * from later) select * from d), later as (select id from db.s.a) "
       "select * from c",
       "Unknown", "none"},
      {"with c as (with d as (select * from c) select * from d) select * from c", "Unknown",
       "none"},
      // Recursive, as at top level: the self-reference finds nothing, the anchor names the column.
      {"with c as (with recursive r as (select id as n from db.s.a union all select n + 1 from r) "
       "select * from r) select * from c",
       "Columns", "n <- model.p.a.id"},
      // In a derived table and a parenthesised set-operation branch inside an expression.
      {"with c as (select sub.id from (with d as (select id from db.s.a) select * from d) sub) "
       "select * from c",
       "Columns", "id <- model.p.a.id"},
      {"with c as ((with d as (select id from db.s.a) select * from d) union all select id from db.s.b) "
       "select * from c",
       "Columns", "id <- model.p.a.id model.p.b.id"},
  };
  MiniProject p;
  for (const QueryCase& c : cases) expect_query(p, c);

  // Per dialect, with the dialect's quoting of the inlined relation.
  const std::pair<Dialect, std::string> quotes[] = {
      {Dialect::Snowflake, "\""}, {Dialect::PostgreSql, "\""}, {Dialect::Redshift, "\""},
      {Dialect::DuckDb, "\""},    {Dialect::BigQuery, "`"},    {Dialect::Databricks, "`"},
      {Dialect::SparkSql, "`"},
  };
  for (const auto& [dialect, q] : quotes) {
    const std::string sql = "with __dbt__cte__e as (with s as (select * from " + q + "db" + q +
                            "." + q + "s" + q + "." + q + "a" + q +
                            ") select id from s) select * from __dbt__cte__e";
    expect_query(p, {sql.c_str(), "Columns", "id <- model.p.a.id", dialect});
  }
}

// Row pattern matching, JSON and XML tables and semantic views add no scope entry: their columns
// have no origin, and the other FROM items keep theirs. A qualifier naming such an item is then no
// scope name, and with one entry left it reads as a column of that entry holding a field; so does
// an unqualified name.
TEST(QueryAnalysis, FromItemsWithoutScopeEntry) {
  const QueryCase cases[] = {
      {"select m.id, x from db.s.t match_recognize(order by id pattern (a) define a as true) as m",
       "Columns", "id | x", Dialect::Snowflake},
      {"select * from db.s.t match_recognize(order by id pattern (a) define a as true)", "Unknown",
       "none", Dialect::Snowflake},
      {"select a.id, m.x from db.s.a as a join db.s.t match_recognize(pattern (p) define p as s > 0) m on true",
       "Columns", "id <- model.p.a.id | x <- model.p.a.m", Dialect::Snowflake},
      {"select region, revenue from semantic_view(db.s.t dimensions region metrics revenue)",
       "Columns", "region | revenue", Dialect::Snowflake},
      {"select * from semantic_view(db.s.t metrics revenue)", "Unknown", "none",
       Dialect::Snowflake},
      {"select t.id, x.name from db.s.t, xmltable('/r' passing t.col columns name text path 'n') as x",
       "Columns", "id <- model.p.t.id | name <- model.p.t.x", Dialect::PostgreSql},
      {"select t.id, c from db.s.t join json_table(t.s, '$' columns (c int path '$.c')) j on true",
       "Columns", "id <- model.p.t.id | c <- model.p.t.c", Dialect::MySql},
      {"select c from db.s.a, db.s.b, json_table(b.x, '$' columns (c int path '$.c')) j", "Columns",
       "c", Dialect::MySql},
      // With the JSON table invisible, the one entry left is the table's: * passes it through.
      {"select * from db.s.a, lateral json_table(a.x, '$[*]' columns (v text path '$')) jt", "Node",
       "id <- model.p.a.id | x <- model.p.a.x | y <- model.p.a.y", Dialect::PostgreSql},
      {"select j.id from openjson(@doc) with (id int '$.id') as j", "Columns", "id"},
      // Statements the engine refuses are not analysed at all.
      {"select id from db.s.a limit 1 limit 2", "Unknown", "none", Dialect::Snowflake},
      {"select id from db.s.a as where", "Unknown", "none", Dialect::BigQuery},
  };
  MiniProject p;
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    LocalSchema s = testing::analyze_sql(p, c.sql, c.dialect);
    EXPECT_EQ(testing::schema_kind(s), c.kind);
    EXPECT_EQ(testing::columns_text(resolve_output_columns(s, p.known, p.catalog)), c.columns);
  }
}

TEST(QueryAnalysis, AmbiguousNamesAndEmptyProjections) {
  MiniProject p;
  // Two FROM items of one scope name: one ambiguous entry, members in FROM order.
  LocalSchema s =
      testing::analyze_sql(p, "select * from db.s.t join db2.s.t on true", Dialect::Generic);
  const auto* amb = s.get_if<LocalSchema::Ambiguous>();
  ASSERT_TRUE(amb);
  ASSERT_EQ(amb->members.size(), 2u);
  EXPECT_EQ(amb->members[0], LocalSchema::node(model::NodeId("model.p.t")));
  EXPECT_EQ(amb->members[1], LocalSchema::node(model::NodeId("model.q.t")));

  // With a catalog, an ambiguous name is settled when exactly one member has the column.
  p.catalog["model.p.t"] = {"id", "only_p"};
  p.catalog["model.q.t"] = {"ID", "w"};
  LocalSchema r = testing::analyze_sql(p, "select only_p, w, id from db.s.t join db2.s.t on true",
                                       Dialect::Generic);
  EXPECT_EQ(testing::columns_text(resolve_output_columns(r, p.known, p.catalog)),
            "only_p <- model.p.t.only_p | w <- model.q.t.w | id");
}


TEST(QueryAnalysis, VeryLongChainsNeedNoRecursion) {
  MiniProject p;
  // Generated SQL can hold hundreds of thousands of operands or set-operation branches.
  std::string sum = "select a";
  for (int i = 0; i < 200000; ++i) sum += i % 2 ? " + a" : " || b";
  sum += " as s from db.s.t";
  LocalSchema s = testing::analyze_sql(p, sum, Dialect::Generic);
  const auto* cols = s.get_if<LocalSchema::Columns>();
  ASSERT_TRUE(cols);
  ASSERT_EQ(cols->columns.size(), 1u);
  EXPECT_EQ(cols->columns[0].origins.size(), 2u);

  std::string unions = "select id from db.s.a";
  for (int i = 0; i < 50000; ++i)
    unions += i % 2 ? " union all select id from db.s.a" : " union select id from db.s.b";
  LocalSchema u = testing::analyze_sql(p, unions, Dialect::Generic);
  EXPECT_EQ(testing::columns_text(resolve_output_columns(u, p.known, p.catalog)),
            "id <- model.p.a.id model.p.b.id");
}

}  // namespace
}  // namespace tovu::adapters::dbt
