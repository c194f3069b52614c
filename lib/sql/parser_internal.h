// The recursive-descent parser shared by parser_*.cc. Not part of the public interface.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "lib/sql/arena.h"
#include "lib/sql/ast.h"
#include "lib/sql/dialect_traits.h"
#include "lib/sql/parser.h"
#include "lib/sql/tokenizer.h"

namespace tovu::sql::detail {

// Whether `a` equals `upper` (an upper-case ASCII word) ignoring ASCII letter case.
inline bool iequals(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

// Whether `w` names a date or time unit (DAY, HOURS, YEAR_MONTH, ...), as INTERVAL takes them.
bool is_date_part(std::string_view w);

// Collects list items on a shared scratch vector and copies them into the arena when the list is
// complete. Nested lists work because an inner list always finishes (or unwinds) before the outer
// one pushes its next item; no allocation happens once the scratch vectors have grown.
template <class T>
class ListBuilder {
 public:
  explicit ListBuilder(std::vector<T>& scratch) : scratch_(scratch), mark_(scratch.size()) {}
  ~ListBuilder() { scratch_.resize(mark_); }
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

  void push(const T& item) { scratch_.push_back(item); }
  std::size_t size() const { return scratch_.size() - mark_; }
  T& back() { return scratch_.back(); }
  T& operator[](std::size_t i) { return scratch_[mark_ + i]; }
  List<T> finish(Arena& arena) {
    List<T> out;
    out.count = static_cast<uint32_t>(scratch_.size() - mark_);
    out.items = arena.make_array<T>(out.count);
    for (uint32_t i = 0; i < out.count; ++i) out.items[i] = scratch_[mark_ + i];
    scratch_.resize(mark_);
    return out;
  }

 private:
  std::vector<T>& scratch_;
  std::size_t mark_;
};

// One operator of an INTERVAL's value: where it stands, and the nesting its right side took.
struct ValueStep {
  std::size_t at;
  int depth_used, recursion_used;
  uint32_t token_edits;
  bool keyed;  // an operator read the same whatever stands on its left
};

struct Scratch {
  std::vector<Expr*> exprs;
  std::vector<Ident> idents;
  std::vector<FunctionArg> args;
  std::vector<OrderByExpr> order;
  std::vector<WhenClause> whens;
  std::vector<Access> accesses;
  std::vector<PathElement> path;
  std::vector<SelectItem> items;
  std::vector<TableWithJoins> tables;
  std::vector<Join> joins;
  std::vector<Cte> ctes;
  std::vector<ObjectName> names;
  std::vector<StructTypeField> fields;
  std::vector<std::string_view> texts;
  std::vector<DictionaryEntry> entries;
  std::vector<ReplaceItem> replaces;
  std::vector<RenameItem> renames;
  std::vector<NamedWindow> windows;
  std::vector<LateralView> laterals;
  std::vector<PivotValue> pivots;
  std::vector<List<Expr*>> rows;
  std::vector<Statement*> statements;
  std::vector<TableFunctionColumn> table_columns;
  std::vector<SemanticViewClause> semantic_clauses;
  std::vector<ValueStep> value_steps;
};

enum Prec : int {
  kPrecOr = 5,
  kPrecXor = 6,
  kPrecAnd = 10,
  kPrecNot = 15,
  kPrecIs = 17,
  kPrecCompare = 20,
  kPrecBitOr = 21,
  kPrecBitXor = 22,
  kPrecBitAnd = 23,
  kPrecShift = 24,
  kPrecOther = 25,
  kPrecAdd = 30,
  kPrecMul = 40,
  kPrecAtTimeZone = 41,
  kPrecCollate = 42,
  kPrecExponent = 45,
  kPrecUnary = 50,
  kPrecPostfix = 60,
};

class Parser {
 public:
  Parser(std::string_view sql, Dialect dialect, Arena& arena);

  bool parse_statements(List<Statement*>& out);
  Expr* parse_standalone_expr();
  const ParseError& error() const { return error_; }

  // --- token access -----------------------------------------------------------------------------
  const Token& peek(std::size_t k = 0) const {
    std::size_t i = pos_ + k;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  Tok type(std::size_t k = 0) const { return peek(k).type; }
  bool at(Tok t, std::size_t k = 0) const { return type(k) == t; }
  bool at_kw(Keyword kw, std::size_t k = 0) const {
    const Token& t = peek(k);
    return t.type == Tok::Word && t.keyword == kw;
  }
  bool at_word(std::string_view upper_word, std::size_t k = 0) const;
  bool eat(Tok t) {
    if (type() != t) return false;
    ++pos_;
    return true;
  }
  bool eat_kw(Keyword kw) {
    if (!at_kw(kw)) return false;
    ++pos_;
    return true;
  }
  bool eat_word(std::string_view upper_word) {
    if (!at_word(upper_word)) return false;
    ++pos_;
    return true;
  }
  void advance() {
    if (pos_ + 1 < tokens_.size()) ++pos_;
  }
  std::string_view text(const Token& t) const { return sql_.substr(t.offset, t.length); }
  std::string_view text_at(std::size_t k = 0) const { return text(peek(k)); }

  bool expect(Tok t, const char* what);
  bool expect_kw(Keyword kw);
  bool expect_gt();  // '>' closing an angle bracket, splitting '>>' and '>='
  bool fail(const char* reason);
  bool fail_at(uint32_t offset, const char* reason);
  bool failed() const { return failed_; }

  // --- nesting guards ----------------------------------------------------------------------------
  // A nested query or a parenthesis is one level of nesting (a statement's own query is level
  // 0); deeper than kMaxNestingDepth is an error. Every recursive step (an operand, a type, a
  // FROM item) also counts towards kMaxRecursion, which keeps the stack bounded for chains that
  // nest without parentheses (- - - a, CASE WHEN CASE ...); a legal 50-level nesting takes
  // well under that. Either limit is reported as the nesting limit, whatever fails after it.
  static constexpr int kMaxRecursion = 8 * kMaxNestingDepth;
  struct Depth {
    Parser& p;
    bool ok;
    explicit Depth(Parser& parser) : p(parser) {
      if (p.too_deep_ && p.steps_past_limit_left_-- == 0) p.run_out_of_steps();
      ok = ++p.recursion_ <= kMaxRecursion;
      if (p.recursion_ > p.recursion_reached_) p.recursion_reached_ = p.recursion_;
      if (!ok) p.fail_too_deep();
    }
    ~Depth() { --p.recursion_; }
  };
  struct Level {
    Parser& p;
    bool ok;
    explicit Level(Parser& parser) : p(parser), ok(++parser.depth_ <= kMaxNestingDepth) {
      if (p.depth_ > p.depth_reached_) p.depth_reached_ = p.depth_;
      if (!ok) p.fail_too_deep();
    }
    ~Level() { --p.depth_; }
  };
  // Past the limit, each enclosing alternative may try the text inside it again at its own
  // depth, where what failed is not always known to fail (a failure that met the limit is
  // reused only at the depth it met it at), and the forms that `hopeless` and `beyond_reach`
  // prune are not the only ones. The statement's error is settled by then, so the recursive
  // steps taken past the limit are budgeted in proportion to the text; once they run out,
  // every nesting check fails and the parse ends with that error.
  static constexpr std::size_t kStepsPastLimitPerToken = 128;
  static constexpr std::size_t kStepsPastLimitFloor = std::size_t{1} << 16;
  void run_out_of_steps();
  void fail_too_deep() {
    if (too_deep_) {
      fail("nesting deeper than 50 levels");
      return;
    }
    failed_ = false;
    fail("nesting deeper than 50 levels");
    too_deep_ = true;
    too_deep_error_ = error_;
    abandon_hopeless_attempts();
  }

  // --- backtracking ------------------------------------------------------------------------------
  struct Mark {
    std::size_t pos;
  };
  Mark mark() const { return {pos_}; }
  void reset(Mark m) {
    // Keep the error that got furthest: it is the most useful one to report if every
    // alternative fails.
    if (failed_ && (!has_furthest_ || error_.offset > furthest_.offset)) {
      furthest_ = error_;
      has_furthest_ = true;
    }
    pos_ = m.pos;
    failed_ = false;
  }
  // The error to report when parsing failed, with its line and column.
  ParseError reported_error() const;

  // --- remembered failures -----------------------------------------------------------------------
  // Alternatives are tried by parsing ahead and going back, and the text in parentheses is often
  // tried as a query first: (( from t ... ) could be a nested join, a subquery or an expression.
  // Without memory, each enclosing alternative would parse the same inner text again, which
  // costs twice as much per level of nesting. A query (or a CONVERT or INTERVAL form) that failed
  // from a token fails the same way whenever it is tried there again with the same parser state,
  // so the failure is remembered and not parsed twice.
  enum class Attempt : uint8_t { Query, Convert, Interval };
  static constexpr std::size_t kAttempts = 3;
  struct FailedAttempt {
    std::size_t end;                 // where it stopped
    int depth, recursion;            // the levels it started at
    int depth_used, recursion_used;  // how many more it took
    bool hit_limit;                  // it went deeper than the limits allow
    bool in_lambda_args;
    bool failed;  // it failed with `error`, not just came back empty
    uint32_t token_edits;
    ParseError error;
  };
  // Runs `parse` (which returns a pointer, null when it fails) unless it is known to fail here,
  // in which case the parser is left as that failure left it.
  //
  // Once the statement has gone past the nesting limit its error is settled, but a failure that
  // met the limit is reused only at the depth it met it at: each enclosing alternative would
  // try the same doomed CONVERT or INTERVAL form again at its own depth, over the rest of the
  // text. A form that its brackets show cannot succeed at any depth (`hopeless`), or at this
  // one (`beyond_reach`), is then not tried, and those already under way when the limit is
  // first met are abandoned: every
  // nesting check fails until the outermost of them has returned. Its callers go back to where
  // it started, so nothing of it outlives the failure, and its abandoned insides are not
  // remembered.
  template <class Parse>
  auto remembering_failure(Attempt kind, Parse parse) -> decltype(parse()) {
    std::size_t start = pos_;
    if (too_deep_ && (abandoning_ || (!failed_ && hopeless(kind, start)))) return nullptr;
    if (too_deep_ && !failed_ && beyond_reach(kind, start, recursion_)) {
      // It would go past the limit here, so the attempts around it count as having met it.
      if (recursion_reached_ <= kMaxRecursion) recursion_reached_ = kMaxRecursion + 1;
      return nullptr;
    }
    if (const FailedAttempt* known = known_failure(kind)) {
      // What it took counts toward the attempts around it, as if parsed again: reused at another
      // depth, they must still meet the limits where it would. Only until the limit is first met:
      // after that the statement's error is settled, and counting there would keep the failures
      // around from being reused at other depths, each tried again over the rest of the text.
      if (!too_deep_) {
        depth_reached_ = std::max(depth_reached_, depth_ + known->depth_used);
        recursion_reached_ = std::max(recursion_reached_, recursion_ + known->recursion_used);
      }
      pos_ = known->end;
      if (known->failed) {
        failed_ = true;
        error_ = known->error;
      }
      return nullptr;
    }
    bool fresh = !failed_;
    int outer_depth_reached = depth_reached_, outer_recursion_reached = recursion_reached_;
    depth_reached_ = depth_;
    recursion_reached_ = recursion_;
    uint32_t edits = token_edits_;
    // Only the forms that can be hopeless are tracked: queries are the common attempt.
    const bool tracked = kind != Attempt::Query;
    Running running{kind, fresh, start, recursion_, running_};
    if (tracked) running_ = &running;
    auto result = parse();
    if (tracked) running_ = running.outer;
    int depth_used = depth_reached_ - depth_, recursion_used = recursion_reached_ - recursion_;
    if (depth_reached_ < outer_depth_reached) depth_reached_ = outer_depth_reached;
    if (recursion_reached_ < outer_recursion_reached) recursion_reached_ = outer_recursion_reached;
    if (abandoning_) {
      if (abandoning_ == &running) stop_abandoning();
      return nullptr;
    }
    if (!result && fresh && edits == token_edits_)
      remember_failure(kind, start, depth_used, recursion_used);
    return result;
  }
  // Whether taking that many more levels from here goes past the limits.
  bool past_limits(int depth_used, int recursion_used) const {
    return depth_ + depth_used > kMaxNestingDepth || recursion_ + recursion_used > kMaxRecursion;
  }
  const FailedAttempt* known_failure(Attempt kind) const;
  void remember_failure(Attempt kind, std::size_t start, int depth_used, int recursion_used);

  // --- where an INTERVAL's value ends ------------------------------------------------------------
  // An INTERVAL form whose value holds another (INTERVAL (...) + INTERVAL (...) + ... 1 DAY) is
  // tried first with the inner one as a form; where that fails for want of a unit, the inner
  // INTERVAL is a call, and the outer value goes on over the same operators the inner value
  // read. Each enclosing form of a chain would read the rest of it again. What an operator
  // symbol and the operators after it consume does not depend on what came before it, so where
  // an INTERVAL's value has read from an operator to an end that no unit follows, the value of
  // any other INTERVAL that reaches that operator in the same parser state ends there too, and
  // the form fails without reading it again. The levels are checked as for remembered failures.
  struct ValueEnd {
    std::size_t end;
    int depth, recursion;
    int depth_used, recursion_used;
    bool hit_limit;
    bool in_lambda_args;
    uint32_t token_edits;
  };
  const ValueEnd* known_value_end() const;
  void remember_value_end(const ValueStep& step, int depth_used, int recursion_used);

  // --- attempts that cannot succeed (parser_hopeless.cc) -----------------------------------------
  // Whether the CONVERT or INTERVAL form at token `start` cannot succeed, whatever the depth:
  // CONVERT's parenthesis is never closed or holds no ',' or USING of its own, or no date part
  // follows INTERVAL at its own bracket level. Never a query; never where a closing '>' could
  // yet be split from '>>' or '>=' (what an attempt changes there outlives it).
  bool hopeless(Attempt kind, std::size_t start);
  // Whether the form at `start`, begun at `recursion`, cannot succeed within kMaxRecursion: a
  // CONVERT whose expression opens with a longer chain of CONVERT (, signs and parentheses than
  // the recursive steps left. Same provisos as `hopeless`.
  bool beyond_reach(Attempt kind, std::size_t start, int recursion);
  void index_brackets();
  bool opens_angle(std::size_t i) const;  // the '<' at token i opens a type's angle brackets
  bool is_separator(uint32_t i) const;    // token i is a ',' or USING (none past the end)
  // At the first time the limit is met: abandons the outermost hopeless attempt under way.
  void abandon_hopeless_attempts();
  void stop_abandoning();

  // --- names (parser_names.cc) -------------------------------------------------------------------
  bool at_name_token(std::size_t k = 0) const;  // Word or QuotedName
  Ident make_ident(const Token& t);
  std::string_view unicode_unescape(std::string_view inner, char quote, char escape);
  bool parse_ident(Ident& out);
  bool parse_object_name(ObjectName& out, bool table_name = false);
  bool parse_ident_list_parens(List<Ident>& out);
  bool is_reserved_for_column_alias(const Token& t) const;
  bool is_reserved_for_table_alias(const Token& t) const;
  bool is_reserved_for_identifier(const Token& t) const;
  bool parse_optional_select_alias(SelectItem& item);
  TableAlias* parse_optional_table_alias();
  std::string_view unquote_string(const Token& t);

  // --- data types (parser_types.cc) --------------------------------------------------------------
  DataType* parse_data_type();
  bool parse_array_type(DataType* dt);
  bool parse_struct_type(DataType* dt);
  bool parse_map_type(DataType* dt);
  bool parse_named_type(DataType* dt);
  void parse_type_name_words(std::string_view first_word, ListBuilder<Ident>& words);
  bool parse_type_params(DataType* dt);
  void parse_type_suffix_words(DataType* dt, bool interval);
  DataType* parse_array_type_suffixes(DataType* dt);
  bool parse_struct_type_fields(List<StructTypeField>& out, Tok close);

  // --- expressions (parser_expr.cc) --------------------------------------------------------------
  Expr* parse_expr();
  Expr* parse_subexpr(int min_prec);
  Expr* parse_prefix();
  Expr* parse_infix(Expr* left, int prec);
  Expr* parse_double_colon_cast(Expr* left);
  Expr* parse_keyword_infix(Expr* left, int prec);
  Expr* parse_named_operator(Expr* left, int prec);
  Expr* parse_is(Expr* left);
  Expr* parse_between(Expr* left, bool negated);
  Expr* parse_collate(Expr* left);
  Expr* parse_operator_infix(Expr* left, int prec);
  int next_precedence();
  Expr* parse_postfix_access(Expr* left);
  Expr* parse_semi_structured(Expr* left);
  Expr* parse_word_expr();
  Expr* parse_keyword_expr(bool& handled);
  bool has_call_form_of_its_own(const Token& t) const;
  bool is_plain_function_name(const Token& t) const;
  Expr* parse_word_literal(bool& handled);
  Expr* parse_name_or_call();
  Expr* parse_exists();
  Expr* parse_not();
  Expr* parse_interval_with_unit();
  Expr* parse_match_against();
  Expr* parse_grouping_sets();
  Expr* parse_cube_rollup();
  Expr* parse_paren_expr();
  Expr* parse_function_call(ObjectName name, uint32_t pos);
  void mark_date_part_arg(Function* f);
  bool parse_function_args(Function* f);
  bool parse_function_arg(FunctionArg& arg);
  bool parse_function_tail(Function* f);
  WindowSpec* parse_window_spec();
  bool parse_order_by_list(List<OrderByExpr>& out);
  bool parse_expr_list(List<Expr*>& out);
  bool parse_paren_expr_list(List<Expr*>& out);
  Expr* parse_case();
  Expr* parse_cast(CastKind kind);
  Expr* parse_extract();
  Expr* parse_ceil_floor(bool ceil);
  Expr* parse_position();
  Expr* parse_substring(bool substr);
  Expr* parse_trim();
  Expr* parse_overlay();
  Expr* parse_convert();
  Expr* parse_interval();
  Expr* parse_interval_value();
  Expr* parse_array_expr(bool keyword);
  Expr* parse_struct_literal();
  Expr* parse_dictionary(bool map);
  Expr* parse_lambda_or_expr();
  Expr* parse_wildcard_options(Expr* wildcard);
  WildcardOptions* parse_wildcard_option_list();
  Expr* parse_in(Expr* left, bool negated);
  // operator_prec: the precedence of ~~ and its kin when written as an operator, else 0.
  Expr* parse_like(Expr* left, LikeKind kind, bool negated, int operator_prec = 0);
  Literal* make_literal(const Token& t, LiteralKind kind);
  bool starts_query(std::size_t k = 0) const;
  // At '(': whether a query starts after it and any further opening parentheses.
  bool paren_opens_query() const;
  bool paren_has_top_level_kw(Keyword kw) const;
  // The text of tokens [first, last) with comments dropped and each run of white space made
  // one space, so that clauses kept as text render the same however they were laid out.
  std::string_view joined_tokens(std::size_t first, std::size_t last);

  // The source text from the current token up to (not including) the first token at nesting
  // depth 0 for which `stop` holds, or the first ';' at any depth (a statement's end even where a
  // bracket is left open: the text must not run into the next statement); consumes it.
  template <class Stop>
  std::string_view capture_until(Stop stop) {
    std::size_t first = pos_;
    int nest = 0;
    while (!at(Tok::End) && !at(Tok::Error)) {
      if (at(Tok::Semicolon) || (nest == 0 && stop())) break;
      if (at(Tok::LParen) || at(Tok::LBracket)) ++nest;
      if (at(Tok::RParen) || at(Tok::RBracket)) {
        if (nest == 0) break;
        --nest;
      }
      advance();
    }
    return joined_tokens(first, pos_);
  }
  bool at_json_clause() const;
  bool trailing_comma_end() const;

  // --- queries (parser_query.cc) -----------------------------------------------------------------
  Query* parse_query();
  Query* parse_query_here();
  Query* parse_query_after_with(With* with, uint32_t pos);
  With* parse_with();
  SetExpr* parse_set_expr(int min_prec);
  SetExpr* parse_set_primary();
  Select* parse_select();
  Select* parse_from_first();
  bool parse_select_body(Select* s);
  bool parse_select_items(Select* s);
  bool parse_select_into(Select* s);
  bool parse_select_tail(Select* s);
  Values* parse_values();
  Select* parse_pivot_statement();
  bool parse_query_tail(Query* q);
  // BigQuery pipe syntax (parser_pipe.cc)
  bool at_pipe(std::size_t k = 0) const {
    return at(Tok::Pipe, k) && at(Tok::Gt, k + 1) && !peek(k + 1).space_before;
  }
  Query* parse_pipe_operator(Query* q);
  Query* wrap_query(Query* q, TableAlias* alias);
  Query* from_only_query(TableFactor* relation, uint32_t pos, uint32_t query_pos, With* with);
  Select* pipe_target(Query*& q);
  Query* pipe_select(Query* q, uint32_t pos);
  Query* pipe_where(Query* q);
  template <class T, class ParseOne>
  Query* pipe_star_with(Query* q, uint32_t pos, std::vector<T>& scratch,
                        List<T> WildcardOptions::*field, ParseOne parse_one);
  Query* pipe_set(Query* q, uint32_t pos);
  Query* pipe_drop(Query* q, uint32_t pos);
  Query* pipe_rename(Query* q, uint32_t pos);
  Query* pipe_aggregate(Query* q);
  Query* pipe_order_by(Query* q);
  Query* pipe_limit(Query* q);
  Query* pipe_as(Query* q);
  Query* pipe_set_operation(Query* q);
  Query* pipe_join(Query* q);
  TableFactor*& pipe_last_relation(Query*& q);
  Query* pipe_tablesample(Query* q);
  Query* pipe_pivot(Query* q);
  Query* pipe_call(Query* q, uint32_t pos);

  // --- FROM (parser_from.cc) ---------------------------------------------------------------------
  bool parse_from_list(List<TableWithJoins>& out);
  bool parse_table_with_joins(TableWithJoins& out);
  TableFactor* parse_table_factor();
  TableFactor* parse_named_table();
  TableFactor* parse_factor_suffixes(TableFactor* f);
  bool parse_join(Join& join, bool& found);
  TableSample* parse_table_sample();
  TimeTravel* parse_time_travel();
  TableFactor* parse_pivot(TableFactor* table);
  TableFactor* parse_unpivot(TableFactor* table);
  bool parse_lateral_views(List<LateralView>& out);
  // Table functions with clauses of their own (parser_from_special.cc).
  bool at_match_recognize() const;
  TableFactor* parse_match_recognize(TableFactor* table);
  TableFactor* parse_json_table(bool lateral);
  TableFactor* parse_xml_table(bool lateral);
  TableFactor* parse_semantic_view();
  bool parse_table_function_columns(List<TableFunctionColumn>& out, bool parenthesized);

  // --- statements (parser_statement.cc) ----------------------------------------------------------
  Statement* parse_statement();
  bool skip_to_statement_end();
  bool skip_balanced_until_query(std::size_t& query_at);

  std::string_view sql_;
  const DialectTraits& traits_;
  Arena& arena_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;      // nesting levels (Level)
  int recursion_ = 0;  // recursive steps (Depth)
  bool too_deep_ = false;
  ParseError too_deep_error_;
  // The recursive steps still allowed once a statement has met the nesting limit, over the
  // whole text; out_of_steps_ once they have run out.
  std::size_t steps_past_limit_left_ = 0;
  bool out_of_steps_ = false;
  bool failed_ = false;
  bool in_lambda_args_ = false;
  ParseError error_;
  ParseError furthest_;
  bool has_furthest_ = false;
  Scratch scratch_;
  // Closing '>' tokens split from '>>' change the tokens: what failed before they changed may not
  // fail after, so a remembered failure holds only while this count stays the same.
  uint32_t token_edits_ = 0;
  int depth_reached_ = 0;      // the deepest depth_ reached so far, for depth_used
  int recursion_reached_ = 0;  // likewise recursion_
  // Per token and kind of attempt: 1 + an index into failed_attempts_, or 0.
  std::vector<uint32_t> failed_attempt_at_;
  std::vector<FailedAttempt> failed_attempts_;
  // Per token: 1 + an index into value_ends_, or 0.
  std::vector<uint32_t> value_end_at_;
  std::vector<ValueEnd> value_ends_;
  // Built on first use by index_brackets(): per token, where an opening bracket closes, and the
  // first date part, and the first ',' or USING, at the token's own bracket level from it on
  // (kNoToken when there is none).
  // An opening bracket closed by another kind, or open where a brace met another kind
  // (kMismatched), hides what it holds and what follows it at its level.
  static constexpr uint32_t kNoToken = ~uint32_t{0};
  static constexpr uint32_t kMismatched = kNoToken - 1;
  bool brackets_indexed_ = false;
  std::vector<uint32_t> bracket_close_;
  std::vector<uint32_t> date_part_ahead_;
  std::vector<uint32_t> separator_ahead_;
  std::vector<bool> split_gt_ahead_;  // a '<' at or after the token, with a '>>' or '>=' after it
  std::vector<uint32_t> angles_before_;  // how many types' angle brackets open before the token
  // From the token on, how many CONVERT (, signs and parentheses follow one another, each of
  // which is read a recursive step deeper than the one before.
  std::vector<uint32_t> convert_chain_;
  // The CONVERT and INTERVAL attempts under way, innermost first, each on its own stack frame.
  struct Running {
    Attempt kind;
    bool fresh;  // started without a failure pending
    std::size_t start;
    int recursion;  // recursion_ when it started
    const Running* outer;
  };
  const Running* running_ = nullptr;
  // The attempt being abandoned, if any. While it is, recursion_ carries kAbandoned on top so
  // that every nesting check fails.
  const Running* abandoning_ = nullptr;
  static constexpr int kAbandoned = 1 << 24;
};

}  // namespace tovu::sql::detail
