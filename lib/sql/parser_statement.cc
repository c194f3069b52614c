// Statement lists. Queries are parsed in full; the statements that compiled dbt code puts before
// or around a query (SET, USE, DECLARE, CREATE ... AS, INSERT, MERGE, ...) are recognised by their
// leading words, their embedded query parsed where there is one, and kept as source text.
#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

namespace {

struct Leading {
  std::string_view word;
  StatementKind kind;
};

constexpr Leading kLeadingWords[] = {
    {"ALTER", StatementKind::Other},
    {"ANALYZE", StatementKind::Other},
    {"ATTACH", StatementKind::Other},
    {"BEGIN", StatementKind::Transaction},
    {"CACHE", StatementKind::Other},
    {"CALL", StatementKind::Call},
    {"CHECKPOINT", StatementKind::Other},
    {"CLOSE", StatementKind::Other},
    {"COMMENT", StatementKind::Other},
    {"COMMIT", StatementKind::Transaction},
    {"COPY", StatementKind::Other},
    {"CREATE", StatementKind::Create},
    {"DEALLOCATE", StatementKind::Other},
    {"DECLARE", StatementKind::Declare},
    {"DELETE", StatementKind::Delete},
    {"DESC", StatementKind::Other},
    {"DESCRIBE", StatementKind::Other},
    {"DETACH", StatementKind::Other},
    {"DROP", StatementKind::Other},
    {"END", StatementKind::Transaction},
    {"EXEC", StatementKind::Other},
    {"EXECUTE", StatementKind::Other},
    {"EXPLAIN", StatementKind::Other},
    {"EXPORT", StatementKind::Other},
    {"FETCH", StatementKind::Other},
    {"GET", StatementKind::Other},
    {"GRANT", StatementKind::Other},
    {"IMPORT", StatementKind::Other},
    {"INSERT", StatementKind::Insert},
    {"INSTALL", StatementKind::Other},
    {"LIST", StatementKind::Other},
    {"LOAD", StatementKind::Other},
    {"LOCK", StatementKind::Other},
    {"MERGE", StatementKind::Merge},
    {"MSCK", StatementKind::Other},
    {"OPTIMIZE", StatementKind::Other},
    {"PRAGMA", StatementKind::Other},
    {"PREPARE", StatementKind::Other},
    {"PUT", StatementKind::Other},
    {"REFRESH", StatementKind::Other},
    {"RELEASE", StatementKind::Other},
    {"REMOVE", StatementKind::Other},
    {"REPLACE", StatementKind::Insert},
    {"RESET", StatementKind::Set},
    {"REVOKE", StatementKind::Other},
    {"ROLLBACK", StatementKind::Transaction},
    {"SAVEPOINT", StatementKind::Other},
    {"SET", StatementKind::Set},
    {"SHOW", StatementKind::Other},
    {"START", StatementKind::Transaction},
    {"TRUNCATE", StatementKind::Other},
    {"UNCACHE", StatementKind::Other},
    {"UNDROP", StatementKind::Other},
    {"UNLOAD", StatementKind::Other},
    {"UNSET", StatementKind::Set},
    {"UPDATE", StatementKind::Update},
    {"UPSERT", StatementKind::Insert},
    {"USE", StatementKind::Use},
    {"VACUUM", StatementKind::Other},
    // Procedural and scripting statements (BigQuery scripting, Snowflake Scripting, PL blocks).
    {"ADD", StatementKind::Other},
    {"ASSERT", StatementKind::Other},
    {"BREAK", StatementKind::Other},
    {"CONTINUE", StatementKind::Other},
    {"DO", StatementKind::Other},
    {"ELSE", StatementKind::Other},
    {"ELSEIF", StatementKind::Other},
    {"EXCEPTION", StatementKind::Other},
    {"FOR", StatementKind::Other},
    {"IF", StatementKind::Other},
    {"ITERATE", StatementKind::Other},
    {"LEAVE", StatementKind::Other},
    {"LET", StatementKind::Other},
    {"LOOP", StatementKind::Other},
    {"RAISE", StatementKind::Other},
    {"REPEAT", StatementKind::Other},
    {"RETURN", StatementKind::Other},
    {"WHILE", StatementKind::Other},
    {"CLEAR", StatementKind::Other},
    {"RESTORE", StatementKind::Other},
    {"REPAIR", StatementKind::Other},
    {"SYNC", StatementKind::Other},
    {"DISCARD", StatementKind::Other},
    {"REINDEX", StatementKind::Other},
    {"CLUSTER", StatementKind::Other},
    {"NOTIFY", StatementKind::Other},
    {"LISTEN", StatementKind::Other},
    {"SUMMARIZE", StatementKind::Other},
};

}  // namespace

// Advances to the first semicolon outside all brackets, or to the end of input, and leaves pos_ on
// that semicolon so the caller can check for ';' or End. Parentheses, square brackets and braces
// share one depth counter. An error token stops the walk with a failure.
bool Parser::skip_to_statement_end() {
  int nest = 0;
  while (!at(Tok::End)) {
    if (at(Tok::Error)) return fail("invalid token");
    if (nest == 0 && at(Tok::Semicolon)) break;
    if (at(Tok::LParen) || at(Tok::LBracket) || at(Tok::LBrace)) ++nest;
    if (at(Tok::RParen) || at(Tok::RBracket) || at(Tok::RBrace)) {
      // A closer with no matching opener fails at once, e.g. the ')' in SET x = 1).
      if (--nest < 0) return fail("unbalanced ')'");
    }
    advance();
  }
  // Reaching the end with brackets still open fails: SET x = (1 ends with nest at 1.
  if (nest != 0) return fail("unbalanced '('");
  return true;
}

// Moves forward over balanced tokens to the first top-level AS/query start that begins the
// embedded query of CREATE ... AS / INSERT ...; returns false (without error) when there is none.
bool Parser::skip_balanced_until_query(std::size_t& query_at) {
  int nest = 0;
  // Scans with a local index and leaves pos_ as it was on return; pos_ moves only briefly so
  // starts_query can look at token i.
  std::size_t i = pos_;
  while (i < tokens_.size()) {
    const Token& t = tokens_[i];
    // A top-level semicolon or the end of input means there is no embedded query, and the caller
    // keeps the statement as text.
    if (t.type == Tok::End || (nest == 0 && t.type == Tok::Semicolon)) return false;
    if (t.type == Tok::Error) return false;
    if (nest == 0) {
      std::size_t save = pos_;
      pos_ = i;
      // VALUES lists are excluded, so INSERT INTO t VALUES (1) gets no query.
      bool starts = starts_query() && !at_kw(K::VALUES);
      // A run of opening parentheses counts as a query start when the token after them starts a
      // query: for ((SELECT 1)) the lambda counts k up to 2 and tests starts_query(2).
      bool paren_query = at(Tok::LParen) && [&] {
        std::size_t k = 1;
        while (at(Tok::LParen, k)) ++k;
        return starts_query(k);
      }();
      // pos_ is restored before deciding, so the parser's position is unchanged by the lookahead.
      pos_ = save;
      if (starts || paren_query) {
        query_at = i;
        return true;
      }
    }
    // Only parentheses and brackets are counted here. For INSERT INTO t (a, b) SELECT ..., the '('
    // fails the query test because a follows it; nest then rises, so a and b are skipped and
    // SELECT is found at depth zero.
    if (t.type == Tok::LParen || t.type == Tok::LBracket) ++nest;
    if (t.type == Tok::RParen || t.type == Tok::RBracket) --nest;
    ++i;
  }
  return false;
}

// Parses one statement at pos_ and fills in its kind, its target name and query where found, and
// its source text. It returns nullptr on any error, and on success pos_ rests on the ';' or End
// that closes it.
Statement* Parser::parse_statement() {
  // Depth limits nesting; when the limit is reached the statement is abandoned with nullptr.
  Depth depth(*this);
  if (!depth.ok) return nullptr;
  auto* st = arena_.make<Statement>();
  // The source text starts at the first token's offset, so text before that token is not included.
  st->pos = peek().offset;
  // A leading '(' is taken as a query, e.g. (SELECT 1) UNION SELECT 2.
  bool query_start = starts_query() || at(Tok::LParen);
  if (at_kw(K::TABLE) && !query_start) query_start = false;
  if (query_start && at_kw(K::WITH)) {
    // WITH ... INSERT/UPDATE/DELETE/MERGE is not a query.
    std::size_t save = pos_;
    // save still points at WITH, and its offset is passed on below so the query's position covers
    // the WITH clause.
    With* with = parse_with();
    if (!with) return nullptr;
    // For data-modifying statements the parsed CTEs are dropped; only the kind is kept and the
    // rest is skipped as text.
    if (at_kw(K::INSERT) || at_kw(K::UPDATE) || at_kw(K::DELETE) || at_kw(K::MERGE)) {
      st->kind = at_kw(K::INSERT)   ? StatementKind::Insert
                 : at_kw(K::UPDATE) ? StatementKind::Update
                 : at_kw(K::DELETE) ? StatementKind::Delete
                                    : StatementKind::Merge;
      if (!skip_to_statement_end()) return nullptr;
    } else {
      st->kind = StatementKind::Query;
      st->query = parse_query_after_with(with, static_cast<uint32_t>(tokens_[save].offset));
      if (!st->query) return nullptr;
    }
  } else if (query_start) {
    st->kind = StatementKind::Query;
    st->query = parse_query();
    if (!st->query) return nullptr;
  } else if (at(Tok::Word)) {
    const Leading* lead = nullptr;
    // The table is searched in order and the first matching word wins.
    for (const Leading& l : kLeadingWords) {
      if (at_word(l.word)) {
        lead = &l;
        break;
      }
    }
    // A word not in the table, e.g. FOOBAR x, fails the whole parse instead of being kept as text.
    if (!lead) {
      fail("expected a statement");
      return nullptr;
    }
    st->kind = lead->kind;
    if (lead->kind == StatementKind::Create) {
      // CREATE [OR REPLACE] [TEMP|...] TABLE|VIEW name ... AS query
      std::size_t k = 1;
      bool view = false, table = false;
      // Looks at up to seven words after CREATE for VIEW or TABLE. In CREATE OR REPLACE TEMPORARY
      // VIEW v AS ..., k stops at 4 on VIEW, and a non-word token ends the search.
      while (at(Tok::Word, k) && k < 8) {
        if (at_kw(K::VIEW, k)) {
          view = true;
          break;
        }
        if (at_kw(K::TABLE, k)) {
          table = true;
          break;
        }
        ++k;
      }
      if (view || table) {
        // Steps past CREATE and every word up to and including VIEW/TABLE, leaving pos_ on the
        // name or on IF NOT EXISTS.
        pos_ += k + 1;
        // IF must be a plain word and not a keyword; the loop then drops IF, NOT and EXISTS in any
        // order.
        if (at_kw(Keyword::None) && at_word("IF")) {
          while (at_word("IF") || at_kw(K::NOT) || at_kw(K::EXISTS)) advance();
        }
        // The name is optional; without one, the search for the query starts here.
        if (at_name_token()) {
          if (!parse_object_name(st->target, true)) return nullptr;
        }
        std::size_t query_at;
        // Without an embedded query the kind stays Create, e.g. CREATE TABLE t (a INT).
        if (skip_balanced_until_query(query_at)) {
          st->kind = view ? StatementKind::CreateView : StatementKind::CreateTableAs;
          pos_ = query_at;
          st->query = parse_query();
          if (!st->query) return nullptr;
        }
      }
    } else if (lead->kind == StatementKind::Insert) {
      // Steps past INSERT, REPLACE or UPSERT and then any of INTO, OVERWRITE, TABLE or IGNORE.
      // INSERT OVERWRITE TABLE t SELECT ... leaves pos_ on t.
      advance();
      while (at_kw(K::INTO) || at_word("OVERWRITE") || at_kw(K::TABLE) || at_word("IGNORE"))
        advance();
      if (at_name_token()) {
        if (!parse_object_name(st->target, true)) return nullptr;
      }
      std::size_t query_at;
      if (skip_balanced_until_query(query_at)) {
        pos_ = query_at;
        st->query = parse_query();
        if (!st->query) return nullptr;
      }
    } else if (lead->kind == StatementKind::Use || lead->kind == StatementKind::Call) {
      advance();
      if (lead->kind == StatementKind::Use) {
        // A qualifier word is dropped only when a name follows it, so in USE schema the word
        // schema itself stays as the target.
        while ((at_word("ROLE") || at_word("WAREHOUSE") || at_word("DATABASE") ||
                at_word("SCHEMA") || at_word("CATALOG") || at_word("SECONDARY")) &&
               at_name_token(1)) {
          advance();
        }
      }
      if (at_name_token()) {
        if (!parse_object_name(st->target)) return nullptr;
      }
    } else if (lead->kind == StatementKind::Merge || lead->kind == StatementKind::Update ||
               lead->kind == StatementKind::Delete) {
      // MERGE INTO t, DELETE FROM t and UPDATE t each leave pos_ on t. Any later clause is skipped
      // as text, so these kinds get no query here.
      advance();
      while (at_kw(K::INTO) || at_kw(K::FROM)) advance();
      if (at_name_token()) {
        if (!parse_object_name(st->target, true)) return nullptr;
      }
    } else if (lead->word == "ALTER" && at_word("SESSION", 1)) {
      st->kind = StatementKind::AlterSession;
    }
    // Every non-query branch ends here. Whatever follows the target or the embedded query is
    // skipped up to the top-level ';'.
    if (!skip_to_statement_end()) return nullptr;
  } else {
    fail(at(Tok::Error) ? "invalid token" : "expected a statement");
    return nullptr;
  }
  // After a parsed query, a leftover token such as a stray ')' fails here.
  if (!at(Tok::Semicolon) && !at(Tok::End)) {
    fail("expected ';' or the end of the statement");
    return nullptr;
  }
  uint32_t end = peek().offset;
  // The text ends where the last consumed token ends, so for 'SET x = 1 ;' it is 'SET x = 1', with
  // no space or semicolon. If that token lies before the statement start, the next token's offset
  // is used instead.
  std::size_t prev = pos_ > 0 ? pos_ - 1 : 0;
  if (pos_ > 0 && tokens_[prev].offset >= st->pos)
    end = tokens_[prev].offset + tokens_[prev].length;
  st->text = sql_.substr(st->pos, end - st->pos);
  return st;
}

}  // namespace tovu::sql::detail
