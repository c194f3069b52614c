// Splits SQL text into tokens that are views into the text. Comments and white space are skipped;
// each token records whether white space or a comment preceded it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/sql/dialect_traits.h"
#include "lib/sql/keywords.h"

namespace tovu::sql {

enum class Tok : uint8_t {
  End,
  Word,        // bare word (may be a keyword)
  QuotedName,  // "x", `x`
  String,      // '...', "..." where a string, E'', N'', X'', B'', r'', '''...''', $$...$$
  Number,      // 12, 1.5, .5e3, 0x1F, 10L
  Param,       // ?, $1, @x, @@x, ${x}
  LParen,
  RParen,
  Comma,
  Dot,
  Semicolon,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  Star,
  Plus,
  Minus,
  Slash,
  DoubleSlash,
  Percent,
  Eq,
  DoubleEq,
  NotEq,
  BangNotEq,
  Lt,
  LtEq,
  Gt,
  GtEq,
  Spaceship,
  Concat,  // ||
  Pipe,
  Amp,
  Caret,
  Tilde,
  Bang,
  ShiftLeft,
  ShiftRight,
  DoubleColon,
  Colon,
  Assign /* := */,
  FatArrow /* => */,
  Arrow /* -> */,
  LongArrow /* ->> */,
  HashArrow /* #> */,
  HashLongArrow /* #>> */,
  AtArrow /* @> */,
  ArrowAt /* <@ */,
  Question /* ? as operator */,
  Operator,  // any other operator run (~*, !~, @@, &&, ?|, |/ ...)
  Error,     // unterminated string, quoted name or comment; bad character
  Dollar,    // a lone $ (the end anchor of a MATCH_RECOGNIZE row pattern)
};

struct Token {
  uint32_t offset = 0;
  uint32_t length = 0;
  Tok type = Tok::End;
  Keyword keyword = Keyword::None;  // for Word
  char quote = 0;                   // QuotedName: opening quote; String: the quote character
  bool space_before = false;        // white space or a comment right before this token
};

// Tokenizes the whole text into `out` (cleared first), ending with one End token. On a lexical
// error the last token before End is an Error token at the offending position.
void tokenize(std::string_view sql, const DialectTraits& traits, std::vector<Token>& out);

}  // namespace tovu::sql
