// Statements the engines refuse: reserved words as table names or aliases, clauses given twice,
// clauses cut short. Where the corpus test measures what real SQL the parser accepts, this table
// measures what invalid SQL it refuses, per dialect; a model whose compiled code holds such a
// statement must get no columns rather than a wrong reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "lib/sql/parser.h"

namespace tovu::sql {
namespace {

struct Invalid {
  const char* sql;
  std::vector<Dialect> valid_in;  // dialects whose engine accepts it after all
};

// Spark and Databricks reserve only the join and set-operation words by default; PostgreSQL, its
// descendants and generic SQL take any word as a column label after AS.
const std::vector<Dialect> kSparkLike = {Dialect::SparkSql, Dialect::Databricks};
const std::vector<Dialect> kAnyLabel = {Dialect::Generic, Dialect::PostgreSql, Dialect::Redshift,
                                        Dialect::DuckDb,  Dialect::SparkSql,   Dialect::Databricks};

const Invalid kInvalid[] = {
    // Reserved words as names and aliases.
    {"select * from where", kSparkLike},
    {"select x from from", kSparkLike},
    {"select * from select", kSparkLike},
    {"select * from group", kSparkLike},
    {"select * from order", kSparkLike},
    {"select * from from t", kSparkLike},
    {"select * from join", {}},
    {"select * from t as where", kSparkLike},
    {"select * from t as select", kSparkLike},
    {"select * from t as on", {}},
    {"select * from t as left", {}},
    {"select 1 as from", kAnyLabel},
    {"select * from t left join", {}},
    {"with as (select 1) select 1", {}},
    // Clauses given twice.
    {"select * from t limit 1 limit 2", {}},
    {"select * from t offset 1 offset 2", {}},
    {"select * from t limit 1 offset 1 limit 2", {}},
    {"with x as (select 1) select * from x limit 1 limit 1", {}},
    {"select * from t where a = 1 where b = 2", {}},
    {"select a from t group by a group by a", {}},
    {"select a from t group by a having count(*) > 1 having count(*) > 2", {}},
    {"select * from t qualify a = 1 qualify b = 2", {}},
    {"select * from t order by a order by b", {}},
    {"select * from t window w as (), w2 as () window w3 as ()", {}},
    // Clauses out of order or cut short.
    {"select * from t where a = 1 group by a where b = 2", {}},
    {"select * from t having a > 1 where b > 2", {}},
    {"select * from t order by a where b = 1", {}},
    {"select * from t limit 1 where a = 1", {}},
    {"select * select * from t", {}},
    {"select * from t t2 t3", {}},
    {"select a b c from t", {}},
    {"select * from (select 1", {}},
    {"select * from t where", {}},
    {"select * from t union", {}},
    {"select * from t limit", {}},
    {"select * from t as", {}},
    {"select * from t, where a = 1", {}},
    {"select * from t join u on", {}},
    {"select * from t inner join u using", {}},
    {"select count(*) from t group by", {}},
    // A reserved word is no method name: (a).or (b) is an OR with a stray dot.
    {"select (a = 1).or (b = 2)", {}},
};

const Dialect kDialects[] = {Dialect::Generic,   Dialect::MySql,      Dialect::DuckDb,
                             Dialect::BigQuery,  Dialect::PostgreSql, Dialect::Redshift,
                             Dialect::Snowflake, Dialect::Databricks, Dialect::SparkSql};

TEST(SqlInvalid, RefusedPerDialect) {
  std::printf("%-11s %7s %7s %7s\n", "dialect", "invalid", "refused", "%");
  for (Dialect d : kDialects) {
    int invalid = 0, refused = 0;
    for (const Invalid& c : kInvalid) {
      bool valid = std::find(c.valid_in.begin(), c.valid_in.end(), d) != c.valid_in.end();
      bool parsed = static_cast<bool>(parse_statements(c.sql, d));
      if (valid) {
        EXPECT_TRUE(parsed) << dialect_name(d) << ": " << c.sql;
        continue;
      }
      ++invalid;
      if (!parsed) ++refused;
      EXPECT_FALSE(parsed) << dialect_name(d) << ": " << c.sql;
    }
    std::printf("%-11s %7d %7d %6.1f%%\n", std::string(dialect_name(d)).c_str(), invalid, refused,
                invalid ? 100.0 * refused / invalid : 100.0);
  }
}

// The first query of compiled code is analysed only when every statement parses: a broken second
// statement leaves the model with no query at all.
TEST(SqlInvalid, BrokenLaterStatementFailsTheWhole) {
  for (Dialect d : kDialects) {
    EXPECT_FALSE(parse_statements("select a from db.s.t; select * from t limit 1 limit 2", d))
        << dialect_name(d);
    EXPECT_FALSE(parse_statements("select a from db.s.t; select * from t where a where b", d))
        << dialect_name(d);
  }
}

}  // namespace
}  // namespace tovu::sql
