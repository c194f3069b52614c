// Attempts that the brackets alone show cannot succeed. A form that parses consumes whole
// bracket pairs: it cannot end inside a bracket it opened, nor go past one opened before it.
#include "lib/sql/parser_internal.h"

namespace tovu::sql::detail {

using K = Keyword;

namespace {

Tok closing_of(Tok open) {
  switch (open) {
    case Tok::LParen: return Tok::RParen;
    case Tok::LBracket: return Tok::RBracket;
    default: return Tok::RBrace;
  }
}

bool opens(Tok t) { return t == Tok::LParen || t == Tok::LBracket || t == Tok::LBrace; }
bool closes(Tok t) { return t == Tok::RParen || t == Tok::RBracket || t == Tok::RBrace; }

}  // namespace

bool Parser::is_separator(uint32_t i) const {
  if (i >= tokens_.size()) return false;  // none, or not told
  const Token& t = tokens_[i];
  return t.type == Tok::Comma || (t.type == Tok::Word && t.keyword == K::USING);
}

bool Parser::opens_angle(std::size_t i) const {
  if (tokens_[i].type != Tok::Lt || i == 0 || tokens_[i - 1].type != Tok::Word) return false;
  const std::string_view word = text(tokens_[i - 1]);
  for (std::string_view type : {"ARRAY", "STRUCT", "ROW", "OBJECT", "MAP"}) {
    if (iequals(word, type)) return true;
  }
  return false;
}

void Parser::index_brackets() {
  brackets_indexed_ = true;
  const std::size_t n = tokens_.size();
  bracket_close_.assign(n, kNoToken);
  angles_before_.assign(n + 1, 0);
  std::vector<uint32_t> open;
  for (std::size_t i = 0; i < n; ++i) {
    const Tok t = tokens_[i].type;
    angles_before_[i + 1] = angles_before_[i] + (t == Tok::Lt && opens_angle(i));
    if (opens(t)) {
      open.push_back(static_cast<uint32_t>(i));
    } else if (closes(t) && !open.empty()) {
      const Tok open_type = tokens_[open.back()].type;
      if (closing_of(open_type) == t) {
        bracket_close_[open.back()] = static_cast<uint32_t>(i);
        open.pop_back();
      } else if (open_type != Tok::LBrace && t != Tok::RBrace) {
        // ( ] and [ ): text kept as written takes any closing bracket for the innermost one
        // open, every other construct fails there. What lies inside such a pair is told
        // nothing of; the brackets around it pair the same either way.
        bracket_close_[open.back()] = kMismatched;
        open.pop_back();
      } else {
        // Text kept as written passes over braces, so from here on it may pair the brackets
        // still open otherwise: none of them is told anything of.
        for (uint32_t o : open) bracket_close_[o] = kMismatched;
        open.clear();
      }
    }
  }
  date_part_ahead_.assign(n + 1, kNoToken);
  separator_ahead_.assign(n + 1, kNoToken);
  split_gt_ahead_.assign(n + 1, false);
  convert_chain_.assign(n + 2, 0);
  bool split_after = false;  // a '>>' or '>=' after the token
  for (std::size_t i = n; i-- > 0;) {
    const Token& t = tokens_[i];
    if (t.type == Tok::Word && t.keyword == K::CONVERT && i + 1 < n &&
        tokens_[i + 1].type == Tok::LParen) {
      convert_chain_[i] = convert_chain_[i + 2] + 1;
    } else if (t.type == Tok::Minus || t.type == Tok::Plus) {
      convert_chain_[i] = convert_chain_[i + 1] + 1;
    } else if (t.type == Tok::LParen && bracket_close_[i] < kMismatched &&
               (bracket_close_[i] + 1 >= n || tokens_[bracket_close_[i] + 1].type != Tok::Arrow)) {
      // Not (x, y) -> body: a lambda's parameters may hold types whose parentheses are kept
      // as text.
      convert_chain_[i] = convert_chain_[i + 1] + 1;
    }
    // Only a '>' that closes an angle bracket opened after the start is split, and only a type
    // opens one: ARRAY<, STRUCT<, MAP< and their kin, never a '<' that compares.
    const bool angle = angles_before_[i + 1] != angles_before_[i];
    split_gt_ahead_[i] = split_gt_ahead_[i + 1] || (split_after && angle);
    split_after = split_after || t.type == Tok::ShiftRight || t.type == Tok::GtEq;
    if (opens(t.type)) {
      const uint32_t close = bracket_close_[i];
      if (close == kMismatched) {
        // Anything may lie beyond: taken as found here.
        date_part_ahead_[i] = static_cast<uint32_t>(i);
        separator_ahead_[i] = static_cast<uint32_t>(i);
      } else if (close != kNoToken) {
        date_part_ahead_[i] = date_part_ahead_[close + 1];
        separator_ahead_[i] = separator_ahead_[close + 1];
      }
    } else if (!closes(t.type) && t.type != Tok::Semicolon) {  // no form goes past a ';'
      const bool date_part = t.type == Tok::Word && is_date_part(text(t));
      const auto here = static_cast<uint32_t>(i);
      // An INTERVAL's value ends at a ',' of its own level, unless a type's angle brackets,
      // which may hold one, open before it: taken as found there.
      date_part_ahead_[i] = date_part || angle     ? here
                            : t.type == Tok::Comma ? kNoToken
                                                   : date_part_ahead_[i + 1];
      separator_ahead_[i] = is_separator(here) ? here : separator_ahead_[i + 1];
    }
  }
}

bool Parser::hopeless(Attempt kind, std::size_t start) {
  if (kind == Attempt::Query) return false;
  if (!brackets_indexed_) index_brackets();
  if (start + 1 >= tokens_.size() || split_gt_ahead_[start]) return false;
  if (kind == Attempt::Convert) {
    // CONVERT ( expr , type ) or CONVERT ( expr USING charset ): the ',' or USING comes at the
    // level of the parenthesis, which must close.
    // Nor is it closed by another kind of bracket: only text kept as written passes over
    // that, and such text stops at a closing bracket of its own level.
    if (bracket_close_[start + 1] >= kMismatched || start + 2 >= tokens_.size()) return true;
    const uint32_t first = separator_ahead_[start + 2];
    if (first == kNoToken) return true;
    // Only one: neither the expression nor the type holds a ',' or USING of that level, but
    // for a type's angle brackets (STRUCT<a INT, b INT>).
    return is_separator(first) && is_separator(separator_ahead_[first + 1]) &&
           angles_before_[bracket_close_[start + 1]] == angles_before_[start];
  }
  // INTERVAL expr unit: the unit comes after at least one token of the expression.
  std::size_t value = start + 1;
  const Token& first = tokens_[value];
  if (first.type == Tok::Word && is_date_part(text(first))) ++value;
  return date_part_ahead_[value] == kNoToken;
}

bool Parser::beyond_reach(Attempt kind, std::size_t start, int recursion) {
  if (kind != Attempt::Convert) return false;
  if (!brackets_indexed_) index_brackets();
  if (start + 2 >= tokens_.size() || split_gt_ahead_[start]) return false;
  // The expression is read one recursive step deeper. What it opens with is read one step
  // deeper again where that is a CONVERT ( (a form or a call, either of which reads what its
  // parenthesis holds), a sign (its operand), or a parenthesis (a query, a tuple or an
  // expression inside); nothing reads them by skipping over the text inside. A chain of k of
  // them needs k steps more.
  return recursion + 1 + static_cast<int>(convert_chain_[start + 2]) > kMaxRecursion;
}

void Parser::abandon_hopeless_attempts() {
  const Running* outermost = nullptr;
  for (const Running* r = running_; r != nullptr; r = r->outer) {
    if (r->fresh && (hopeless(r->kind, r->start) || beyond_reach(r->kind, r->start, r->recursion))) {
      outermost = r;
    }
  }
  if (outermost == nullptr) return;
  abandoning_ = outermost;
  recursion_ += kAbandoned;
}

void Parser::stop_abandoning() {
  abandoning_ = nullptr;
  recursion_ -= kAbandoned;
}

}  // namespace tovu::sql::detail
