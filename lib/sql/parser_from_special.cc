// FROM items with clauses of their own: MATCH_RECOGNIZE, JSON_TABLE, XMLTABLE and SEMANTIC_VIEW.
// Their option words (ON EMPTY, PASSING BY REF, row patterns, ...) are kept as written; the
// expressions, types and names around them are parsed.
#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

// All three checks must hold: the current word is MATCH_RECOGNIZE, a '(' follows it, and the
// dialect is Snowflake or Generic. parse_match_recognize then skips both tokens without looking at
// them.
bool Parser::at_match_recognize() const {
  return at(Tok::LParen, 1) &&
         (traits_.dialect == Dialect::Snowflake || traits_.dialect == Dialect::Generic) &&
         at_word("MATCH_RECOGNIZE");
}

// tbl MATCH_RECOGNIZE ([PARTITION BY ...] [ORDER BY ...] [MEASURES expr AS name, ...]
//   [ONE ROW PER MATCH | ALL ROWS PER MATCH ...] [AFTER MATCH SKIP ...] PATTERN (...)
//   [SUBSET ...] DEFINE symbol AS condition, ...) [AS alias]
TableFactor* Parser::parse_match_recognize(TableFactor* table) {
  // The node takes the position of the relation parsed before it, and that relation becomes its
  // input.
  auto* m = arena_.make<MatchRecognizeFactor>();
  m->pos = table->pos;
  m->table = table;
  advance();  // MATCH_RECOGNIZE
  advance();  // (
  if (at_kw(K::PARTITION) && at_kw(K::BY, 1)) {
    advance();
    advance();
    if (!parse_expr_list(m->partition_by)) return nullptr;
  }
  if (at_kw(K::ORDER) && at_kw(K::BY, 1)) {
    advance();
    advance();
    if (!parse_order_by_list(m->order_by)) return nullptr;
  }
  // DEFINE uses symbol_first (symbol AS condition, with AS required). MEASURES uses expr [AS]
  // name. Either way every item is stored with has_alias set.
  auto named_list = [this](List<PivotValue>& out, bool symbol_first) {
    ListBuilder<PivotValue> items(scratch_.pivots);
    do {
      PivotValue v;
      if (symbol_first) {
        if (!parse_ident(v.alias) || !expect_kw(K::AS)) return false;
        v.expr = parse_expr();
        if (!v.expr) return false;
      } else {
        v.expr = parse_expr();
        if (!v.expr) return false;
        eat_kw(K::AS);
        if (!parse_ident(v.alias)) return false;
      }
      v.has_alias = true;
      items.push(v);
    } while (eat(Tok::Comma));
    out = items.finish(arena_);
    return true;
  };
  if (eat_word("MEASURES") && !named_list(m->measures, false)) return nullptr;
  // The rows-per-match text runs to AFTER or PATTERN at depth 0. capture_until also stops at an
  // unmatched ')' or a ';'.
  if (at_word("ONE") || (at_kw(K::ALL) && at_kw(K::ROWS, 1))) {
    m->rows_per_match = capture_until([this] { return at_word("AFTER") || at_word("PATTERN"); });
  }
  if (at_word("AFTER")) m->after_match = capture_until([this] { return at_word("PATTERN"); });
  if (!eat_word("PATTERN")) {
    fail("expected PATTERN");
    return nullptr;
  }
  if (!expect(Tok::LParen, "'('")) return nullptr;
  // The stop test never holds, so the capture ends at the ')' that closes PATTERN's own
  // parenthesis. For example, PATTERN (A B+ (C|D)) captures "A B+ (C|D)".
  m->pattern = capture_until([] { return false; });
  if (!expect(Tok::RParen, "')'")) return nullptr;
  if (at_word("SUBSET")) m->subset = capture_until([this] { return at_word("DEFINE"); });
  if (!eat_word("DEFINE")) {
    fail("expected DEFINE");
    return nullptr;
  }
  if (!named_list(m->define, true)) return nullptr;
  // This closes MATCH_RECOGNIZE's parenthesis. Any text left after the DEFINE list fails here.
  if (!expect(Tok::RParen, "')'")) return nullptr;
  m->alias = parse_optional_table_alias();
  // parse_optional_table_alias reports errors only through failed(), so that is checked before
  // returning the node.
  if (failed()) return nullptr;
  return m;
}

// The column list of JSON_TABLE (in parentheses) or XMLTABLE (up to its closing parenthesis).
bool Parser::parse_table_function_columns(List<TableFunctionColumn>& out, bool parenthesized) {
  // Depth guards the recursion that each NESTED column list takes.
  Depth depth(*this);
  if (!depth.ok) return false;
  // XMLTABLE passes false. Its list then ends at the caller's closing ')', which is left for the
  // caller to consume.
  if (parenthesized && !expect(Tok::LParen, "'('")) return false;
  ListBuilder<TableFunctionColumn> columns(scratch_.table_columns);
  do {
    TableFunctionColumn c;
    if (at_word("NESTED")) {
      advance();
      c.nested = true;
      // The nested path text runs up to COLUMNS followed by '(' at depth 0.
      c.nested_path = capture_until([this] { return at_word("COLUMNS") && at(Tok::LParen, 1); });
      if (!eat_word("COLUMNS")) return fail("expected COLUMNS");
      if (!parse_table_function_columns(c.columns, true)) return false;
    } else {
      if (!parse_ident(c.name)) return false;
      // A FOR ORDINALITY column has no type and no options.
      if (at_kw(K::FOR) && at_kw(K::ORDINALITY, 1)) {
        advance();
        advance();
        c.for_ordinality = true;
      } else {
        c.type = parse_data_type();
        if (!c.type) return false;
        // Options such as PATH '...' or DEFAULT ... ON EMPTY are kept as text. The text runs to
        // the next ',' at depth 0, or to the ')' that closes the list.
        c.options = capture_until([this] { return at(Tok::Comma); });
      }
    }
    columns.push(c);
  } while (eat(Tok::Comma));
  out = columns.finish(arena_);
  // An unparenthesized list returns true here without consuming anything further.
  return !parenthesized || expect(Tok::RParen, "')'");
}

// JSON_TABLE(doc, path [AS name] [PASSING ...] COLUMNS (...) [... ON ERROR]) [AS alias]
TableFactor* Parser::parse_json_table(bool lateral) {
  auto* j = arena_.make<JsonTableFactor>();
  // The parser is expected to stand at JSON_TABLE followed by '('. Both tokens are skipped without
  // a check.
  j->pos = peek().offset;
  j->lateral = lateral;
  advance();  // JSON_TABLE
  advance();  // (
  j->document = parse_expr();
  if (!j->document || !expect(Tok::Comma, "','")) return nullptr;
  j->path = parse_expr();
  if (!j->path) return nullptr;
  // Text between the path and COLUMNS '(' is kept as written, for example AS name or PASSING x AS
  // y.
  j->path_options = capture_until([this] { return at_word("COLUMNS") && at(Tok::LParen, 1); });
  if (!eat_word("COLUMNS")) {
    fail("expected COLUMNS");
    return nullptr;
  }
  if (!parse_table_function_columns(j->columns, true)) return nullptr;
  // Anything after the column list, up to JSON_TABLE's closing ')', is kept as text, for example
  // NULL ON ERROR. It is empty when nothing follows.
  j->on_error = capture_until([] { return false; });
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return j;
}

// XMLTABLE([XMLNAMESPACES(...),] row PASSING [BY REF] doc [BY REF] COLUMNS col, ...) [AS alias]
TableFactor* Parser::parse_xml_table(bool lateral) {
  auto* x = arena_.make<XmlTableFactor>();
  x->pos = peek().offset;
  x->lateral = lateral;
  advance();  // XMLTABLE
  advance();  // (
  if (at_word("XMLNAMESPACES") && at(Tok::LParen, 1)) {
    advance();
    advance();
    // The namespace declarations are kept as text up to XMLNAMESPACES' own ')'. A ',' must then
    // follow before the row expression.
    x->namespaces = capture_until([] { return false; });
    if (!expect(Tok::RParen, "')'") || !expect(Tok::Comma, "','")) return nullptr;
  }
  // Returns "BY REF" or "BY VALUE" as joined text when the next two tokens form one of them.
  // Otherwise it returns an empty view and consumes nothing.
  auto by_ref = [this]() -> std::string_view {
    if (!(at_kw(K::BY) && (at_word("REF", 1) || at_kw(K::VALUE, 1)))) return {};
    std::size_t first = pos_;
    advance();
    advance();
    return joined_tokens(first, pos_);
  };
  // The row expression is read with comparison as the minimum precedence. Operators of lower
  // precedence, such as AND and OR, therefore stay out of it.
  x->row = parse_subexpr(kPrecCompare);
  if (!x->row) return nullptr;
  if (!eat_word("PASSING")) {
    fail("expected PASSING");
    return nullptr;
  }
  x->row_by = by_ref();
  x->document = parse_subexpr(kPrecCompare);
  if (!x->document) return nullptr;
  x->document_by = by_ref();
  if (!eat_word("COLUMNS")) {
    fail("expected COLUMNS");
    return nullptr;
  }
  // The columns have no parentheses of their own. The list ends at XMLTABLE's closing ')', which
  // is checked next.
  if (!parse_table_function_columns(x->columns, false)) return nullptr;
  if (!expect(Tok::RParen, "')'")) return nullptr;
  return x;
}

// SEMANTIC_VIEW(view [METRICS ...] [DIMENSIONS ...] [FACTS ...] [WHERE ...]) [AS alias]
TableFactor* Parser::parse_semantic_view() {
  auto* v = arena_.make<SemanticViewFactor>();
  v->pos = peek().offset;
  advance();  // SEMANTIC_VIEW
  advance();  // (
  // The view is read as a table name.
  if (!parse_object_name(v->view, true)) return nullptr;
  ListBuilder<SemanticViewClause> clauses(scratch_.semantic_clauses);
  // Clauses may come in any order and may repeat. An immediate ')' gives an empty clause list.
  while (!at(Tok::RParen)) {
    SemanticViewClause c;
    if (at_kw(K::WHERE)) {
      // WHERE is matched as a keyword; METRICS, DIMENSIONS and FACTS are matched as plain words.
      c.keyword = "WHERE";
    } else if (at_word("METRICS")) {
      c.keyword = "METRICS";
    } else if (at_word("DIMENSIONS")) {
      c.keyword = "DIMENSIONS";
    } else if (at_word("FACTS")) {
      c.keyword = "FACTS";
    } else {
      fail("expected METRICS, DIMENSIONS, FACTS, WHERE or ')'");
      return nullptr;
    }
    advance();
    ListBuilder<PivotValue> items(scratch_.pivots);
    do {
      PivotValue item;
      item.expr = parse_expr();
      if (!item.expr) return nullptr;
      // A WHERE clause holds exactly one expression and never an alias. The other clauses hold
      // comma lists whose items may take AS name.
      if (c.keyword != "WHERE" && eat_kw(K::AS)) {
        if (!parse_ident(item.alias)) return nullptr;
        item.has_alias = true;
      }
      items.push(item);
    } while (c.keyword != "WHERE" && eat(Tok::Comma));
    c.items = items.finish(arena_);
    clauses.push(c);
  }
  // The loop only ends at ')', so this consumes it.
  advance();  // )
  v->clauses = clauses.finish(arena_);
  return v;
}

}  // namespace tovu::sql::detail
