// What sets one dialect apart from the others, as seen by the tokenizer and the parser. Every
// dialect starts from the shared defaults (base_traits) and changes only its differences, each in
// its own dialect_<name>.cc file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/sql/dialect.h"

namespace tovu::sql {

// A function that reads a bare word at one argument position as a date or time unit rather than
// a column: DATEADD(day, 7, d) takes it first, BigQuery DATE_DIFF(a, b, DAY) third. Only the
// forms with an argument count in [min_args, max_args] take it (Spark's two-argument DATEDIFF
// takes none).
struct DatePartArg {
  std::string_view name;  // upper-case
  uint8_t index = 0;
  uint8_t min_args = 0;
  uint8_t max_args = 0;
};

// A fixed set of upper-case words, looked up in any letter case with one hash probe.
class WordSet {
 public:
  WordSet() = default;
  explicit WordSet(std::span<const std::string_view> words);
  bool contains(std::string_view word) const;
  std::span<const std::string_view> words() const { return words_; }

 private:
  static constexpr std::size_t kSlots = 1024;  // power of two, well above twice any list
  std::span<const std::string_view> words_;
  std::array<uint16_t, kSlots> slots_{};  // 1 + index into words_, 0 for empty
};

struct DialectTraits {
  Dialect dialect = Dialect::Generic;
  // Lexical.
  bool double_quote_is_string = false;  // "..." is a string, not a name
  bool backtick_names = false;          // `name`
  bool backslash_escapes = false;       // 'a\'b' inside strings
  bool triple_quoted_strings = false;   // '''...''' and """..."""
  bool raw_strings = false;             // r'...' / b'...' prefixes
  bool dollar_quoted_strings = false;   // $$...$$, $tag$...$tag$
  bool hash_comments = false;           // # to end of line
  bool slash_comments = false;          // // to end of line
  bool nested_block_comments = false;   // /* /* */ */
  bool at_names = false;                // @var, @@var, @stage are parameters
  bool dollar_parameters = true;        // $1
  bool dashed_table_names = false;      // my-project.dataset.table
  bool digit_leading_names = false;     // 2020_data as a name
  bool typed_number_suffixes = false;   // 10L, 1.5D, 2BD
  bool double_slash_divide = false;     // a // b integer division
  bool caret_is_exponent = false;       // a ^ b is power rather than XOR
  bool colon_parameters = false;        // :name parameters
  bool hash_temp_names = false;         // #temp_table (Redshift)
  bool operator_runs =
      false;  // PostgreSQL lexing of operators: any run of + - * / < > = ~ ! @ # % ^ & | ` ?
  // Syntax.
  bool semi_structured_colon = false;           // v:a.b
  bool struct_literal = false;                  // STRUCT(a AS x), STRUCT<...>(...)
  bool brace_literals = true;                   // {'k': v}
  bool lateral_view = false;                    // LATERAL VIEW explode(x)
  bool from_first = false;                      // FROM t SELECT ...
  bool convert_function = false;                // CONVERT(expr, type) / CONVERT(expr USING cs)
  bool match_against = false;                   // MATCH (...) AGAINST (...)
  bool integer_divide_keyword = false;          // a DIV b
  bool lambda_keyword = false;                  // lambda x: body
  bool time_travel_at = false;                  // AT(...)/BEFORE(...) after a table
  bool map_brace_literal = false;               // MAP {k: v}
  std::span<const DatePartArg> date_part_args;  // the functions that take a bare-word unit
  // Words the engine reserves. Written without quotes, `reserved_words` cannot name a table nor
  // serve as a table alias, and `reserved_labels` cannot serve as a column alias.
  WordSet reserved_words;
  WordSet reserved_labels;
};


const DialectTraits& traits_for(Dialect dialect);

DialectTraits base_traits();
DialectTraits generic_traits();
DialectTraits mysql_traits();
DialectTraits duckdb_traits();
DialectTraits bigquery_traits();
DialectTraits postgres_traits();
DialectTraits redshift_traits();
DialectTraits snowflake_traits();
DialectTraits databricks_traits();
DialectTraits spark_traits();

}  // namespace tovu::sql
