// Why a lineage target could not be resolved or traced.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/model/model.h"

namespace tovu::lineage {

class LineageError {
 public:
  struct ModelNotFound {
    std::string name;
    friend bool operator==(const ModelNotFound&, const ModelNotFound&) = default;
  };
  // `candidates`: the ids of every node of that name, in project node order.
  struct AmbiguousModel {
    std::string name;
    std::vector<model::NodeId> candidates;
    friend bool operator==(const AmbiguousModel&, const AmbiguousModel&) = default;
  };
  // `model` is the name the caller passed, not the resolved id.
  struct ColumnNotFound {
    std::string model;
    std::string column;
    friend bool operator==(const ColumnNotFound&, const ColumnNotFound&) = default;
  };
  using Value = std::variant<ModelNotFound, AmbiguousModel, ColumnNotFound>;

  LineageError(ModelNotFound e) : value_(std::move(e)) {}   // NOLINT: implicit by design
  LineageError(AmbiguousModel e) : value_(std::move(e)) {}  // NOLINT
  LineageError(ColumnNotFound e) : value_(std::move(e)) {}  // NOLINT

  const Value& value() const { return value_; }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The complete user message, names and ids in quoted form.
  std::string message() const;

  friend bool operator==(const LineageError&, const LineageError&) = default;

 private:
  Value value_;
};

}  // namespace tovu::lineage
