// Data types: INT, VARCHAR(20), DOUBLE PRECISION, TIMESTAMP WITH TIME ZONE, ARRAY<T>, T[],
// STRUCT<a T>, STRUCT(a T), MAP<K, V>, INTERVAL DAY TO SECOND, my_schema.my_type.
#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

// Consumes one '>' that closes an angle-bracket type. If the lexer joined two closers, the token
// is rewritten in place rather than advanced past: in ARRAY<STRUCT<a INT>>, the '>>' at offset 18
// becomes a '>' at offset 19 with length 1, and the outer ARRAY consumes that.
bool Parser::expect_gt() {
  // When pos_ is past the end, the last token is read.
  Token& t = tokens_[pos_ < tokens_.size() ? pos_ : tokens_.size() - 1];
  if (t.type == Tok::Gt) {
    advance();
    return true;
  }
  if (t.type == Tok::ShiftRight || t.type == Tok::GtEq) {
    // Closing two angle brackets at once (ARRAY<STRUCT<a INT>>): consume one half.
    t.type = t.type == Tok::ShiftRight ? Tok::Gt : Tok::Eq;
    ++token_edits_;
    t.offset += 1;
    t.length = 1;
    // The remaining half sits directly after the consumed one, so it has no space before it.
    t.space_before = false;
    return true;
  }
  return fail("expected '>'");
}

// Reads fields up to the closer `close`. With Gt, an immediate '>' or '>>' means there are no
// fields, so STRUCT<> also works when nested, as in ARRAY<STRUCT<>>.
bool Parser::parse_struct_type_fields(List<StructTypeField>& out, Tok close) {
  ListBuilder<StructTypeField> fields(scratch_.fields);
  bool closed = close == Tok::Gt ? (at(Tok::Gt) || at(Tok::ShiftRight)) : at(close);
  if (!closed) {
    do {
      StructTypeField f;
      // A field is named when a name is followed by a type (or a ':'); otherwise it is a bare type.
      bool named = at_name_token() && (at(Tok::Colon, 1) || at_name_token(1));
      if (named) {
        if (!parse_ident(f.name)) return false;
        f.has_name = true;
        // The ':' is optional, so a: INT and a INT both name the field a.
        eat(Tok::Colon);
      }
      f.type = parse_data_type();
      if (!f.type) return false;
      // Column options that may follow a field type.
      while (true) {
        // NOT NULL, NULL and COMMENT 'text' are consumed in any order and repeat, and none of them
        // is stored in the field.
        if (at_kw(Keyword::NOT) && at_kw(Keyword::NULL_, 1)) {
          advance();
          advance();
        } else if (at_word("COMMENT") && at(Tok::String, 1)) {
          advance();
          advance();
        } else if (at_kw(Keyword::NULL_)) {
          advance();
        } else {
          break;
        }
      }
      fields.push(f);
    } while (eat(Tok::Comma));
  }
  if (close == Tok::Gt) {
    if (!expect_gt()) return false;
  } else if (!expect(close, "')'")) {
    return false;
  }
  out = fields.finish(arena_);
  return true;
}

// Picks the form from the first token and the one after it, then wraps the result in any array
// suffixes. ARRAY, STRUCT, ROW, OBJECT and MAP are constructors only when the token is a plain
// word followed by '<' or '('. Otherwise, as in a column typed map, they are parsed as named
// types.
DataType* Parser::parse_data_type() {
  Depth depth(*this);
  if (!depth.ok) return nullptr;
  auto* dt = arena_.make<DataType>();
  dt->pos = peek().offset;
  if (!at_name_token()) {
    fail("expected a data type");
    return nullptr;
  }
  bool bare = peek().type == Tok::Word;
  bool ok;
  if (bare && (at_word("ARRAY") || at_word("LIST")) && (at(Tok::Lt, 1) || at(Tok::LParen, 1)) &&
      at_word("ARRAY")) {
    ok = parse_array_type(dt);
  } else if (bare && (at_word("STRUCT") || at_word("ROW") || at_word("OBJECT")) &&
             (at(Tok::Lt, 1) || at(Tok::LParen, 1))) {
    ok = parse_struct_type(dt);
  } else if (bare && at_word("MAP") && (at(Tok::Lt, 1) || at(Tok::LParen, 1))) {
    ok = parse_map_type(dt);
  } else {
    ok = parse_named_type(dt);
  }
  if (!ok) return nullptr;
  // Suffixes wrap whatever was parsed, so STRUCT<a INT>[] is an array of structs.
  return parse_array_type_suffixes(dt);
}

// ARRAY<T>, ARRAY(T)
bool Parser::parse_array_type(DataType* dt) {
  dt->kind = DataTypeKind::Array;
  // Skips ARRAY and then the '<' or '(' that the caller has already checked.
  advance();
  bool angle = at(Tok::Lt);
  advance();
  dt->array_style = angle ? ArrayTypeStyle::Angle : ArrayTypeStyle::Parens;
  dt->element = parse_data_type();
  if (!dt->element) return false;
  return angle ? expect_gt() : expect(Tok::RParen, "')'");
}

// STRUCT<a T>, STRUCT(a T), ROW(a T), OBJECT(a T)
bool Parser::parse_struct_type(DataType* dt) {
  dt->kind = DataTypeKind::Struct;
  // ROW and OBJECT are remembered only for the parenthesized form; ROW<...> is stored with Angle
  // style, the same as STRUCT<...>.
  bool is_row = at_word("ROW"), is_object = at_word("OBJECT");
  advance();
  bool angle = at(Tok::Lt);
  advance();
  dt->struct_style = angle       ? StructTypeStyle::Angle
                     : is_row    ? StructTypeStyle::Row
                     : is_object ? StructTypeStyle::Object
                                 : StructTypeStyle::Parens;
  return parse_struct_type_fields(dt->fields, angle ? Tok::Gt : Tok::RParen);
}

// MAP<K, V>, MAP(K, V)
bool Parser::parse_map_type(DataType* dt) {
  dt->kind = DataTypeKind::Map;
  advance();
  bool angle = at(Tok::Lt);
  dt->map_parens = !angle;
  advance();
  dt->key = parse_data_type();
  // Exactly two types separated by a comma are required; MAP<INT> fails at the missing ','.
  if (!dt->key || !expect(Tok::Comma, "','")) return false;
  dt->value = parse_data_type();
  if (!dt->value) return false;
  return angle ? expect_gt() : expect(Tok::RParen, "')'");
}

// A named type: its words (DOUBLE PRECISION, my_schema.my_type), parameters and trailing words
// (WITH TIME ZONE, UNSIGNED, DAY TO SECOND).
bool Parser::parse_named_type(DataType* dt) {
  const Token& first = peek();
  bool bare = first.type == Tok::Word;
  dt->kind = DataTypeKind::Named;
  ListBuilder<Ident> words(scratch_.idents);
  // The first token is kept whether it is quoted or not, but only an unquoted word can start a
  // multi-word name.
  words.push(make_ident(first));
  advance();
  // A dot followed by a name makes a dotted path such as my_schema.my_type; a dotted name takes no
  // multi-word continuation.
  if (at(Tok::Dot) && at_name_token(1)) {
    dt->dotted = true;
    while (at(Tok::Dot) && at_name_token(1)) {
      advance();
      words.push(make_ident(peek()));
      advance();
    }
  } else if (bare) {
    parse_type_name_words(text(first), words);
  }
  dt->words = words.finish(arena_);
  if (at(Tok::LParen) && !parse_type_params(dt)) return false;
  // INTERVAL is recognised through the keyword lookup of the first word's text, which enables DAY
  // TO SECOND style suffixes.
  parse_type_suffix_words(dt, bare && lookup_keyword(text(first)) == Keyword::INTERVAL);
  return true;
}

// The words that continue a multi-word type name after its first word `w`.
void Parser::parse_type_name_words(std::string_view w, ListBuilder<Ident>& words) {
  // Compares w, upper-cased in ASCII, with u, which must itself be upper-case: is("DOUBLE") holds
  // for double and Double.
  auto is = [&](std::string_view u) {
    if (w.size() != u.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      char c = w[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != u[i]) return false;
    }
    return true;
  };
  if (is("DOUBLE") && at_word("PRECISION")) {
    words.push(make_ident(peek()));
    advance();
  } else if ((is("CHARACTER") || is("CHAR") || is("BIT") || is("NCHAR") || is("NATIONAL")) &&
             (at_word("VARYING") || at_word("CHARACTER") || at_word("CHAR"))) {
    words.push(make_ident(peek()));
    advance();
    if (at_word("VARYING")) {
      words.push(make_ident(peek()));
      advance();
    }
  } else if ((is("SIGNED") || is("UNSIGNED")) && (at_word("INT") || at_word("INTEGER"))) {
    words.push(make_ident(peek()));
    advance();
  } else if (is("LONG") && (at_word("VARCHAR") || at_word("RAW"))) {
    words.push(make_ident(peek()));
    advance();
  }
}

// (p, ...): each parameter is kept as its text, everything up to the next top-level ',' or ')'.
bool Parser::parse_type_params(DataType* dt) {
  advance();
  dt->has_params = true;
  ListBuilder<std::string_view> params(scratch_.texts);
  if (!at(Tok::RParen)) {
    while (true) {
      // Each parameter runs from first to pos_. Commas inside nested parentheses stay in the
      // parameter, so DECIMAL(10,2) has the parameters 10 and 2.
      std::size_t first = pos_;
      int nest = 0;
      while (!at(Tok::End)) {
        if (nest == 0 && (at(Tok::Comma) || at(Tok::RParen))) break;
        if (at(Tok::LParen)) ++nest;
        if (at(Tok::RParen)) --nest;
        advance();
      }
      // An empty parameter, as in VARCHAR(10,), fails. VARCHAR() is accepted with has_params set
      // and no parameters.
      if (pos_ == first) return fail("expected a type parameter");
      params.push(joined_tokens(first, pos_));
      if (!eat(Tok::Comma)) break;
    }
  }
  if (!expect(Tok::RParen, "')'")) return false;
  dt->params = params.finish(arena_);
  return true;
}

// Words after the parameters: WITH [LOCAL] TIME ZONE, UNSIGNED, ZEROFILL and, after INTERVAL,
// DAY TO SECOND or YEAR(2) TO MONTH.
void Parser::parse_type_suffix_words(DataType* dt, bool interval) {
  ListBuilder<Ident> suffix(scratch_.idents);
  // WITH or WITHOUT is taken only when TIME or LOCAL follows, so any other WITH is left for the
  // caller. The loop then takes the whole run: TIMESTAMP WITH LOCAL TIME ZONE adds four words.
  if ((at_kw(Keyword::WITH) || at_word("WITHOUT")) &&
      (at_kw(Keyword::TIME, 1) || at_word("LOCAL", 1))) {
    while (at_kw(Keyword::WITH) || at_word("WITHOUT") || at_word("LOCAL") || at_kw(Keyword::TIME) ||
           at_kw(Keyword::ZONE)) {
      suffix.push(make_ident(peek()));
      advance();
    }
  }
  // UNSIGNED ZEROFILL adds both words, in the order written.
  while (at_word("UNSIGNED") || at_word("SIGNED") || at_word("ZEROFILL")) {
    suffix.push(make_ident(peek()));
    advance();
  }
  // For INTERVAL, one field word and then an optional TO plus one name. INTERVAL DAY TO SECOND
  // stores DAY, TO and SECOND, and INTERVAL DAY stores only DAY.
  if (interval) {
    static constexpr std::string_view kFields[] = {"YEAR", "MONTH",  "DAY",
                                                   "HOUR", "MINUTE", "SECOND"};
    bool any = false;
    for (auto f : kFields) any = any || at_word(f);
    if (any) {
      suffix.push(make_ident(peek()));
      advance();
      if (at_kw(Keyword::TO)) {
        suffix.push(make_ident(peek()));
        advance();
        // After TO, any name token is accepted, not only the six field words.
        if (at_name_token()) {
          suffix.push(make_ident(peek()));
          advance();
        }
      }
    }
  }
  dt->suffix_words = suffix.finish(arena_);
}

// Array suffixes: INT[], INT[3][], and PostgreSQL's INT ARRAY.
DataType* Parser::parse_array_type_suffixes(DataType* dt) {
  // A '[' is a type suffix only when ']' follows, or a number and then ']'; anything else, such as
  // [i], is left untouched. Each pair wraps the type so far, so INT[3][] is an unsized array of a
  // size-3 array of INT.
  while (at(Tok::LBracket) &&
         (at(Tok::RBracket, 1) || (at(Tok::Number, 1) && at(Tok::RBracket, 2)))) {
    auto* arr = arena_.make<DataType>();
    // The wrapper takes the element's position, so the whole type starts where INT starts.
    arr->pos = dt->pos;
    arr->kind = DataTypeKind::Array;
    arr->array_style = ArrayTypeStyle::Suffix;
    arr->element = dt;
    advance();
    if (at(Tok::Number)) {
      arr->array_size = text_at();
      advance();
    }
    advance();
    dt = arr;
  }
  // The ARRAY keyword suffix applies only in PostgreSQL and only once, after any brackets. In INT
  // ARRAY[], the brackets are left for the caller.
  if (at_kw(Keyword::ARRAY) && traits_.dialect == Dialect::PostgreSql) {
    auto* arr = arena_.make<DataType>();
    arr->pos = dt->pos;
    arr->kind = DataTypeKind::Array;
    arr->array_style = ArrayTypeStyle::Keyword;
    arr->element = dt;
    advance();
    dt = arr;
  }
  return dt;
}

}  // namespace tovu::sql::detail
