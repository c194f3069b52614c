/*
 * Tests the JSON parser, writer and UTF-8 check through their public calls, comparing each result
 * with an exact expected string. Parse failures are checked by their whole message, position
 * included. Successful parses are checked by writing the value back in compact or pretty form, so
 * the number and key-order cases test parsing and writing together. The streaming writer is driven
 * call by call and compared with the pretty form the value writer gives.
 */
#include "lib/json/value.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/json/number.h"
#include "lib/json/utf8.h"
#include "lib/json/writer.h"

namespace tovu::json {
namespace {

// One input that must fail to parse, paired with the whole message the failure must carry.
struct ErrorCase {
  std::string input;
  std::string message;
};

// Syntax errors of a generic parse: message and position as users of dbt tooling know them.
TEST(ValueParse, SyntaxErrorsCarryMessageAndPosition) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  }", "trailing characters at line 3 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[-]", "invalid number at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      // An exponent past the signed 32-bit range stops at the digit that overflows it.
      {"1e99999999999999", "number out of range at line 1 column 12"},
      {"1E+2147483648", "number out of range at line 1 column 13"},
      {"0.5e2147483648", "number out of range at line 1 column 14"},
      {"1e2147483647", "number out of range at line 1 column 12"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"{\n  \"a\": [1,\n  2,,]}", "expected value at line 3 column 5"},
  };
  // ASSERT stops at an input that parses, because error() may only be read from a failed result;
  // the input is streamed into each failure to name the case.
  for (const auto& c : cases) {
    auto v = Value::parse(c.input);
    ASSERT_FALSE(v.has_value()) << c.input;
    EXPECT_EQ(v.error().message(), c.message) << c.input;
  }
}

TEST(ValueParse, NestingLimitIs127Levels) {
  // 127 nested arrays parse. One more level is refused at column 128, the column of the bracket
  // that opens the 128th level.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(Value::parse(ok).has_value());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto v = Value::parse(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().message(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way without exhausting the stack.
  EXPECT_FALSE(Value::parse(std::string(1'000'000, '[')).has_value());
}

TEST(ValueParse, KeepsKeyOrderAndReplacesRepeatedKeysInPlace) {
  // A repeated key keeps the position of its first appearance and takes the last value, so "b"
  // stays first and holds 3.
  auto v = Value::parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->to_compact(), R"({"b":3,"a":2})");
}

TEST(ValueParse, DecodesEscapesAndSurrogatePairs) {
  auto v = Value::parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->as_string(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(ValueWrite, NumbersWrittenBackFromTheirParsedValue) {
  // Integers within the unsigned or signed 64-bit range come back exactly. One past either bound
  // becomes a double written in shortest round-trip form. Fractions, exponents and minus zero also
  // read as doubles: "1e2" gives "100.0" and "-0" gives "-0.0". Doubles use exponent form from
  // 1e16 up and below 1e-5, so 0.00001 stays plain and 0.000001 becomes 1e-6.
  const std::pair<std::string, std::string> cases[] = {
      {"0", "0"},
      {"-0", "-0.0"},
      {"42", "42"},
      {"-42", "-42"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1.0", "1.0"},
      {"1.50", "1.5"},
      {"1e2", "100.0"},
      {"0.1", "0.1"},
      {"0.0001", "0.0001"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"1e16", "1e16"},
      {"1234567890123456.0", "1234567890123456.0"},
      {"12345678901234567.0", "1.2345678901234568e16"},
      {"1.5e300", "1.5e300"},
      {"1e-400", "0.0"},
      // Overflowing exponents of zero, or negative ones, read as zero.
      {"0e99999999999999", "0.0"},
      {"-0.000e99999999999999", "-0.0"},
      {"1e-99999999999999", "0.0"},
      {"3.141592653589793", "3.141592653589793"},
  };
  for (const auto& [in, out] : cases) {
    auto v = Value::parse(in);
    ASSERT_TRUE(v.has_value()) << in;
    EXPECT_EQ(v->to_compact(), out) << in;
  }
}

TEST(ValueWrite, PrettyFormUsesTwoSpacesAndEmptyContainersStayOnOneLine) {
  auto v = Value::parse(R"({"columns":[],"rows":[{"a":1,"b":[true,null]},{}],"o":{}})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->to_pretty(),
            "{\n"
            "  \"columns\": [],\n"
            "  \"rows\": [\n"
            "    {\n"
            "      \"a\": 1,\n"
            "      \"b\": [\n"
            "        true,\n"
            "        null\n"
            "      ]\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"o\": {}\n"
            "}");
  // Empty containers and scalars at the top level get no line breaks either.
  EXPECT_EQ(Value(Value::Array{}).to_pretty(), "[]");
  EXPECT_EQ(Value("x").to_pretty(), "\"x\"");
}

TEST(ValueWrite, EscapesOnlyWhatJsonNeeds) {
  std::string s = "q\"b\\\b\t\n\f\r\x01\x1f\x7f/\xC3\xA9";
  std::string out;
  Writer::append_escaped(out, s);
  EXPECT_EQ(out, "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/\xC3\xA9\"");
}

TEST(ValueWrite, StreamingWriterMatchesValueForm) {
  std::string out;
  Writer w(out, Writer::Style::Pretty);
  w.begin_object();
  w.key("n");
  w.number(std::uint64_t{3});
  w.key("list");
  w.begin_array();
  w.string("a");
  w.number(0.5);
  w.end_array();
  w.key("nan");
  // 0.0 / 0.0 is NaN, which has no JSON form and must come out as null.
  w.number(0.0 / 0.0);
  w.end_object();
  EXPECT_EQ(out, "{\n  \"n\": 3,\n  \"list\": [\n    \"a\",\n    0.5\n  ],\n  \"nan\": null\n}");
}

TEST(Utf8, RejectsMalformedSequences) {
  // Valid two-, three- and four-byte sequences pass. The 40-byte ASCII run before 0xFF checks that
  // a bad byte is still caught at the end of a long input.
  EXPECT_TRUE(is_utf8("plain ascii text that is longer than sixteen bytes"));
  EXPECT_TRUE(is_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_utf8("abc\xE2\x82"));       // truncated
  EXPECT_FALSE(is_utf8(std::string(40, 'a') + "\xFF"));
}

}  // namespace
}  // namespace tovu::json
