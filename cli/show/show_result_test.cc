/*
 * Feeds normalize_show_output a table of dbt outputs, each paired with either the compact JSON of
 * the expected result or the expected error. It then checks the pretty layout of to_json, and that
 * very large or deeply nested inputs end in a result or an error. compact rebuilds a result as one
 * JSON value, so a case can state its columns and rows in a single string.
 */
#include "cli/show/show_result.h"

#include <string>

#include <gtest/gtest.h>

namespace tovu::show {
namespace {

struct Case {
  std::string name;
  std::string dbt_stdout;
  // Expected compact {"columns":...,"rows":...}, or the error when it starts with "error: ".
  std::string expected;
};

std::string compact(const ShowResult& result) {
  json::Value::Array columns;
  for (const auto& c : result.columns) columns.emplace_back(c);
  json::Value::Array rows(result.rows.begin(), result.rows.end());
  json::Value::Object object;
  object.push_back({"columns", json::Value(std::move(columns))});
  object.push_back({"rows", json::Value(std::move(rows))});
  return json::Value(std::move(object)).to_compact();
}

TEST(NormalizeShowOutput, Table) {
  const std::string two_rows = R"({"show": [{"id": 1, "name": "a"}, {"id": 2, "extra": true}]})";
  // Cases to note: a parsed log object without "show" loses to a later preview, and so does "[1,
  // 2]", which parses but has no preview shape. A nested "show" fails because only the outer span
  // is tried. Integers beyond 64 bits come back as floating point.
  const Case cases[] = {
      {"empty", "", "error: no JSON value found in dbt's output"},
      {"only logs", "12:00:01  Running with dbt=1.8.0\nDone.\n",
       "error: no JSON value found in dbt's output"},
      {"logs around the object",
       "12:00:01  Running with dbt=1.8.0\n12:00:02  Previewing node 'orders':\n" + two_rows +
           "\n12:00:03  Done.\n",
       R"({"columns":["id","name","extra"],"rows":[{"id":1,"name":"a"},{"id":2,"extra":true}]})"},
      {"log object without show, then the preview",
       R"({"info": {"msg": "Running"}})"
       "\n" +
           two_rows,
       R"({"columns":["id","name","extra"],"rows":[{"id":1,"name":"a"},{"id":2,"extra":true}]})"},
      {"only a log object", R"(log {"info": {"msg": "Running"}} end)",
       "error: expected a \"show\" key in dbt's JSON output"},
      {"show is not an array", R"({"show": {"a": 1}})",
       R"(error: expected "show" to be a JSON array, got: {"a":1})"},
      {"top-level array of objects", R"(rows: [{"a": 1}, {"b": "x"}])",
       R"({"columns":["a","b"],"rows":[{"a":1},{"b":"x"}]})"},
      {"array holding a number", "[{\"a\": 1}, 5]",
       "error: expected each row to be a JSON object, got: 5"},
      {"array holding a number, then a preview", "[1, 2]\n" + two_rows,
       R"({"columns":["id","name","extra"],"rows":[{"id":1,"name":"a"},{"id":2,"extra":true}]})"},
      {"show rows that are not objects", R"({"show": [{"a": 1}, [2]]})",
       "error: expected each row to be a JSON object, got: [2]"},
      {"empty show", R"({"show": []})", R"({"columns":[],"rows":[]})"},
      {"empty array", "[]", R"({"columns":[],"rows":[]})"},
      {"braces and escaped quotes inside strings",
       R"(x {"show": [{"t": "} ] \" {", "u": "\\"}]} y)",
       R"({"columns":["t","u"],"rows":[{"t":"} ] \" {","u":"\\"}]})"},
      {"unclosed brace before a value", "warning: {unbalanced\n" + two_rows,
       R"({"columns":["id","name","extra"],"rows":[{"id":1,"name":"a"},{"id":2,"extra":true}]})"},
      {"invalid candidate is skipped whole", "{not json [1]} [{\"a\": 1}]",
       R"({"columns":["a"],"rows":[{"a":1}]})"},
      {"nested values are not tried alone", R"({"outer": {"show": [{"a": 1}]}})",
       "error: expected a \"show\" key in dbt's JSON output"},
      {"first accepted wins", R"([{"a": 1}] {"show": [{"b": 2}]})",
       R"({"columns":["a"],"rows":[{"a":1}]})"},
      {"keys keep dbt's order", R"({"show": [{"z": 1, "a": 2, "m": 3}, {"b": 0, "a": 9}]})",
       R"({"columns":["z","a","m","b"],"rows":[{"z":1,"a":2,"m":3},{"b":0,"a":9}]})"},
      {"numbers written back",
       R"({"show": [{"i": -9223372036854775808, "u": 18446744073709551615, "big": 18446744073709551616, "f": 1.50, "e": 1e2}]})",
       R"({"columns":["i","u","big","f","e"],"rows":[{"i":-9223372036854775808,"u":18446744073709551615,"big":1.8446744073709552e19,"f":1.5,"e":100.0}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = normalize_show_output(c.dbt_stdout);
    if (c.expected.starts_with("error: ")) {
      // gtest streams the message only when the assertion fails, so compact(*result) runs only to
      // show an unexpected result.
      ASSERT_FALSE(result.has_value()) << compact(*result);
      // substr(7) drops the seven characters of the "error: " prefix.
      EXPECT_EQ(result.error(), c.expected.substr(7));
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(compact(*result), c.expected);
    }
  }
}

TEST(NormalizeShowOutput, PrettyJson) {
  auto result = normalize_show_output(R"({"show": [{"id": 1, "name": "a"}]})");
  ASSERT_TRUE(result.has_value());
  // Uses a two-space indent with each element on its own line and no line feed after the last
  // brace.
  EXPECT_EQ(result->to_json(),
            "{\n"
            "  \"columns\": [\n"
            "    \"id\",\n"
            "    \"name\"\n"
            "  ],\n"
            "  \"rows\": [\n"
            "    {\n"
            "      \"id\": 1,\n"
            "      \"name\": \"a\"\n"
            "    }\n"
            "  ]\n"
            "}");
  auto empty = normalize_show_output(R"({"show": []})");
  ASSERT_TRUE(empty.has_value());
  // Empty arrays stay on one line as [].
  EXPECT_EQ(empty->to_json(), "{\n  \"columns\": [],\n  \"rows\": []\n}");
}

TEST(NormalizeShowOutput, HostileOutputFailsCleanly) {
  // Megabytes of log text with brackets but no JSON.
  std::string logs;
  while (logs.size() < (8u << 20)) logs += "12:00:01 [WARN] {unclosed \"quote [ and \\ more\n";
  auto no_json = normalize_show_output(logs);
  ASSERT_FALSE(no_json.has_value());
  EXPECT_EQ(no_json.error(), "no JSON value found in dbt's output");

  // Nesting far deeper than any preview: rejected by the reader's depth limit, not a crash.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The deep span is tried as one candidate and skipped whole, so the preview after it is the next
  // start tried.
  auto too_deep = normalize_show_output(deep + "\n" + R"({"show": [{"a": 1}]})");
  ASSERT_TRUE(too_deep.has_value()) << too_deep.error();
  EXPECT_EQ(too_deep->columns, std::vector<std::string>{"a"});
  EXPECT_FALSE(normalize_show_output(deep).has_value());

  // Megabytes of opening brackets that never close, before and inside the preview's strings.
  const std::string open(4u << 20, '[');
  // The 4 MiB of leading brackets never close and are passed over. Seen from the preview's start,
  // the same bytes inside the "a" string are string content, so the preview still balances.
  auto after_brackets = normalize_show_output(open + R"({"show": [{"a": ")" + open + R"("}]})");
  ASSERT_TRUE(after_brackets.has_value()) << after_brackets.error();
  EXPECT_EQ(after_brackets->columns, std::vector<std::string>{"a"});
  // The string value comes back whole, all 4 MiB of brackets.
  EXPECT_EQ(after_brackets->rows.at(0).find("a")->as_string(), open);
}

}  // namespace
}  // namespace tovu::show
