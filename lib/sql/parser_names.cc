// Names, aliases and the words that may not serve as them.
#include <array>
#include <vector>

#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {
namespace {

using K = Keyword;

// Turns name and string tokens into Ident values and decides which keywords may not stand as
// aliases or start a column reference. The three keyword sets below are fixed tables; the
// is_reserved_* checks look a token's keyword up in them, and the table-alias check adds words
// from the dialect traits. make_ident decodes quoted names, U& Unicode names and string literals
// (through unquote_string and unicode_unescape), while parse_object_name,
// parse_optional_select_alias and parse_optional_table_alias consume tokens and build names and
// aliases from those Idents. When decoding leaves the text unchanged, the value is a view into the
// token text; when it changes the text, the result is written to a buffer taken from arena_.
struct KeywordSet {
  // Indexed by the numeric Keyword value, so every keyword put in or looked up must have a value
  // below 512.
  std::array<bool, 512> bits{};
  KeywordSet(std::initializer_list<Keyword> kws) {
    // Listing a keyword twice just sets the same flag again.
    for (Keyword k : kws) bits[static_cast<std::size_t>(k)] = true;
  }
  bool has(Keyword k) const { return bits[static_cast<std::size_t>(k)]; }
};

// Words that end a select item: they can never be an alias written without AS.
const KeywordSet kColumnAliasReserved = {
    K::FROM,    K::WHERE,      K::GROUP,   K::HAVING,    K::ORDER,   K::LIMIT,   K::OFFSET,
    K::FETCH,   K::UNION,      K::EXCEPT,  K::INTERSECT, K::MINUS,   K::WINDOW,  K::QUALIFY,
    K::INTO,    K::ON,         K::JOIN,    K::INNER,     K::CROSS,   K::NATURAL, K::LATERAL,
    K::CLUSTER, K::DISTRIBUTE, K::SORT,    K::PREWHERE,  K::CONNECT, K::WHEN,    K::THEN,
    K::ELSE,    K::END,        K::AND,     K::OR,        K::AS,      K::FOR,     K::RETURNING,
    K::USING,   K::SELECT,     K::WITH,    K::IS,        K::IN,      K::NOT,     K::LIKE,
    K::ILIKE,   K::BETWEEN,    K::ESCAPE,  K::EXCLUDE,   K::REPLACE, K::RENAME,  K::TABLESAMPLE,
    K::START,   K::XOR,        K::COLLATE, K::OVER,      K::FILTER,  K::WITHIN,  K::DIV,
    K::RLIKE,   K::REGEXP,     K::SIMILAR, K::GLOB,      K::VALUES,  K::SET,
};

// Words that follow a FROM item: they can never be a table alias written without AS.
const KeywordSet kTableAliasReserved = {
    K::FROM,       K::WHERE,
    K::GROUP,      K::HAVING,
    K::ORDER,      K::LIMIT,
    K::OFFSET,     K::FETCH,
    K::UNION,      K::EXCEPT,
    K::INTERSECT,  K::MINUS,
    K::WINDOW,     K::QUALIFY,
    K::INTO,       K::ON,
    K::JOIN,       K::INNER,
    K::LEFT,       K::RIGHT,
    K::FULL,       K::OUTER,
    K::CROSS,      K::NATURAL,
    K::USING,      K::SEMI,
    K::ANTI,       K::ASOF,
    K::POSITIONAL, K::STRAIGHT_JOIN,
    K::LATERAL,    K::PIVOT,
    K::UNPIVOT,    K::TABLESAMPLE,
    K::SAMPLE,     K::WITH,
    K::SET,        K::WHEN,
    K::FOR,        K::CLUSTER,
    K::DISTRIBUTE, K::SORT,
    K::PREWHERE,   K::CONNECT,
    K::START,      K::MATCH_CONDITION,
    K::PARTITION,  K::FINAL,
    K::VALUES,     K::SELECT,
    K::RETURNING,  K::END,
    K::THEN,       K::ELSE,
    K::AND,        K::OR,
    K::AS,         K::APPLY,
    K::NOT,        K::IS,
    K::IN,         K::BY,
};

// Words that cannot start a column reference.
const KeywordSet kIdentifierReserved = {
    K::SELECT, K::FROM,      K::WHERE,   K::GROUP, K::HAVING,  K::ORDER, K::LIMIT,   K::UNION,
    K::EXCEPT, K::INTERSECT, K::ON,      K::JOIN,  K::INNER,   K::CROSS, K::NATURAL, K::WHEN,
    K::THEN,   K::ELSE,      K::END,     K::AND,   K::OR,      K::AS,    K::IN,      K::IS,
    K::LIKE,   K::ILIKE,     K::BETWEEN, K::INTO,  K::QUALIFY, K::USING,
};

}  // namespace

// upper_word must already be uppercase. Only ASCII a-z in the token are folded, so "index" and
// "Index" both match "INDEX". The length check runs first, so the loop never reads past either
// string.
bool Parser::at_word(std::string_view upper_word, std::size_t k) const {
  const Token& t = peek(k);
  if (t.type != Tok::Word || t.length != upper_word.size()) return false;
  std::string_view w = text(t);
  for (std::size_t i = 0; i < w.size(); ++i) {
    char c = w[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper_word[i]) return false;
  }
  return true;
}

// Bare words and quoted names count as names; string literals and numbers do not.
bool Parser::at_name_token(std::size_t k) const {
  Tok t = type(k);
  return t == Tok::Word || t == Tok::QuotedName;
}

namespace {

// `U&'...' UESCAPE '!'`: the text without the UESCAPE clause, and the escape character it names
// (a backslash without one).
std::string_view strip_uescape(std::string_view t, char& escape) {
  // Backslash is the escape character whenever no UESCAPE clause is found, including the early
  // returns.
  escape = '\\';
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  // The text must end quote, character, quote. Example: "U&'a' UESCAPE '!'" has size 17, and t[14]
  // is the quote before '!'.
  if (t.size() < 3 || t.back() != '\'' || t[t.size() - 3] != '\'') return t;
  std::size_t j = t.size() - 3;
  while (j > 0 && space(t[j - 1])) --j;
  // Needs whitespace between UESCAPE and its literal (j moved), seven letters and whitespace
  // before them. Tracing the example: j goes 14 to 13, t.substr(6,7) is "UESCAPE", t[5] is a
  // space, end goes 6 to 5, and the result is "U&'a'" with escape '!'.
  if (j < 8 || j == t.size() - 3 || !iequals(t.substr(j - 7, 7), "UESCAPE") || !space(t[j - 8]))
    return t;
  std::size_t end = j - 7;
  while (end > 0 && space(t[end - 1])) --end;
  escape = t[t.size() - 2];
  return t.substr(0, end);
}

}  // namespace

// The text inside U&'...' or U&"...": doubled quotes collapsed, the escape character followed
// by XXXX or +XXXXXX written as the UTF-8 of that code point, a doubled escape as one. A
// malformed escape is kept as written.
std::string_view Parser::unicode_unescape(std::string_view inner, char quote, char escape) {
  // A single buffer the size of the input is enough, because the decoded text is never longer than
  // the source.
  char* out = static_cast<char*>(arena_.allocate(inner.size(), 1));
  std::size_t n = 0;
  // Reads exactly count hex digits starting at from. It fails if the input runs out, if a
  // character is not a hex digit, or if the value is above 0x10FFFF, the last Unicode code point.
  auto hex = [&](std::size_t from, std::size_t count, uint32_t& cp) {
    if (from + count > inner.size()) return false;
    cp = 0;
    for (std::size_t k = from; k < from + count; ++k) {
      char c = inner[k];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) return false;
      cp = cp * 16 + static_cast<uint32_t>(v);
    }
    return cp <= 0x10FFFF;
  };
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    // A doubled quote is checked before the escape character, so it always collapses to one quote.
    if (c == quote && i + 1 < inner.size() && inner[i + 1] == quote) {
      out[n++] = c;
      ++i;
      continue;
    }
    if (c != escape) {
      out[n++] = c;
      continue;
    }
    uint32_t cp = 0;
    std::size_t len = 0;
    if (i + 1 < inner.size() && inner[i + 1] == escape) {
      out[n++] = escape;
      ++i;
      continue;
    }
    // The six-digit +XXXXXX form is tried first. If it fails, the four-digit form is tried
    // starting at the '+', which fails as a non-hex digit, so the escape is then kept literally.
    if (i + 1 < inner.size() && inner[i + 1] == '+' && hex(i + 2, 6, cp)) {
      len = 8;
    } else if (hex(i + 1, 4, cp)) {
      len = 5;
    } else {
      // Only the escape character is copied here; the characters after it are copied as plain text
      // on the next passes.
      out[n++] = c;
      continue;
    }
    // Every escape takes at least five source bytes and gives at most four.
    if (cp < 0x80) {
      out[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      out[n++] = static_cast<char>(0xC0 | (cp >> 6));
      out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[n++] = static_cast<char>(0xE0 | (cp >> 12));
      out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xF0 | (cp >> 18));
      out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    // The loop's own ++i covers the last byte. For example, len 5 skips the escape character and
    // four digits.
    i += len - 1;
  }
  return std::string_view(out, n);
}

Ident Parser::make_ident(const Token& t) {
  Ident id;
  id.pos = t.offset;
  if (t.type == Tok::QuotedName) {
    id.quote = t.quote;
    // Drops the opening and closing quote characters.
    std::string_view inner = sql_.substr(t.offset + 1, t.length - 2);
    char q = t.quote;
    // The first byte is not the quote, so the token carries the U& prefix. substr(3, size-4) drops
    // U&" and the closing quote.
    if (sql_[t.offset] != q) {
      char escape = '\\';
      std::string_view whole = strip_uescape(text(t), escape);
      id.value = unicode_unescape(whole.substr(3, whole.size() - 4), '"', escape);
    } else if (inner.find(q) == std::string_view::npos) {
      id.value = inner;
    } else {
      // Collapse doubled quote characters.
      char* out = static_cast<char*>(arena_.allocate(inner.size(), 1));
      std::size_t n = 0;
      for (std::size_t i = 0; i < inner.size(); ++i) {
        out[n++] = inner[i];
        // Keeps the first of each doubled pair: a""b becomes a"b.
        if (inner[i] == q && i + 1 < inner.size() && inner[i + 1] == q) ++i;
      }
      id.value = std::string_view(out, n);
    }
  } else if (t.type == Tok::String) {
    // String tokens become names with quote '\''; their text is decoded by unquote_string.
    id.quote = '\'';
    id.value = unquote_string(t);
  } else {
    id.value = text(t);
  }
  return id;
}

bool Parser::parse_ident(Ident& out) {
  // Fails without consuming any token.
  if (!at_name_token()) return fail("expected a name");
  out = make_ident(peek());
  advance();
  return true;
}

// Collects one part per pass. It continues only when a dot is followed by something that can be a
// part, so a trailing dot is left for the caller. table_name turns on the BigQuery splitting and
// dash joining below.
bool Parser::parse_object_name(ObjectName& out, bool table_name) {
  ListBuilder<Ident> parts(scratch_.idents);
  while (true) {
    if (at(Tok::Param) && text_at().starts_with("${")) {
      // Databricks/dbt-style ${var} placeholders stand for a name part.
      Ident id;
      id.pos = peek().offset;
      id.value = text_at();
      advance();
      parts.push(id);
      // After a placeholder, a dot continues only to a name or another parameter.
      if (at(Tok::Dot) && (at_name_token(1) || at(Tok::Param, 1))) {
        advance();
        continue;
      }
      break;
    }
    if (!at_name_token()) {
      // A number is accepted only after the first part and only when the dialect allows it;
      // make_ident then takes its raw text.
      if (parts.size() > 0 && at(Tok::Number) && traits_.digit_leading_names) {
        // dataset.2020_table where the tokenizer saw a number
      } else {
        return fail("expected a name");
      }
    }
    Ident id = make_ident(peek());
    advance();
    if (table_name && traits_.dashed_table_names && id.quote == '`' &&
        id.value.find('.') != std::string_view::npos) {
      // BigQuery reads `project.dataset.table` as three name parts.
      std::string_view rest = id.value;
      // The +1 skips the opening backtick, so each part's pos points at its first character.
      // Example: `p.d.t` at offset 10 gives parts at 11, 13 and 15.
      uint32_t offset = id.pos + 1;
      while (true) {
        std::size_t dot = rest.find('.');
        Ident part;
        part.quote = '`';
        part.pos = offset;
        // When no dot is found, npos takes the whole remainder as the last part. An empty segment,
        // as in `a..b`, becomes an empty part.
        part.value = rest.substr(0, dot);
        parts.push(part);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
        offset += static_cast<uint32_t>(dot + 1);
      }
      if (at(Tok::Dot) && at_name_token(1)) {
        advance();
        continue;
      }
      break;
    }
    if (table_name && traits_.dashed_table_names && id.quote == 0) {
      // BigQuery project ids may contain dashes: my-project-123.dataset.table
      std::size_t end = id.pos + id.value.size();
      // Joins a minus only when it touches the previous token and the next word or number touches
      // it. So my-project-123 becomes one part, while "a - b" does not. The value is then
      // re-sliced from sql_ across the whole run.
      while (at(Tok::Minus) && peek().offset == end && !peek(1).space_before &&
             (at(Tok::Word, 1) || at(Tok::Number, 1))) {
        end = peek(1).offset + peek(1).length;
        advance();
        advance();
      }
      id.value = sql_.substr(id.pos, end - id.pos);
    }
    parts.push(id);
    if (at(Tok::Dot) && (at_name_token(1) || (at(Tok::Number, 1) && traits_.digit_leading_names) ||
                         (at(Tok::Param, 1) && text(peek(1)).starts_with("${")))) {
      advance();
      continue;
    }
    // Snowflake and others allow db..table (default schema).
    if (at(Tok::Dot) && at(Tok::Dot, 1) && at_name_token(2)) {
      Ident empty;
      empty.pos = peek().offset;
      parts.push(empty);
      advance();
      advance();
      continue;
    }
    break;
  }
  out.parts = parts.finish(arena_);
  return true;
}

bool Parser::parse_ident_list_parens(List<Ident>& out) {
  if (!expect(Tok::LParen, "'('")) return false;
  ListBuilder<Ident> ids(scratch_.idents);
  // An empty list "()" is allowed. A trailing comma fails, because parse_ident then demands a
  // name.
  if (!at(Tok::RParen)) {
    do {
      Ident id;
      if (!parse_ident(id)) return false;
      ids.push(id);
    } while (eat(Tok::Comma));
  }
  if (!expect(Tok::RParen, "')'")) return false;
  out = ids.finish(arena_);
  return true;
}

bool Parser::is_reserved_for_column_alias(const Token& t) const {
  return t.type == Tok::Word && kColumnAliasReserved.has(t.keyword);
}

// Beyond the fixed set, the dialect can reserve AT, BEFORE and CHANGES for time travel, LATERAL
// for lateral views, and its own reserved words matched on the token text.
bool Parser::is_reserved_for_table_alias(const Token& t) const {
  if (t.type != Tok::Word) return false;
  if (kTableAliasReserved.has(t.keyword)) return true;
  if (traits_.time_travel_at &&
      (t.keyword == K::AT || t.keyword == K::BEFORE || t.keyword == K::CHANGES)) {
    return true;
  }
  if (traits_.lateral_view && t.keyword == K::LATERAL) return true;
  return traits_.reserved_words.contains(text(t));
}

bool Parser::is_reserved_for_identifier(const Token& t) const {
  return t.type == Tok::Word && kIdentifierReserved.has(t.keyword);
}

// Returns true when no alias follows. Only the AS branch can fail.
bool Parser::parse_optional_select_alias(SelectItem& item) {
  if (eat_kw(K::AS)) {
    item.explicit_as = true;
    if (at(Tok::LParen)) {
      item.has_alias_list = true;
      return parse_ident_list_parens(item.alias_list);
    }
    if (at(Tok::String)) {
      item.alias = make_ident(peek());
      advance();
      item.has_alias = true;
      return true;
    }
    // After AS, only the dialect's reserved labels are rejected, so words from
    // kColumnAliasReserved are accepted there.
    if (at(Tok::Word) && traits_.reserved_labels.contains(text_at())) {
      return fail("expected an alias after AS");
    }
    if (!parse_ident(item.alias)) return false;
    item.has_alias = true;
    return true;
  }
  const Token& t = peek();
  if ((t.type == Tok::Word && !is_reserved_for_column_alias(t) &&
       !traits_.reserved_labels.contains(text(t))) ||
      t.type == Tok::QuotedName) {
    item.alias = make_ident(t);
    item.has_alias = true;
    advance();
    return true;
  }
  // MySQL also takes a bare string as an alias without AS.
  if (t.type == Tok::String && traits_.dialect == Dialect::MySql) {
    item.alias = make_ident(t);
    item.has_alias = true;
    advance();
  }
  return true;
}

TableAlias* Parser::parse_optional_table_alias() {
  // In MySQL, USE, FORCE or IGNORE followed by INDEX or KEY, and LOCK IN, are left for the caller.
  if (traits_.dialect == Dialect::MySql &&
      (((at_kw(K::USE) || at_word("FORCE") || at_kw(K::IGNORE)) &&
        (at_word("INDEX", 1) || at_word("KEY", 1))) ||
       (at_word("LOCK") && at_kw(K::IN, 1)))) {
    return nullptr;  // index hints and locking clauses, not aliases
  }
  if (at_match_recognize()) return nullptr;
  bool explicit_as = eat_kw(K::AS);
  const Token& t = peek();
  // With AS, only the dialect's reserved words are refused; without AS, the wider table set
  // applies. A string is taken only after AS.
  bool ok = t.type == Tok::QuotedName ||
            (t.type == Tok::Word && (explicit_as ? !traits_.reserved_words.contains(text(t))
                                                 : !is_reserved_for_table_alias(t))) ||
            (explicit_as && t.type == Tok::String);
  if (!ok) {
    // nullptr means either no alias or an error; fail runs only on the error paths.
    if (explicit_as) fail("expected an alias after AS");
    return nullptr;
  }
  auto* alias = arena_.make<TableAlias>();
  alias->explicit_as = explicit_as;
  alias->name = make_ident(t);
  advance();
  if (at(Tok::LParen)) {
    alias->has_columns = true;
    // AS t(a, b) or, rarely, with types: AS t(a INT, b TEXT)
    advance();
    ListBuilder<Ident> ids(scratch_.idents);
    std::vector<DataType*> types;  // only for a list with types, which is rare
    if (!at(Tok::RParen)) {
      do {
        Ident id;
        if (at(Tok::String)) {
          id = make_ident(peek());
          advance();
        } else if (!parse_ident(id)) {
          return nullptr;
        }
        // A name token after a column name starts a data type.
        if (at_name_token() && !at(Tok::Comma)) {
          DataType* type = parse_data_type();
          if (!type) return nullptr;
          // Keeps types aligned with ids by padding earlier untyped columns with nullptr. Example:
          // for t(a, b INT, c), types goes from [] to [null, INT] to [null, INT, null].
          types.resize(ids.size(), nullptr);
          types.push_back(type);
        } else if (!types.empty()) {
          types.push_back(nullptr);
        }
        ids.push(id);
      } while (eat(Tok::Comma));
    }
    if (!expect(Tok::RParen, "')'")) return nullptr;
    alias->columns = ids.finish(arena_);
    // Column types are stored only if some column had one, and then the count equals the number of
    // columns.
    if (!types.empty()) {
      alias->column_types.count = static_cast<uint32_t>(types.size());
      alias->column_types.items = arena_.make_array<DataType*>(types.size());
      for (std::size_t i = 0; i < types.size(); ++i) alias->column_types.items[i] = types[i];
    }
  }
  return alias;
}

std::string_view Parser::unquote_string(const Token& t) {
  std::string_view raw = text(t);
  // Strip a prefix (E, N, X, B, R, RB, BR, U&) up to the quote.
  std::size_t q = 0;
  while (q < raw.size() && raw[q] != '\'' && raw[q] != '"' && raw[q] != '$') ++q;
  // With no ', " or $ anywhere, the raw text is returned unchanged.
  if (q >= raw.size()) return raw;
  bool raw_string = false;
  bool escapes = traits_.backslash_escapes;
  for (std::size_t i = 0; i < q; ++i) {
    // OR-ing with 0x20 lowercases an ASCII letter. An E prefix turns backslash escapes on, and an
    // R prefix turns them off again, even together with E.
    char c = static_cast<char>(raw[i] | 0x20);
    if (c == 'r') raw_string = true;
    if (c == 'e') escapes = true;
  }
  if (raw_string) escapes = false;
  // Unicode decoding applies only when the prefix is exactly the two characters U&.
  if (q == 2 && (raw[0] | 0x20) == 'u' && raw[1] == '&') {
    char escape = '\\';
    std::string_view whole = strip_uescape(raw, escape);
    return unicode_unescape(whole.substr(3, whole.size() - 4), '\'', escape);
  }
  std::string_view body = raw.substr(q);
  if (body[0] == '$') {
    std::size_t tag_end = body.find('$', 1);
    // tag_len is the length of the opening $tag$. Example: $x$hi$x$ gives tag_end 2, tag_len 3 and
    // returns "hi". No escapes are processed.
    std::size_t tag_len = tag_end + 1;
    return body.substr(tag_len, body.size() - 2 * tag_len);
  }
  char quote = body[0];
  std::size_t ql = 1;
  // Triple quotes need the trait and at least six characters: '''a''' gives ql 3 and inner "a".
  if (body.size() >= 6 && body[1] == quote && body[2] == quote && traits_.triple_quoted_strings)
    ql = 3;
  // A body too short to hold both delimiters yields an empty view.
  if (body.size() < 2 * ql) return {};
  std::string_view inner = body.substr(ql, body.size() - 2 * ql);
  bool needs_work = inner.find(quote) != std::string_view::npos ||
                    (escapes && inner.find('\\') != std::string_view::npos);
  // Nothing to decode, so the result is a view with no copy.
  if (!needs_work) return inner;
  char* out = static_cast<char*>(arena_.allocate(inner.size(), 1));
  std::size_t n = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (escapes && c == '\\' && i + 1 < inner.size()) {
      char e = inner[++i];
      switch (e) {
        case 'n': out[n++] = '\n'; break;
        case 't': out[n++] = '\t'; break;
        case 'r': out[n++] = '\r'; break;
        case '0': out[n++] = '\0'; break;
        case 'b': out[n++] = '\b'; break;
        case 'f': out[n++] = '\f'; break;
        default: out[n++] = e; break;
      }
      continue;
    }
    // A doubled quote collapses to one only in single-delimited strings; inside triple quotes both
    // are kept.
    if (ql == 1 && c == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
    out[n++] = c;
  }
  return std::string_view(out, n);
}

}  // namespace tovu::sql::detail
