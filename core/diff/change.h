// One difference between the Baseline and the current project, as found by `diff::diff`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/model/model.h"

namespace tovu::diff {

using model::ColumnName;
using model::JoinKind;
using model::NodeId;

// The variant order is fixed: the Rules dispatch on it and the report keeps it.
class Change {
 public:
  struct ColumnAdded {
    NodeId node;
    ColumnName column;
    friend bool operator==(const ColumnAdded&, const ColumnAdded&) = default;
  };
  struct ColumnRemoved {
    NodeId node;
    ColumnName column;
    friend bool operator==(const ColumnRemoved&, const ColumnRemoved&) = default;
  };
  struct ColumnTypeChanged {
    NodeId node;
    ColumnName column;
    std::string from_type;
    std::string to_type;
    friend bool operator==(const ColumnTypeChanged&, const ColumnTypeChanged&) = default;
  };
  // Either side may be absent, never both.
  struct ColumnExpressionChanged {
    NodeId node;
    ColumnName column;
    std::optional<std::string> from_expression;
    std::optional<std::string> to_expression;
    friend bool operator==(const ColumnExpressionChanged&,
                           const ColumnExpressionChanged&) = default;
  };
  // `position` indexes the current node's join list; a join only deleted sits at the index of
  // the next current join (the list's length when it came last).
  struct JoinChanged {
    NodeId node;
    std::size_t position = 0;
    std::optional<JoinKind> from_kind;
    std::optional<JoinKind> to_kind;
    friend bool operator==(const JoinChanged&, const JoinChanged&) = default;
  };
  struct StructFieldAdded {
    NodeId node;
    ColumnName column;
    std::string field;
    friend bool operator==(const StructFieldAdded&, const StructFieldAdded&) = default;
  };
  struct StructFieldRemoved {
    NodeId node;
    ColumnName column;
    std::string field;
    friend bool operator==(const StructFieldRemoved&, const StructFieldRemoved&) = default;
  };
  struct StructFieldTypeChanged {
    NodeId node;
    ColumnName column;
    std::string field;
    std::string from_type;
    std::string to_type;
    friend bool operator==(const StructFieldTypeChanged&, const StructFieldTypeChanged&) = default;
  };

  using Value =
      std::variant<ColumnAdded, ColumnRemoved, ColumnTypeChanged, ColumnExpressionChanged,
                   JoinChanged, StructFieldAdded, StructFieldRemoved, StructFieldTypeChanged>;

  template <typename T>
  requires std::is_constructible_v<Value, T&&> Change(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

  // The variant index, 0 to 7, in the order above.
  std::size_t index() const { return value_.index(); }
  const Value& value() const { return value_; }

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <typename F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), value_);
  }

  // Every variant names the node it lies in.
  const NodeId& node() const {
    return std::visit([](const auto& c) -> const NodeId& { return c.node; }, value_);
  }

  friend bool operator==(const Change&, const Change&) = default;

 private:
  Value value_;
};

}  // namespace tovu::diff
