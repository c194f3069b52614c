// Text that nests alternatives: a parenthesis that may open a query, a nested join or an
// expression, CONVERT and INTERVAL forms that may be plain calls or names. Each level tries its
// alternatives over the same inner text, so a parser that reparses what it already knows fails
// doubles its work per level: these inputs, 30 levels deep, would take hours. They must take
// milliseconds and keep their result (the furthest error, or the rendering).
#include <gtest/gtest.h>

#include <string>

#include "lib/sql/parser.h"
#include "lib/sql/render.h"

namespace tovu::sql {
namespace {

struct Nested {
  Dialect dialect;
  const char* head;
  const char* open;   // repeated `levels` times after the head
  const char* core;   // once, in the middle
  const char* close;  // repeated `levels` times after the core
  // The error message; or, where it parses, the rendering in the same four parts.
  const char* expected;
  const char* rendered_open = "";
  const char* rendered_core = "";
  const char* rendered_close = "";
};

const Nested kNested[] = {
    // The shape the fuzzer found: from-first queries in parentheses that never close.
    {Dialect::Databricks, "select x ", "(((( from d(((((", "", "",
     "nesting deeper than 50 levels at line 1, column 109"},
    {Dialect::DuckDb, "from ", "(( from d(", "", "",
     "nesting deeper than 50 levels at line 1, column 257"},
    // Parenthesised joins, set operations and lateral subqueries.
    {Dialect::Generic, "select * from ", "((select * from a) x join ", "b", "",
     "expected ')' at line 1, column 796"},
    {Dialect::Generic, "select * from ", "((select 1 union (select ", "", "",
     "nesting deeper than 50 levels at line 1, column 433"},
    {Dialect::Generic, "select * from a, ", "lateral ((select * from b, lateral (", "", "",
     "nesting deeper than 50 levels at line 1, column 629"},
    {Dialect::Generic, "select * from ", "(", "select 1", ") x", "SELECT * FROM ", "(", "SELECT 1",
     ") AS x"},
    // Subqueries in expressions, function arguments and CASE.
    {Dialect::Generic, "select ", "((select 1) + ", "1", "", "expected ')' at line 1, column 429"},
    {Dialect::Generic, "select ", "(", "select 1", ") + 1", "SELECT ", "(", "SELECT 1", ") + 1"},
    {Dialect::Generic, "select ", "f((select a from ", "", "",
     "expected a table name at line 1, column 518"},
    {Dialect::Generic, "select ", "case when ((select ", "", "",
     "nesting deeper than 50 levels at line 1, column 494"},
    {Dialect::Generic, "select 1 where a in (", "(select 1) , b in (", "", "",
     "unexpected end of input at line 1, column 592"},
    // Lambdas, struct and array literals.
    {Dialect::DuckDb, "select ", "list_transform(a, x -> ((select ", "", "",
     "nesting deeper than 50 levels at line 1, column 545"},
    {Dialect::Snowflake, "select ", "transform(a, x -> (select ", "", "",
     "nesting deeper than 50 levels at line 1, column 667"},
    {Dialect::BigQuery, "select ", "struct((select 1) as a, [(select ", "", "",
     "expected an expression at line 1, column 991"},
    {Dialect::BigQuery, "from ", "((select 1) |> where (", "", "",
     "nesting deeper than 50 levels at line 1, column 557"},
    // CONVERT(expr, type) that turns out to be a call, and INTERVAL without a unit.
    {Dialect::MySql, "select ", "convert(", "a, char) x", "", "expected ')' at line 1, column 257"},
    {Dialect::MySql, "select ", "convert(", "a", ", b, c)", "SELECT ", "convert(", "a", ", b, c)"},
    {Dialect::PostgreSql, "select ", "interval (", "1", "", "expected ')' at line 1, column 309"},
    {Dialect::PostgreSql, "select ", "interval (interval '1' day) + ", "", "",
     "unexpected end of input at line 1, column 908"},
    // The CONVERT forms fit, their plain calls would not: the failures remembered inside each
    // subquery count toward its depth, so it is not taken as failing within the limit.
    {Dialect::MySql, "select ", "(select convert(", " x", "",
     "nesting deeper than 50 levels at line 1, column 487"},
    // Statements around a query.
    {Dialect::Generic, "create table t as ", "((select (", "", "",
     "nesting deeper than 50 levels at line 1, column 189"},
    {Dialect::Generic, "insert into t ", "((select * from (", "", "",
     "nesting deeper than 50 levels at line 1, column 304"},
};

// The case's text with `levels` repetitions, and what parsing it gives.
std::string nested_sql(const Nested& c, int levels) {
  std::string sql = c.head;
  for (int i = 0; i < levels; ++i) sql += c.open;
  sql += c.core;
  for (int i = 0; i < levels; ++i) sql += c.close;
  return sql;
}

std::string expected_result(const Nested& c, int levels) {
  std::string expected = c.expected;
  if (*c.rendered_open != '\0') {
    for (int i = 0; i < levels; ++i) expected += c.rendered_open;
    expected += c.rendered_core;
    for (int i = 0; i < levels; ++i) expected += c.rendered_close;
    expected += ";\n";
  }
  return expected;
}

std::string parse_result(const std::string& sql, Dialect dialect) {
  auto parsed = parse_statements(sql, dialect);
  if (!parsed) return parsed.error().message();
  std::string got;
  for (const Statement* s : parsed->statements) got += render_statement(*s) + ";\n";
  return got;
}

TEST(NestedAlternatives, ParseOnceAndKeepTheirResult) {
  constexpr int kLevels = 30;
  for (const Nested& c : kNested) {
    EXPECT_EQ(parse_result(nested_sql(c, kLevels), c.dialect), expected_result(c, kLevels))
        << dialect_name(c.dialect) << ": " << c.head << c.open << c.core;
  }
}

// Far past the limits. Once a statement has met them, the CONVERT and INTERVAL forms that cannot
// succeed, at any depth or at the one they are tried at, are no longer tried at every depth (each
// over the rest of the text: seconds for these), and they keep their result: the error where the
// limit was first met, or the rendering of a text whose every form ends up a plain call.
struct FarNested {
  Nested c;
  int levels;
};

template <std::size_t N>
void expect_results(const FarNested (&cases)[N]) {
  for (const auto& [c, levels] : cases) {
    EXPECT_EQ(parse_result(nested_sql(c, levels), c.dialect), expected_result(c, levels))
        << dialect_name(c.dialect) << ": " << c.head << c.open << c.core << " x" << levels;
  }
}

const FarNested kFarNested[] = {
    {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ", "1", "", "SELECT ",
      "interval(INTERVAL '1' DAY) + ", "1", ""},
     1600},
    {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ", "", "",
      "nesting deeper than 50 levels at line 1, column 5958"},
     1600},
    {{Dialect::MySql, "select ", "interval (interval 1 day) + ", "1", "", "SELECT ",
      "interval(INTERVAL 1 DAY) + ", "1", ""},
     1600},
    {{Dialect::PostgreSql, "select ", "interval (", "1", "",
      "nesting deeper than 50 levels at line 1, column 517"},
     1600},
    {{Dialect::MySql, "select ", "convert(", "a, char) x", "",
      "nesting deeper than 50 levels at line 1, column 3192"},
     1600},
    {{Dialect::Generic, "select ", "convert(", "a, varchar) x", "",
      "nesting deeper than 50 levels at line 1, column 3192"},
     1600},
    {{Dialect::MySql, "select ", "convert(", "a", ") + 1",
      "nesting deeper than 50 levels at line 1, column 3192"},
     1600},
    {{Dialect::Generic, "select ", "convert(", "a", ") using utf8)",
      "nesting deeper than 50 levels at line 1, column 2407"},
     300},
    // Valid CONVERT chains: each form reads its expression one recursive step deeper, so the
    // deepest that still fits is all forms, and any deeper fails wherever it is read.
    {{Dialect::MySql, "select ", "convert(", "a", ", char)", "SELECT ", "CONVERT(", "a", ", CHAR)"},
     397},
    {{Dialect::MySql, "select ", "convert(", "a", ", char)",
      "nesting deeper than 50 levels at line 1, column 3192"},
     398},
    {{Dialect::MySql, "select ", "convert(", "a", ", char)",
      "nesting deeper than 50 levels at line 1, column 3192"},
     1600},
    {{Dialect::Generic, "select ", "convert(", "a", " using utf8)",
      "nesting deeper than 50 levels at line 1, column 3192"},
     1600},
    {{Dialect::MySql, "select ", "convert(", "a", ", char) + 1", "SELECT ", "CONVERT(", "a",
      ", CHAR) + 1"},
     390},
    {{Dialect::MySql, "select ", "convert(", "a", ", decimal(10, 2)) + 1",
      "nesting deeper than 50 levels at line 1, column 3192"},
     1600},
    // A sign or a parenthesis at the head of each expression is one more step per level.
    {{Dialect::MySql, "select ", "convert(-", "a", ", char)", "SELECT ", "CONVERT(-", "a", ", CHAR)"},
     190},
    {{Dialect::MySql, "select ", "convert(-", "a", ", char)",
      "nesting deeper than 50 levels at line 1, column 1799"},
     1600},
    {{Dialect::Generic, "select ", "convert((", "a", "), varchar)",
      "nesting deeper than 50 levels at line 1, column 466"},
     1600},
    // A '>=' before the forms cannot be split into a closing '>' by them.
    {{Dialect::PostgreSql, "select a >= ", "interval (interval '1' day) + ", "1", "",
      "SELECT a >= ", "interval(INTERVAL '1' DAY) + ", "1", ""},
     1600},
    // Nor can a '>' be split by them after a '<' that compares.
    {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ", "1, x < 2, z >= 3", "",
      "SELECT ", "interval(INTERVAL '1' DAY) + ", "1, x < 2, z >= 3", ""},
     1600},
    // A date part after a ',' of the forms' own level is no unit of theirs (y is one: year).
    {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ", "1, x = y", "", "SELECT ",
      "interval(INTERVAL '1' DAY) + ", "1, x = y", ""},
     1600},
    // A form that can still succeed is still tried: INTERVAL (1) DAY, and the next statement.
    {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ", "interval (1) day", "",
      "SELECT ", "interval(INTERVAL '1' DAY) + ", "INTERVAL (1) DAY", ""},
     250},
    {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ",
      "1; select interval (1) day, convert(a, b)", "", "SELECT ", "interval(INTERVAL '1' DAY) + ",
      "1;\nSELECT INTERVAL (1) DAY, convert(a, b)", ""},
     1600},
};

// Chains of INTERVAL forms within the limits, each holding the next in its value: every form
// but the last finds no unit after its value and is read as a call, and each enclosing form's
// value reads on over the operators the one inside it read. They keep the result they had
// when each value was read to its end again; the operators' ways of reading vary: symbols and
// keywords that take any left side, casts, and accesses (which look at what stands left).
TEST(NestedAlternatives, IntervalChainsKeepTheirResult) {
  const FarNested cases[] = {
      {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ",
        "interval (interval '1' day) + 1 day", "", "SELECT ", "interval(INTERVAL '1' DAY) + ",
        "INTERVAL (INTERVAL '1' DAY) + 1 DAY", ""},
       190},
      {{Dialect::PostgreSql, "select ", "interval (interval '1' day) and ",
        "interval (interval '1' day) and 1 day", "", "SELECT ", "interval(INTERVAL '1' DAY) AND ",
        "INTERVAL (INTERVAL '1' DAY) AND 1 DAY", ""},
       190},
      {{Dialect::PostgreSql, "select ", "interval (x) is null or ", "interval (x) is null or 1 day",
        "", "SELECT ", "interval(x) IS NULL OR ", "INTERVAL (x) IS NULL OR 1 DAY", ""},
       120},
      {{Dialect::PostgreSql, "select ", "interval (x)::int + ", "interval (x)::int + 1 day", "",
        "SELECT ", "interval(x)::INT + ", "INTERVAL (x)::INT + 1 DAY", ""},
       120},
      {{Dialect::PostgreSql, "select ", "interval (x).y + ", "interval (x).y + 1 day", "",
        "SELECT ", "interval(x).y + ", "INTERVAL (x).y + 1 DAY", ""},
       120},
      {{Dialect::BigQuery, "select ", "interval (interval 1 day) || ",
        "interval (interval 1 day) || a.b day", "", "SELECT ", "interval(INTERVAL 1 DAY) || ",
        "INTERVAL (INTERVAL 1 DAY) || a.b DAY", ""},
       120},
      {{Dialect::MySql, "select ", "date_add(a, interval (interval 1 day) + ",
        "date_add(a, interval (interval 1 day) + 1 day)", ")", "SELECT ",
        "date_add(a, interval(INTERVAL 1 DAY) + ", "date_add(a, INTERVAL (INTERVAL 1 DAY) + 1 DAY)",
        ")"},
       40},
      // The same operators reached again inside a lambda's arguments are read again there.
      {{Dialect::Databricks, "select ", "interval (interval '1' day) + ",
        "transform(a, x -> interval (interval '1' day) + 1 day)", "", "SELECT ",
        "interval(INTERVAL '1' DAY) + ", "transform(a, x -> INTERVAL (INTERVAL '1' DAY) + 1 DAY)",
        ""},
       60},
  };
  expect_results(cases);
}

TEST(NestedAlternatives, FarPastTheLimitsKeepTheirResult) {
  expect_results(kFarNested);
}

// Past the limits, where the enclosing alternatives would still try the text inside them
// again and again (brackets closed by another kind; chains of forms inside calls; INTERVAL
// chains that end in a unit): the work is bounded in proportion to the text, and the result is
// the one a finished parse gives, or past the bound the error where the limit was first met.
TEST(NestedAlternatives, FarPastTheLimitsBoundTheirWork) {
  const FarNested cases[] = {
      {{Dialect::MySql, "select ", "(select interval (interval '1' day) + convert(", "a}", "",
        "nesting deeper than 50 levels at line 1, column 2279"},
       55},
      {{Dialect::MySql, "select ", "convert(", "a]", ", char)",
        "nesting deeper than 50 levels at line 1, column 3192"},
       400},
      {{Dialect::MySql, "select ", "convert(", "a", ", b, c)",
        "nesting deeper than 50 levels at line 1, column 3192"},
       400},
      {{Dialect::Generic, "select ", "cast(convert(", "a", ", varchar) as int)",
        "nesting deeper than 50 levels at line 1, column 2595"},
       400},
      {{Dialect::MySql, "select ", "f(convert(", "a", ", char))",
        "nesting deeper than 50 levels at line 1, column 509"},
       400},
      // Quadratic: finished within the bound at 400 levels, stopped by it at 800.
      {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ",
        "interval (interval '1' day) + 1 day", "", "SELECT ", "interval(INTERVAL '1' DAY) + ",
        "INTERVAL (INTERVAL '1' DAY) + 1 DAY", ""},
       399},
      {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ", "1 day", "",
        "nesting deeper than 50 levels at line 1, column 5958"},
       800},
  };
  expect_results(cases);
}

// The bound ends a parse before it has tried every reading, so the same statements written
// otherwise (a rendering, with fewer tokens to spend on) may stop where this text did not: the
// error says when the parse stopped there, so that a round trip can tell it from a failure.
TEST(NestedAlternatives, StoppingPastTheLimitIsToldApart) {
  const struct {
    Nested c;
    int levels;
    bool stopped;
  } cases[] = {
      // CONVERT forms whose type is followed by a word: each may succeed as far as the
      // brackets tell, so each is tried at every depth until the bound.
      {{Dialect::MySql, "select ", "convert(", "a", ", char) x",
        "nesting deeper than 50 levels at line 1, column 1279"},
       160,
       true},
      // Followed by a ',': no CONVERT form holds two.
      {{Dialect::MySql, "select ", "convert(", "a", ", b, c)",
        "nesting deeper than 50 levels at line 1, column 1287"},
       160,
       false},
      // Past the limit, but every reading was tried.
      // A ']' or '}' closing a '(' hides only what that pair holds, or what the brackets open
      // there hold: the forms around it that cannot succeed are still told, not tried at every
      // depth until the bound.
      {{Dialect::MySql, "select ", "(select interval (interval '1' day) + convert(", "a]", "",
        "nesting deeper than 50 levels at line 1, column 2279"},
       55,
       false},
      {{Dialect::MySql, "select ", "(select interval (interval '1' day) + convert(", "a}", "",
        "nesting deeper than 50 levels at line 1, column 2279"},
       55,
       false},

      {{Dialect::PostgreSql, "select ", "interval (interval '1' day) + ", "", "",
        "nesting deeper than 50 levels at line 1, column 5958"},
       400,
       false},
      {{Dialect::Generic, "select ", "(", "1", ")",
        "nesting deeper than 50 levels at line 1, column 58"},
       60,
       false},
  };
  for (const auto& [c, levels, stopped] : cases) {
    auto parsed = parse_statements(nested_sql(c, levels), c.dialect);
    ASSERT_FALSE(parsed) << c.head << c.open;
    EXPECT_EQ(parsed.error().message(), c.expected) << c.head << c.open;
    EXPECT_EQ(parsed.error().stopped_past_limit, stopped) << c.head << c.open;
  }
}

}  // namespace
}  // namespace tovu::sql
