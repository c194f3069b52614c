/*
 * Checks parse_raw_config against exact outcomes. Malformed inputs must produce the reader's
 * message word for word, including the path prefix and a one-based line and column. Well-formed
 * inputs must fill the raw fields as expected. The cases cover scalars read as text, nulls read as
 * absent, every accepted integer spelling for counts, the rules mapping, empty documents, and
 * inputs built to cause deep recursion or alias expansion. parse_raw_config returns a
 * value-or-error result, so each test checks has_value() before it reads fields or error().
 */
#include "core/config/raw_config.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu::config {
namespace {

// One malformed input and the full error text parse_raw_config must return for it, compared as an
// exact string.
struct ErrorCase {
  const char* yaml;
  const char* message;
};

TEST(RawConfig, MalformedInputsGiveTheReadersMessage) {
  // Lines and columns in the messages are one-based. For example, in `log: {level: a, x: 1, level:
  // b}` the second `level` starts at column 23, after the 22 characters before it; the unknown `x`
  // in between is skipped without affecting that count.
  const ErrorCase cases[] = {
      // Duplicates are reported at the repeated key, under the path of the mapping.
      {"preset: strict\npreset: default\n", "duplicate field `preset` at line 2 column 1"},
      {"# comment\npreset: a\npreset: b\n", "duplicate field `preset` at line 3 column 1"},
      {"log:\n  level: a\n  level: b\n", "log: duplicate field `level` at line 3 column 3"},
      {"log: {level: a, x: 1, level: b}\n", "log: duplicate field `level` at line 1 column 23"},
      {"rules: {}\nrules: {}\n", "duplicate field `rules` at line 2 column 1"},
      // Wrong shapes name the record or type that was expected; the start of the text is a
      // position like any other.
      {"~\n", "invalid type: unit value, expected struct RawConfig at line 1 column 1"},
      {"foo\n", "invalid type: string \"foo\", expected struct RawConfig at line 1 column 1"},
      {"- a\n", "invalid type: sequence, expected struct RawConfig at line 1 column 1"},
      {"'x'\n", "invalid type: string \"x\", expected struct RawConfig at line 1 column 1"},
      {"# c\n- a\n", "invalid type: sequence, expected struct RawConfig at line 2 column 1"},
      {"log: \"e\xcc\x81\"\n",
       "log: invalid type: string \"e\\u{301}\", expected struct RawLogConfig at line 1 column 6"},
      {"preset: [a]\n", "preset: invalid type: sequence, expected a string at line 1 column 9"},
      {"against: {a: 1}\n", "against: invalid type: map, expected a string at line 1 column 10"},
      {"log: 5\n",
       "log: invalid type: integer `5`, expected struct RawLogConfig at line 1 column 6"},
      {"log: \"\"\n",
       "log: invalid type: string \"\", expected struct RawLogConfig at line 1 column 6"},
      {"defer: [x]\n",
       "defer: invalid type: sequence, expected struct RawDeferConfig at line 1 column 8"},
      {"recommended-command: run\n",
       "recommended-command: invalid type: string \"run\", expected struct "
       "RawRecommendedCommandConfig at line 1 column 22"},
      {"show: true\n",
       "show: invalid type: boolean `true`, expected struct RawShowConfig at line 1 column 7"},
      {"[a]: 1\n", "invalid type: sequence, expected field identifier at line 1 column 1"},
      {"log:\n  {a: 1}: 2\n",
       "log: invalid type: map, expected field identifier at line 2 column 3"},
      // `rules` is a mapping, never optional text.
      {"rules: ~\n", "rules: invalid type: unit value, expected a map at line 1 column 8"},
      {"rules: null\n", "rules: invalid type: unit value, expected a map at line 1 column 8"},
      {"rules: \"\"\n", "rules: invalid type: string \"\", expected a map at line 1 column 8"},
      {"rules:\n  column-added: [error]\n",
       "rules.column-added: invalid type: sequence, expected a string at line 2 column 17"},
      // Counts.
      {"log:\n  retention_days: -1\n",
       "log.retention_days: invalid value: integer `-1`, expected u32 at line 2 column 19"},
      {"log:\n  retention_days: 4294967296\n",
       "log.retention_days: invalid value: integer `4294967296`, expected u32 at line 2 column 19"},
      {"log:\n  retention_days: \"30\"\n",
       "log.retention_days: invalid type: string \"30\", expected u32 at line 2 column 19"},
      {"log:\n  retention_days: 1.5\n",
       "log.retention_days: invalid type: floating point `1.5`, expected u32 at line 2 column 19"},
      {"show: {default_limit: 1e3}\n",
       "show.default_limit: invalid type: floating point `1000.0`, expected u32 at line 1 "
       "column 23"},
      {"show: {default_limit: 0123}\n",
       "show.default_limit: invalid type: string \"0123\", expected u32 at line 1 column 23"},
      {"show: {default_limit: ten}\n",
       "show.default_limit: invalid type: string \"ten\", expected u32 at line 1 column 23"},
      {"show: {default_limit: false}\n",
       "show.default_limit: invalid type: boolean `false`, expected u32 at line 1 column 23"},
      {"show: {default_limit: 99999999999999999999999}\n",
       "show.default_limit: invalid value: u128, expected u32 at line 1 column 23"},
      {"show: {default_limit: -99999999999999999999999}\n",
       "show.default_limit: invalid value: i128, expected u32 at line 1 column 23"},
      {"show: {default_limit: 0x1_0}\n",
       "show.default_limit: invalid type: string \"0x1_0\", expected u32 at line 1 column 23"},
      // Aliases keep the position of the anchored value.
      {"a: &x [1, 2]\npreset: *x\n",
       "preset: invalid type: sequence, expected a string at line 1 column 4"},
      // The stream itself.
      {"a: 1\n---\nb: 2\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"a: 1\n...\n]\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"a: [1, 2\n",
       "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at "
       "line 1 column 4"},
      {"a: 1\n b: 2\n", "mapping values are not allowed in this context at line 2 column 3"},
      {"a: *x\n", "unknown anchor at line 1 column 4"},
      {"\ttab: 1\n",
       "found character that cannot start any token at line 1 column 1, while scanning for the "
       "next token"},
  };
  // ASSERT_FALSE stops at the first case that unexpectedly parses, and streaming the input names
  // the failing case.
  for (const auto& c : cases) {
    auto raw = parse_raw_config(c.yaml);
    ASSERT_FALSE(raw.has_value()) << c.yaml;
    EXPECT_EQ(raw.error(), c.message) << c.yaml;
  }
}

// The two inputs differ only in their last key, so this failure can come only from its alias:
// aliases are resolved while the events load, before any reader decides to skip `unknown`.
TEST(RawConfig, ScalarsAreTextAndNullsMeanAbsent) {
  auto raw = parse_raw_config(
      "preset: 5\n"
      "against: ~\n"
      "tool: null\n"
      "dbt-args: \"\"\n"
      "dbt-command:\n"
      "defer: {target: true, state: NULL}\n"
      "log: {level: 'debug', retention_days: +0x10}\n"
      "show: {default_limit: 0}\n"
      "recommended-command: ~\n"
      "unknown: [1, {deep: *nowhere_but_skipped}]\n");
  // An alias that names no anchor is a problem even in a skipped value.
  ASSERT_FALSE(raw.has_value());

  // Every scalar field is read as text whatever it looks like, and only a plain null (`~`, `null`,
  // `NULL`) or an empty plain value leaves a field absent. `Preset` matches no field name because
  // the comparison is exact, so it is skipped like `unknown`.
  raw = parse_raw_config(
      "preset: 5\n"
      "against: ~\n"
      "tool: null\n"
      "dbt-args: \"\"\n"
      "dbt-command:\n"
      "defer: {target: true, state: NULL}\n"
      "log: {level: 'debug', retention_days: +0x10}\n"
      "show: {default_limit: 0}\n"
      "recommended-command: ~\n"
      "unknown: [1, {deep: [x, y]}]\n"
      "Preset: ignored-because-keys-are-case-sensitive\n");
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_EQ(raw->preset, "5");
  EXPECT_FALSE(raw->against.has_value());
  EXPECT_FALSE(raw->tool.has_value());
  // A quoted empty string is not a plain null, so the field stays present as empty text.
  EXPECT_EQ(raw->dbt_args, "");
  // `dbt-command:` with nothing after it is an empty plain value, so it reads as absent.
  EXPECT_FALSE(raw->dbt_command.has_value());
  ASSERT_TRUE(raw->defer.has_value());
  // Booleans get no special treatment: plain `true` keeps its characters.
  EXPECT_EQ(raw->defer->target, "true");
  EXPECT_FALSE(raw->defer->state.has_value());
  ASSERT_TRUE(raw->log.has_value());
  EXPECT_EQ(raw->log->level, "debug");
  // `+0x10` is a hexadecimal plain integer with an allowed plus sign: 0x10 is 16.
  EXPECT_EQ(raw->log->retention_days, 16u);
  ASSERT_TRUE(raw->show.has_value());
  EXPECT_EQ(raw->show->default_limit, 0u);
  EXPECT_FALSE(raw->recommended_command.has_value());
}

// Each spelling goes into `log.retention_days`. 4294967295 is the largest u32, and the error cases
// show 4294967296 and `-1` refused. `-0` reads as zero and passes the sign check.
TEST(RawConfig, CountsAcceptEveryIntegerForm) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"0", 0},     {"4294967295", 4294967295u},
      {"+7", 7},    {"0o17", 15},
      {"0b101", 5}, {"0xFF", 255},
      {"-0", 0},    {"0", 0},
  };
  for (const auto& [text, expected] : cases) {
    // Builds, for example, `log: {retention_days: 0o17}`, so every case has the same shape.
    auto raw = parse_raw_config(std::string("log: {retention_days: ") + text + "}\n");
    ASSERT_TRUE(raw.has_value()) << text << ": " << raw.error();
    EXPECT_EQ(raw->log->retention_days, expected) << text;
  }
}

// A repeated record field is an error, but the rules map keeps the later of two equal keys. Its
// values are any scalar's text, so an empty plain value gives the empty string, and `~` is kept as
// `~` rather than read as null.
TEST(RawConfig, RulesTakeEveryScalarAsTextAndTheLaterDuplicateWins) {
  auto raw = parse_raw_config(
      "rules:\n"
      "  column-added: error\n"
      "  column-added: warn\n"
      "  column-type-narrowed:\n"
      "  struct-field-added: ~\n");
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_EQ(raw->rules.at("column-added"), "warn");
  EXPECT_EQ(raw->rules.at("column-type-narrowed"), "");
  EXPECT_EQ(raw->rules.at("struct-field-added"), "~");

  // A key with no value is an empty plain scalar, which the rules reader takes as an empty map; by
  // contrast, `rules: ~` is refused in the error cases.
  raw = parse_raw_config("rules:\n");
  ASSERT_TRUE(raw.has_value());
  EXPECT_TRUE(raw->rules.empty());
}

TEST(RawConfig, EmptyDocumentsSetNothing) {
  // An empty stream, a comment-only stream and documents with no content all leave every field
  // unset.
  for (const char* text : {"", "# only a comment\n", "---\n", "---\n...\n"}) {
    auto raw = parse_raw_config(text);
    ASSERT_TRUE(raw.has_value()) << text << ": " << raw.error();
    EXPECT_FALSE(raw->preset.has_value());
    EXPECT_TRUE(raw->rules.empty());
  }
}

TEST(RawConfig, HostileInputIsRefusedQuickly) {
  // Deep nesting inside an ignored key.
  std::string deep = "unknown: " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  auto raw = parse_raw_config(deep);
  ASSERT_FALSE(raw.has_value());
  EXPECT_EQ(raw.error(), "recursion limit exceeded at line 1 column 137");

  // A billion laughs: every level doubles the value ten times over.
  std::string laughs = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  // Levels `b` to `j` each list nine aliases of the previous level, so a fully expanded `j` would
  // hold 8 × 9^9 = 3,099,363,912 strings.
  for (char level = 'b'; level <= 'j'; ++level) {
    const char prev = static_cast<char>(level - 1);
    laughs += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) laughs += std::string(i ? "," : "") + "*" + prev;
    laughs += "]\n";
  }
  // Unknown keys `a` to `j` are skipped without following aliases, so this parses at the cost of
  // the text alone.
  raw = parse_raw_config(laughs + "preset: x\n");
  ASSERT_TRUE(raw.has_value()) << raw.error();
  // Reading `rules` follows one alias, meets a sequence where a map is needed, and fails at once.
  // Only the start of the message is compared.
  raw = parse_raw_config(laughs + "rules: *j\n");
  ASSERT_FALSE(raw.has_value());
  EXPECT_EQ(raw.error().rfind("rules: invalid type: sequence, expected a map", 0), 0u)
      << raw.error();

  // Many aliases to one large mapping: the work stays bounded.
  std::string wide = "big: &big {";
  // Produces `k0: v, k1: v, ...` up to `k1999`, which is 2000 distinct keys.
  for (int i = 0; i < 2000; ++i) wide += (i ? ", k" : "k") + std::to_string(i) + ": v";
  wide += "}\nrules: *big\n";
  // A single alias jump reaches the whole mapping, and every one of its keys lands in the rules
  // map.
  raw = parse_raw_config(wide);
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_EQ(raw->rules.size(), 2000u);
}

}  // namespace
}  // namespace tovu::config
