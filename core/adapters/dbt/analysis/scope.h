// The values of the column-level SQL analysis: what one relation of a query provides
// (`LocalSchema`), one analysed output column (`ResolvedColumn`), and the two scopes a query is
// analysed in. Plain values: copying one copies everything it holds.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/model.h"

namespace tovu::adapters::dbt {

// One upstream column a column reads: the relation and the column name as the query (or the
// upstream column list) writes it, never normalised.
struct OriginPair {
  model::Upstream upstream;
  std::string column;
  friend bool operator==(const OriginPair&, const OriginPair&) = default;
};

struct ResolvedColumn {
  std::string name;
  std::vector<OriginPair> origins;  // first-seen order, no duplicates
  std::optional<std::string> expression;
  std::optional<std::vector<model::StructField>> struct_fields;
  friend bool operator==(const ResolvedColumn&, const ResolvedColumn&) = default;
};

// What one relation of a query provides.
class LocalSchema {
 public:
  struct Node {
    model::NodeId id;
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Origin {
    model::OriginId id;
    friend bool operator==(const Origin&, const Origin&) = default;
  };
  struct Columns {
    std::vector<ResolvedColumn> columns;
    friend bool operator==(const Columns&, const Columns&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  // Several FROM items of one SELECT share a scope name; their schemas in FROM order.
  struct Ambiguous {
    std::vector<LocalSchema> members;
    friend bool operator==(const Ambiguous& a, const Ambiguous& b);
  };
  using Value = std::variant<Node, Origin, Columns, Unknown, Ambiguous>;

  LocalSchema() : value_(Unknown{}) {}
  static LocalSchema node(model::NodeId id) { return LocalSchema(Node{std::move(id)}); }
  static LocalSchema origin(model::OriginId id) { return LocalSchema(Origin{std::move(id)}); }
  static LocalSchema columns(std::vector<ResolvedColumn> cols) {
    return LocalSchema(Columns{std::move(cols)});
  }
  static LocalSchema unknown() { return LocalSchema(Unknown{}); }
  static LocalSchema ambiguous(std::vector<LocalSchema> members) {
    return LocalSchema(Ambiguous{std::move(members)});
  }

  const Value& value() const { return value_; }
  Value& value() { return value_; }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value_);
  }

  // The `Upstream` of a Node or Origin schema; none for the other alternatives.
  std::optional<model::Upstream> upstream() const;

  friend bool operator==(const LocalSchema& a, const LocalSchema& b) {
    return a.value_ == b.value_;
  }

 private:
  explicit LocalSchema(Value v) : value_(std::move(v)) {}
  Value value_;
};

inline bool operator==(const LocalSchema::Ambiguous& a, const LocalSchema::Ambiguous& b) {
  return a.members == b.members;
}

// Hashes texts so that scopes can be searched with a name view from the syntax tree.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// Common-table-expression name (exact text) to its schema. Each WITH fills a scope of its own,
// looked up before those of the queries around it, so its names are not seen outside its query.
using CteScope = std::unordered_map<std::string, LocalSchema, TextHash, std::equal_to<>>;

// The scope of one SELECT block: scope name (exact text) to schema; a name shared by several FROM
// items is one entry holding `LocalSchema::Ambiguous`.
using RelationScope = std::unordered_map<std::string, LocalSchema, TextHash, std::equal_to<>>;

// Adds `fresh` to `acc`, leaving out pairs `acc` already holds, so a list names each upstream column
// once, at its first appearance.
void append_new_origins(std::vector<OriginPair>& acc, std::vector<OriginPair> fresh);

}  // namespace tovu::adapters::dbt
