// FROM items with clauses of their own (row pattern matching, JSON and XML tables, semantic
// views), reserved words in name and alias positions, and join-method hints: input, canonical
// rendering and a stable round trip per dialect, and the tree shapes the column analysis reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "lib/sql/dialect_traits.h"
#include "lib/sql/parser.h"
#include "lib/sql/render.h"

namespace tovu::sql {
namespace {

// One round-trip case: the input as written, and the exact text render_statement must produce for
// it.
struct Case {
  Dialect dialect;
  const char* input;
  const char* canonical;
};

// Each case must parse and render to its canonical text. The canonical text is then reparsed in
// the same dialect and must render to itself, so rendering reaches a fixed point.
TEST(SqlFromItems, RoundTrip) {
  // The canonical form upper-cases keywords and adds AS before aliases, so x y becomes x AS y,
  // while some clause words stay as written, such as one row per match. Snowflake accepts limit as
  // an alias because LIMIT is not in its kReserved. Spark accepts from select as where because its
  // list holds only the join and set-operation words.
  const Case cases[] = {
      {Dialect::Snowflake,
       "select * from ticks match_recognize(partition by sym order by ts measures match_number() as mn, "
       "first(price) p one row per match after match skip past last row pattern (a b+ c*) "
       "define b as price < prev(price), c as price > prev(price)) as mr",
       "SELECT * FROM ticks MATCH_RECOGNIZE(PARTITION BY sym ORDER BY ts MEASURES match_number() AS mn, "
       "first(price) AS p one row per match after match skip past last row PATTERN (a b+ c*) "
       "DEFINE b AS price < prev(price), c AS price > prev(price)) AS mr"},
      {Dialect::Snowflake,
       "select * from t match_recognize(order by y all rows per match with unmatched rows "
       "pattern (^ a {- b -} c? $) subset u = (a, b) define a as x > 1, b as x < 2) m",
       "SELECT * FROM t MATCH_RECOGNIZE(ORDER BY y all rows per match with unmatched rows "
       "PATTERN (^ a {- b -} c? $) subset u = (a, b) DEFINE a AS x > 1, b AS x < 2) AS m"},
      {Dialect::Snowflake,
       "select * from t as a match_recognize(order by ts pattern (a) define a as true)",
       "SELECT * FROM t AS a MATCH_RECOGNIZE(ORDER BY ts PATTERN (a) DEFINE a AS TRUE)"},
      {Dialect::Generic,
       "select * from (select * from t) match_recognize(pattern (a) define a as x = 1)",
       "SELECT * FROM (SELECT * FROM t) MATCH_RECOGNIZE(PATTERN (a) DEFINE a AS x = 1)"},
      {Dialect::Snowflake,
       "select * from semantic_view(db.s.sales metrics orders.total, orders.n as n "
       "dimensions customer.region where customer.region = 'EU') sv",
       "SELECT * FROM SEMANTIC_VIEW(db.s.sales METRICS orders.total, orders.n AS n "
       "DIMENSIONS customer.region WHERE customer.region = 'EU') AS sv"},
      {Dialect::Snowflake,
       "select * from semantic_view(sales dimensions region facts f metrics revenue)",
       "SELECT * FROM SEMANTIC_VIEW(sales DIMENSIONS region FACTS f METRICS revenue)"},
      {Dialect::PostgreSql,
       "select * from xmltable(xmlnamespaces('http://x' as x), '/x:r' passing by ref doc by value "
       "columns id int path '@id', name text default 'n/a' not null, ord for ordinality) as x",
       "SELECT * FROM XMLTABLE(XMLNAMESPACES('http://x' as x), '/x:r' PASSING by ref doc by value "
       "COLUMNS id INT path '@id', name TEXT default 'n/a' not null, ord FOR ORDINALITY) AS x"},
      {Dialect::PostgreSql, "select * from t, lateral xmltable('/r' passing t.d columns a text) x",
       "SELECT * FROM t, LATERAL XMLTABLE('/r' PASSING t.d COLUMNS a TEXT) AS x"},
      {Dialect::PostgreSql,
       "select * from json_table(jsonb '[1]', '$[*]' as p passing 1 as x columns (v int path '$', "
       "ok boolean exists path '$.ok' error on error, nested path '$.t[*]' columns (tag text path '$'))"
       " error on error) jt",
       "SELECT * FROM JSON_TABLE(JSONB '[1]', '$[*]' as p passing 1 as x COLUMNS (v INT path '$', "
       "ok BOOLEAN exists path '$.ok' error on error, NESTED path '$.t[*]' COLUMNS (tag TEXT path '$'))"
       " error on error) AS jt"},
      {Dialect::MySql,
       "select jt.* from t, json_table(t.doc, '$[*]' columns (rowid for ordinality, "
       "ac varchar(100) path '$.a' default '1' on empty, nested path '$.c[*]' columns (c int path '$'))) as jt",
       "SELECT jt.* FROM t, JSON_TABLE(t.doc, '$[*]' COLUMNS (rowid FOR ORDINALITY, "
       "ac VARCHAR(100) path '$.a' default '1' on empty, NESTED path '$.c[*]' COLUMNS (c INT path '$'))) AS jt"},
      // Elsewhere the same words are ordinary table functions.
      {Dialect::BigQuery, "select * from json_table(a, b)", "SELECT * FROM json_table(a, b)"},
      // OPENJSON's column list stays before the alias; a table hint stays after it.
      {Dialect::Generic, "select * from openjson(j) with (id int '$.id') as j",
       "SELECT * FROM openjson(j) WITH (id int '$.id') AS j"},
      {Dialect::Generic, "select * from t as x with (nolock)",
       "SELECT * FROM t AS x WITH (nolock)"},
      // Words an engine leaves unreserved stay names.
      {Dialect::Snowflake,
       "select date, type, value, name, status, first, last, language from t as limit",
       "SELECT date, type, value, name, status, first, last, language FROM t AS limit"},
      {Dialect::PostgreSql, "select 1 as from, 2 as select from value as status",
       "SELECT 1 AS from, 2 AS select FROM value AS status"},
      {Dialect::SparkSql, "select * from select as where", "SELECT * FROM select AS where"},
      {Dialect::DuckDb, "select * from (describe t)", "SELECT * FROM (describe AS t)"},
      {Dialect::BigQuery, "select * from t1 left hash join t2 on a = b lookup join t3 on true",
       "SELECT * FROM t1 LEFT HASH JOIN t2 ON a = b LOOKUP JOIN t3 ON TRUE"},
      {Dialect::BigQuery, "select x y, z desc_ from t order by 1 desc",
       "SELECT x AS y, z AS desc_ FROM t ORDER BY 1 DESC"},
  };
  for (const Case& c : cases) {
    // Labels every failure below with the dialect and input, since the assertions themselves print
    // neither.
    SCOPED_TRACE(std::string(dialect_name(c.dialect)) + ": " + c.input);
    auto parsed = parse_statements(c.input, c.dialect);
    // ASSERT ends the whole test on the first parse failure, so the later cases go unchecked until
    // it passes.
    ASSERT_TRUE(parsed) << parsed.error().message();
    // Only the first statement is rendered; each input holds one.
    std::string rendered = render_statement(*parsed->statements[0]);
    EXPECT_EQ(rendered, c.canonical);
    // Reparsing the rendered text shows that the canonical form is itself valid in that dialect.
    auto again = parse_statements(rendered, c.dialect);
    ASSERT_TRUE(again) << again.error().message();
    // The second render must match the first; otherwise rendering and parsing would drift on each
    // round.
    EXPECT_EQ(render_statement(*again->statements[0]), rendered);
  }
}

// Each invalid statement must fail with this exact message, whose 1-based column points at the
// offending word. In select * from where, the 14 characters before where put it at column 15. In
// select * from t limit 1 limit 2, the second LIMIT starts at column 25.
TEST(SqlFromItems, Errors) {
  const struct {
    Dialect dialect;
    const char* sql;
    const char* message;
  } cases[] = {
      {Dialect::Snowflake, "select * from t match_recognize(order by y define a as true)",
       "expected PATTERN at line 1, column 44"},
      {Dialect::Snowflake, "select * from t match_recognize(pattern (a))",
       "expected DEFINE at line 1, column 44"},
      {Dialect::PostgreSql, "select * from xmltable('/r' columns a text)",
       "expected PASSING at line 1, column 29"},
      {Dialect::MySql, "select * from json_table(d, '$' (a int path '$')) j",
       "expected COLUMNS at line 1, column 49"},
      {Dialect::Snowflake, "select * from semantic_view(v measures m)",
       "expected METRICS, DIMENSIONS, FACTS, WHERE or ')' at line 1, column 31"},
      {Dialect::Snowflake, "select * from t limit 1 limit 2",
       "LIMIT given twice at line 1, column 25"},
      {Dialect::PostgreSql, "select * from t offset 1 offset 2",
       "OFFSET given twice at line 1, column 26"},
      {Dialect::Snowflake, "select * from t qualify a qualify b",
       "QUALIFY given twice at line 1, column 27"},
      {Dialect::Snowflake, "select 1 from t connect by a = b connect by c = d",
       "CONNECT BY given twice at line 1, column 34"},
      {Dialect::Generic, "select * from where", "expected a table name at line 1, column 15"},
      {Dialect::BigQuery, "select * from t as hash",
       "expected an alias after AS at line 1, column 20"},
      {Dialect::MySql, "select 1 as select", "expected an alias after AS at line 1, column 13"},
  };
  // There is no SCOPED_TRACE here; each expectation streams its own SQL instead.
  for (const auto& c : cases) {
    auto parsed = parse_statements(c.sql, c.dialect);
    // A case that parses stops the test before error() is read.
    ASSERT_FALSE(parsed) << c.sql;
    EXPECT_EQ(parsed.error().message(), c.message) << c.sql;
  }
}

TEST(SqlFromItems, TreeShapes) {
  // Parses one statement and returns the relation of the first FROM item of its Select body, or
  // nullptr when parsing fails.
  auto factor_of = [](const char* sql, Dialect d) -> const TableFactor* {
    // Static, so each parsed tree is kept alive after the lambda returns instead of being
    // destroyed along with p.
    static std::vector<ParsedStatements> keep;
    auto p = parse_statements(sql, d);
    EXPECT_TRUE(p) << sql << ": " << (p ? "" : p.error().message());
    if (!p) return nullptr;
    keep.push_back(std::move(*p));
    // Assumes the query body is a plain SELECT.
    return keep.back().statements[0]->query->body->cast<Select>().from[0].relation;
  };
  const TableFactor* m =
      factor_of("select * from db.s.t match_recognize(pattern (a) define a as x > 0) as r",
                Dialect::Snowflake);
  // The kind is asserted before any cast<MatchRecognizeFactor>, so the casts below run only on
  // that factor type.
  ASSERT_EQ(m->kind, TableFactorKind::MatchRecognize);
  // The alias after the closing parenthesis belongs to the MATCH_RECOGNIZE factor, not to db.s.t.
  EXPECT_EQ(m->alias->name.value, "r");
  // The table being matched is kept as a plain Table factor inside it.
  EXPECT_EQ(m->cast<MatchRecognizeFactor>().table->kind, TableFactorKind::Table);
  EXPECT_EQ(m->cast<MatchRecognizeFactor>().define[0].alias.value, "a");

  const TableFactor* j =
      factor_of("select * from json_table(d, '$' columns (a int path '$.a')) jt", Dialect::MySql);
  ASSERT_EQ(j->kind, TableFactorKind::JsonTable);
  ASSERT_EQ(j->cast<JsonTableFactor>().columns.size(), 1u);
  EXPECT_EQ(j->cast<JsonTableFactor>().columns[0].name.value, "a");
  // Column options after the type are kept as raw text, as the round trip also shows by printing
  // path in lower case.
  EXPECT_EQ(j->cast<JsonTableFactor>().columns[0].options, "path '$.a'");

  EXPECT_EQ(
      factor_of("select * from xmltable('/r' passing d columns a text) x", Dialect::PostgreSql)
          ->kind,
      TableFactorKind::XmlTable);
  const TableFactor* v =
      factor_of("select * from semantic_view(db.s.v metrics m)", Dialect::Snowflake);
  ASSERT_EQ(v->kind, TableFactorKind::SemanticView);
  // The view name keeps all three of its parts, db.s.v.
  EXPECT_EQ(render_object_name(v->cast<SemanticViewFactor>().view), "db.s.v");
}

// In every dialect, each word of both sets must be stored in upper case and be found in any letter
// case, with no prefix matches.
TEST(SqlFromItems, ReservedWordsInAnyLetterCase) {
  for (Dialect d :
       {Dialect::Generic, Dialect::MySql, Dialect::DuckDb, Dialect::BigQuery, Dialect::PostgreSql,
        Dialect::Redshift, Dialect::Snowflake, Dialect::Databricks, Dialect::SparkSql}) {
    const DialectTraits& t = traits_for(d);
    // Where a dialect sets no reserved_labels, words() of the default WordSet is empty and the
    // inner loop does nothing.
    for (const WordSet* set : {&t.reserved_words, &t.reserved_labels}) {
      for (std::string_view w : set->words()) {
        // WordSet expects upper-case words, so a lower-case letter in any list fails here.
        EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            << w;
        std::string lower(w);
        // The cast to unsigned char keeps std::tolower from receiving negative char values, which
        // it does not accept.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(set->contains(lower)) << lower;
        // The lookup must compare whole words: for join, the probe joinx must miss.
        EXPECT_FALSE(set->contains(lower + "x")) << lower;
      }
    }
    // Mixed case is checked as well: every dialect listed must reserve JOIN, and none may reserve
    // date.
    EXPECT_TRUE(t.reserved_words.contains("Join")) << dialect_name(d);
    EXPECT_FALSE(t.reserved_words.contains("date")) << dialect_name(d);
    // An empty word must not be found in any dialect.
    EXPECT_FALSE(t.reserved_words.contains("")) << dialect_name(d);
  }
}

}  // namespace
}  // namespace tovu::sql
