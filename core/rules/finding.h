// What a Rule says about one Change: the Rule that fired with its payload, and its Severity.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/model/model.h"
#include "core/rules/rule_id.h"

namespace tovu::rules {

using model::ColumnName;
using model::JoinKind;
using model::NodeId;

// The variant index is the RuleId of the Rule that fired.
class FindingKind {
 public:
  // `reached`/`reached_column`: the downstream column the Finding concerns.
  struct ColumnRemovedWithActiveReferences {
    // The node whose change is judged; `node()` reads this member from every alternative.
    NodeId node;
    ColumnName column;
    NodeId reached;
    ColumnName reached_column;
    friend bool operator==(const ColumnRemovedWithActiveReferences&,
                           const ColumnRemovedWithActiveReferences&) = default;
  };
  struct ColumnTypeNarrowed {
    NodeId node;
    ColumnName column;
    std::string from_type;
    std::string to_type;
    friend bool operator==(const ColumnTypeNarrowed&, const ColumnTypeNarrowed&) = default;
  };
  struct JoinCardinalityLoosened {
    NodeId node;
    // The defaults give a default-constructed payload fixed values, which matters because equality
    // compares member by member.
    std::size_t position = 0;
    JoinKind from_kind = JoinKind::Inner;
    JoinKind to_kind = JoinKind::Inner;
    friend bool operator==(const JoinCardinalityLoosened&,
                           const JoinCardinalityLoosened&) = default;
  };
  struct ColumnAdded {
    NodeId node;
    ColumnName column;
    friend bool operator==(const ColumnAdded&, const ColumnAdded&) = default;
  };
  struct ColumnExpressionChanged {
    NodeId node;
    ColumnName column;
    NodeId reached;
    ColumnName reached_column;
    friend bool operator==(const ColumnExpressionChanged&,
                           const ColumnExpressionChanged&) = default;
  };
  struct StructFieldRemoved {
    NodeId node;
    ColumnName column;
    // The field's name as a plain string, not an interned identifier.
    std::string field;
    friend bool operator==(const StructFieldRemoved&, const StructFieldRemoved&) = default;
  };
  struct StructFieldAdded {
    NodeId node;
    ColumnName column;
    std::string field;
    friend bool operator==(const StructFieldAdded&, const StructFieldAdded&) = default;
  };
  struct StructFieldTypeNarrowed {
    NodeId node;
    ColumnName column;
    std::string field;
    std::string from_type;
    std::string to_type;
    friend bool operator==(const StructFieldTypeNarrowed&,
                           const StructFieldTypeNarrowed&) = default;
  };

  using Value = std::variant<ColumnRemovedWithActiveReferences, ColumnTypeNarrowed,
                             JoinCardinalityLoosened, ColumnAdded, ColumnExpressionChanged,
                             StructFieldRemoved, StructFieldAdded, StructFieldTypeNarrowed>;

  // Any payload type, or anything the variant can be built from, converts implicitly, so a payload
  // struct can be passed where a FindingKind is expected.
  template <typename T>
  requires std::is_constructible_v<Value, T&&> FindingKind(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

  // Relies on the alternatives of `Value` being listed in RuleId order; moving or inserting an
  // alternative changes the rule reported.
  RuleId rule() const { return static_cast<RuleId>(value_.index()); }
  std::size_t index() const { return value_.index(); }
  const Value& value() const { return value_; }

  template <typename T>
  const T* get_if() const {
    // Null when another alternative is held.
    return std::get_if<T>(&value_);
  }
  template <typename F>
  decltype(auto) visit(F&& f) const {
    // The visitor must accept every alternative, as std::visit requires; its result type is passed
    // through unchanged.
    return std::visit(std::forward<F>(f), value_);
  }

  // Every variant names the node of the change it judges.
  const NodeId& node() const {
    // Compiles only while every alternative has a NodeId member named `node`.
    return std::visit([](const auto& k) -> const NodeId& { return k.node; }, value_);
  }

  // Two kinds are equal only when they hold the same alternative with equal members.
  friend bool operator==(const FindingKind&, const FindingKind&) = default;

 private:
  Value value_;
};

// A fired Rule's payload together with its severity; two Findings are equal only when both parts
// match.
struct Finding {
  FindingKind kind;
  Severity severity;
  friend bool operator==(const Finding&, const Finding&) = default;
};

}  // namespace tovu::rules
