// The words the parser recognises. A word token carries its keyword (or Keyword::None); whether
// a keyword may still serve as a name is decided by the parser from context.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovu::sql {

// Lists every keyword once, as an X-macro that is expanded both into the enum and into the
// spelling table in keywords.cc. The two stay aligned only because both expand this one list in
// the same order, so a keyword is added by adding X(NAME) here alone. Names are written in
// uppercase because lookup compares the folded input with the stored text as it is. A name that
// clashes with a macro takes a trailing underscore, which is dropped from its text.
#define TOVU_SQL_KEYWORDS(X)                                                                       \
  X(AGAINST)                                                                                       \
  X(ALL) X(ALTER) X(AND) X(ANTI) X(ANY) X(APPLY) X(ARRAY) X(AS) X(ASC) X(ASOF) X(AT) X(BEFORE) X(  \
      BEGIN) X(BETWEEN) X(BOTH) X(BUCKET) X(BY) X(CALL) X(CASE) X(CAST) X(CEIL) X(CEILING)         \
      X(CHANGES) X(CLUSTER) X(COLLATE) X(COMMIT) X(CONNECT) X(CONVERT) X(CREATE) X(CROSS) X(       \
          CUBE) X(CURRENT) X(DECLARE) X(DELETE) X(DESC) X(DISTINCT) X(DISTRIBUTE) X(DIV) X(ELSE)   \
          X(END) X(ESCAPE) X(EXCEPT) X(EXCLUDE) X(EXISTS) X(EXTRACT) X(FALSE) X(FETCH) X(          \
              FILTER) X(FINAL) X(FIRST) X(FLOOR) X(FOLLOWING) X(FOR) X(FROM) X(FULL) X(GLOB)       \
              X(GROUP) X(GROUPING) X(GROUPS) X(HAVING) X(IGNORE) X(ILIKE) X(IN) X(INCLUDE) X(      \
                  INNER) X(INSERT)                                                                 \
                  X(INTERSECT) X(INTERVAL) X(INTO) X(IS) X(ISNULL) X(JOIN) X(LAMBDA) X(LAST) X(    \
                      LATERAL) X(LEADING) X(LEFT) X(LIKE) X(LIMIT) X(MAP) X(MATCH)                 \
                      X(MATCH_CONDITION) X(                                                        \
                          MERGE) X(MINUS) X(NATURAL) X(NEXT) X(NOCYCLE) X(NORMALIZED)              \
                          X(NOT) X(NOTNULL) X(NULL_) X(                                            \
                              NULLS) X(OF) X(OFFSET) X(ON) X(ONLY) X(OR) X(ORDER)                  \
                              X(ORDINALITY) X(OUT) X(OUTER) X(OVER) X(OVERLAY) X(PARTITION) X(     \
                                  PERCENT) X(PIVOT)                                                \
                                  X(PLACING) X(POSITION) X(POSITIONAL) X(PRECEDING) X(PREWHERE) X( \
                                      PRIOR) X(QUALIFY) X(RANGE)                                   \
                                      X(RECURSIVE) X(REGEXP) X(RENAME) X(                          \
                                          REPLACE) X(RESPECT) X(RETURNING) X(RIGHT)                \
                                          X(RLIKE) X(ROLLBACK) X(ROLLUP) X(ROW) X(ROWS) X(         \
                                              SAFE_CAST) X(SAMPLE) X(SELECT) X(SEMI) X(SEPARATOR)  \
                                              X(SET) X(SETS) X(SIMILAR) X(SOME) X(SORT) X(         \
                                                  START) X(STRAIGHT_JOIN) X(STRUCT) X(SUBSTR)      \
                                                  X(SUBSTRING) X(SYMMETRIC) X(SYSTEM_TIME) X(      \
                                                      TABLE)                                       \
                                                      X(TABLESAMPLE) X(THEN) X(TIES) X(TIME) X(    \
                                                          TIMESTAMP) X(TO)                         \
                                                          X(TOP) X(TRAILING) X(TRIM) X(TRUE) X(    \
                                                              TRY_CAST)                            \
                                                              X(UNBOUNDED) X(UNION) X(UNKNOWN) X(  \
                                                                  UNNEST) X(UNPIVOT) X(UPDATE)     \
                                                                  X(USE) X(USING)                  \
                                                                      X(VALUE) X(VALUES) X(        \
                                                                          VERSION) X(VIEW) X(WHEN) \
                                                                          X(WHERE) X(WINDOW)       \
                                                                              X(WITH) X(WITHIN)    \
                                                                                  X(XOR) X(ZONE)

// None = 0 doubles as the empty-slot marker in the lookup table, whose slots are also uint16_t.
// The other values run 1, 2, ... in list order, so the list must stay under 65536 entries, and in
// practice under half of the table's 1024 slots.
enum class Keyword : uint16_t {
  None = 0,
#define TOVU_SQL_KW_ENUM(k) k,
  TOVU_SQL_KEYWORDS(TOVU_SQL_KW_ENUM)
#undef TOVU_SQL_KW_ENUM
};

// The keyword spelled by `word` in any letter case, or Keyword::None.
Keyword lookup_keyword(std::string_view word);

// The same with the word's hash computed by the caller (the tokenizer folds it into its scan):
// start from kKeywordHashSeed and apply keyword_hash_step to every byte.
inline constexpr uint32_t kKeywordHashSeed = 2166136261u;
// Folds 'a'..'z' to uppercase before mixing each byte in, so that "select" and "SELECT" hash
// alike: 'a' (97) enters as 'A' (65). The unsigned multiply wraps modulo 2^32. hash_upper in
// keywords.cc uses this same step, and that shared step is what makes a hash built by the
// tokenizer find the slots the table was filled from.
inline uint32_t keyword_hash_step(uint32_t h, unsigned char c) {
  return (h ^ ((c >= 'a' && c <= 'z') ? c - 32 : c)) * 16777619u;
}
// hash must come from kKeywordHashSeed and this step over exactly the bytes of word; any other
// value starts the probe at the wrong slot, and the probe can then reach an empty slot and return
// None for a real keyword. It applies the same 2-to-16 length filter as lookup_keyword.
Keyword lookup_keyword_hashed(std::string_view word, uint32_t hash);
// Returns the uppercase spelling, without the macro underscore (NULL_ gives "NULL"), or an empty
// view for None.
std::string_view keyword_text(Keyword keyword);

}  // namespace tovu::sql
