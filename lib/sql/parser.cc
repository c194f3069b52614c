/*
 * Parses SQL text into statements or a single expression, with all nodes allocated in an Arena
 * that the result owns. The Parser tokenizes everything in its constructor and then parses. It
 * records only its first failure, and on error it turns its state into a ParseError with a line
 * and column. Failed attempts and value ends are memoised by token position and reused only when
 * token edits, lambda-argument context and nesting levels match. A step budget proportional to the
 * token count bounds the work past the limits, and once the budget is spent every later level
 * fails.
 */
#include "lib/sql/parser.h"

#include <algorithm>
#include <cstring>

#include "lib/sql/parser_internal.h"

namespace tovu::sql {

std::string ParseError::message() const {
  return reason + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

const Query* ParsedStatements::first_query() const {
  for (const Statement* s : statements) {
    if (s->kind == StatementKind::Query) return s->query;
  }
  return nullptr;
}

namespace detail {

Parser::Parser(std::string_view sql, Dialect dialect, Arena& arena)
    : sql_(sql), traits_(traits_for(dialect)), arena_(arena) {
  tokenize(sql, traits_, tokens_);
  // The budget grows with the token count, and the floor keeps it from being tiny for short texts.
  steps_past_limit_left_ =
      std::max(kStepsPastLimitFloor, kStepsPastLimitPerToken * tokens_.size());
}

void Parser::run_out_of_steps() {
  // Never undone: every Depth from here on fails, as an abandoned attempt's do.
  out_of_steps_ = true;
  steps_past_limit_left_ = ~std::size_t{0};
  // Pushing the recursion count up by kAbandoned is what makes the deeper levels fail from here
  // on.
  recursion_ += kAbandoned;
}

// Joins tokens [first, last) with one space wherever the source had whitespace before a token. The
// buffer reserves length + 1 bytes per token, which covers every possible space. The view points
// into the arena, so it lives as long as the arena does.
std::string_view Parser::joined_tokens(std::size_t first, std::size_t last) {
  if (first >= last) return {};
  std::size_t size = 0;
  for (std::size_t i = first; i < last; ++i) size += tokens_[i].length + 1;
  char* out = static_cast<char*>(arena_.allocate(size, 1));
  std::size_t n = 0;
  for (std::size_t i = first; i < last; ++i) {
    const Token& t = tokens_[i];
    if (i > first && t.space_before) out[n++] = ' ';
    std::memcpy(out + n, sql_.data() + t.offset, t.length);
    n += t.length;
  }
  return {out, n};
}

// The first failure wins: later calls change nothing. It always returns false, so callers can
// write return fail_at(...).
bool Parser::fail_at(uint32_t offset, const char* reason) {
  if (failed_) return false;
  failed_ = true;
  error_.offset = offset;
  error_.reason = reason;
  return false;
}

namespace {

// Whether what was read from `entry`'s levels reads the same from `depth` and `recursion`:
// within the limits the levels it starts at change nothing; once it ran into them they might.
template <class Entry>
bool same_at_these_levels(const Entry& entry, int depth, int recursion) {
  // For example, an entry that used 3 levels of depth is reused at depth 10 only while 10 + 3
  // stays within kMaxNestingDepth. An entry that hit a limit is reused only at the exact levels
  // where it was recorded.
  return entry.hit_limit ? depth == entry.depth && recursion == entry.recursion
                         : depth + entry.depth_used <= kMaxNestingDepth &&
                               recursion + entry.recursion_used <= Parser::kMaxRecursion;
}

// Stores `entry` for the token whose slot (1 + an index into `entries`, or 0) is `slot`.
template <class Entry>
void keep(uint32_t& slot, std::vector<Entry>& entries, Entry&& entry) {
  // Slots hold the index plus one, so that 0 can mean no entry yet.
  if (slot != 0) {
    entries[slot - 1] = std::move(entry);
  } else {
    entries.push_back(std::move(entry));
    slot = static_cast<uint32_t>(entries.size());
  }
}

}  // namespace

const Parser::FailedAttempt* Parser::known_failure(Attempt kind) const {
  // The table is flat, with kAttempts slots per token: the index is pos_ * kAttempts + kind.
  std::size_t at = pos_ * kAttempts + static_cast<std::size_t>(kind);
  if (at >= failed_attempt_at_.size() || failed_attempt_at_[at] == 0 || failed_) return nullptr;
  const FailedAttempt& f = failed_attempts_[failed_attempt_at_[at] - 1];
  // A different token_edits_ count means the tokens have changed since the entry was stored, so
  // the same position may now hold different text.
  if (f.token_edits != token_edits_ || f.in_lambda_args != in_lambda_args_) return nullptr;
  return same_at_these_levels(f, depth_, recursion_) ? &f : nullptr;
}

void Parser::remember_failure(Attempt kind, std::size_t start, int depth_used, int recursion_used) {
  if (start >= tokens_.size()) return;  // past the end (a skipped CREATE prefix can overshoot)
  // The table is sized only when the first failure is remembered.
  if (failed_attempt_at_.empty()) failed_attempt_at_.resize(tokens_.size() * kAttempts);
  FailedAttempt f{pos_,
                  depth_,
                  recursion_,
                  depth_used,
                  recursion_used,
                  past_limits(depth_used, recursion_used),
                  in_lambda_args_,
                  failed_,
                  token_edits_,
                  failed_ ? error_ : ParseError{}};
  keep(failed_attempt_at_[start * kAttempts + static_cast<std::size_t>(kind)], failed_attempts_,
       std::move(f));
}

const Parser::ValueEnd* Parser::known_value_end() const {
  // Past the limit the levels an attempt took are not all counted (see remembering_failure),
  // so what the operators took elsewhere tells nothing of what they take here.
  if (too_deep_ || pos_ >= value_end_at_.size() || value_end_at_[pos_] == 0) return nullptr;
  const ValueEnd& v = value_ends_[value_end_at_[pos_] - 1];
  if (v.token_edits != token_edits_ || v.in_lambda_args != in_lambda_args_) return nullptr;
  return same_at_these_levels(v, depth_, recursion_) ? &v : nullptr;
}

void Parser::remember_value_end(const ValueStep& step, int depth_used, int recursion_used) {
  if (value_end_at_.empty()) value_end_at_.resize(tokens_.size());
  ValueEnd v{pos_,
             depth_,
             recursion_,
             depth_used,
             recursion_used,
             past_limits(depth_used, recursion_used),
             in_lambda_args_,
             token_edits_};
  keep(value_end_at_[step.at], value_ends_, std::move(v));
}

ParseError Parser::reported_error() const {
  // Line and column are counted here, once: alternatives that fail on the way are many.
  ParseError e = too_deep_                                           ? too_deep_error_
                 : has_furthest_ && furthest_.offset > error_.offset ? furthest_
                                                                     : error_;
  e.stopped_past_limit = out_of_steps_;
  e.line = 1;
  e.column = 1;
  for (uint32_t i = 0; i < e.offset && i < sql_.size(); ++i) {
    if (sql_[i] == '\n') {
      ++e.line;
      e.column = 1;
    } else {
      ++e.column;
    }
  }
  return e;
}

bool Parser::fail(const char* reason) { return fail_at(peek().offset, reason); }

bool Parser::expect(Tok t, const char* what) {
  if (eat(t)) return true;
  // The reason is checked before failing so that an earlier error keeps its own reason. fail("")
  // records the position, and the built reason then replaces the empty one.
  std::string reason = std::string("expected ") + what;
  if (failed_) return false;
  fail("");
  error_.reason = reason;
  return false;
}

bool Parser::expect_kw(Keyword kw) {
  if (eat_kw(kw)) return true;
  if (failed_) return false;
  fail("");
  error_.reason = "expected " + std::string(keyword_text(kw));
  return false;
}

bool Parser::parse_statements(List<Statement*>& out) {
  ListBuilder<Statement*> statements(scratch_.statements);
  while (true) {
    while (eat(Tok::Semicolon)) {
    }
    if (at(Tok::End)) break;
    // Depth is reset for each statement, so the levels of one statement never count toward the
    // next.
    depth_ = -1;  // the statement's own query is level 0
    too_deep_ = false;
    Statement* s = parse_statement();
    if (out_of_steps_) return false;  // too_deep_ holds: its error is the one reported
    if (!s) {
      // This covers a statement that fails without recording a reason of its own.
      if (!failed_) fail("expected a statement");
      return false;
    }
    statements.push(s);
  }
  out = statements.finish(arena_);
  return true;
}

Expr* Parser::parse_standalone_expr() {
  Expr* e = parse_expr();
  if (out_of_steps_) return nullptr;
  if (!e) return nullptr;
  // An expression followed by more text fails at the first leftover token.
  if (!at(Tok::End)) {
    fail("unexpected text after the expression");
    return nullptr;
  }
  return e;
}

}  // namespace detail

tl::expected<ParsedStatements, ParseError> parse_statements(std::string_view sql, Dialect dialect) {
  ParsedStatements result;
  result.arena = std::make_unique<Arena>();
  detail::Parser parser(sql, dialect, *result.arena);
  // The arena moves along with the result, so the statement pointers stay valid for as long as the
  // result lives.
  if (!parser.parse_statements(result.statements)) return tl::unexpected(parser.reported_error());
  return result;
}

tl::expected<ParsedExpression, ParseError> parse_expression(std::string_view sql, Dialect dialect) {
  ParsedExpression result;
  result.arena = std::make_unique<Arena>();
  detail::Parser parser(sql, dialect, *result.arena);
  result.expr = parser.parse_standalone_expr();
  if (!result.expr) return tl::unexpected(parser.reported_error());
  return result;
}

}  // namespace tovu::sql
