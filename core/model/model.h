// The in-memory picture of one compiled dbt project: models and seeds with their output columns,
// the sources feeding them, and the lineage edges between all of these. Plain values only; a
// loaded project is never changed after the loader returns it. Identifier texts are kept once
// for the whole run (see `intern`).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tovu::model {

// Every distinct id and column-name text is kept once for the whole run, with its hash, and
// identifiers refer to it: a project of 50,000 models names each node in dozens of edges, and a
// check holds two projects that share nearly all their ids. Kept texts are never given back.
struct InternedText {
  std::string text;
  std::size_t hash = 0;
};
// The one kept copy of `text` (safe to call from any thread).
const InternedText* intern(std::string_view text);

// One text, compared and hashed byte for byte. The tag keeps the three id kinds apart. As every
// text is kept once, two identifiers are equal exactly when they refer to the same kept text.
template <typename Tag>
class Ident {
 public:
  Ident() : text_(intern({})) {}
  explicit Ident(std::string_view text) : text_(intern(text)) {}
  explicit Ident(const std::string& text) : text_(intern(text)) {}
  explicit Ident(const char* text) : text_(intern(text)) {}

  const std::string& str() const { return text_->text; }
  std::string_view view() const { return text_->text; }
  // Equal to std::hash<std::string_view> of the text.
  std::size_t hash() const { return text_->hash; }

  friend bool operator==(const Ident& a, const Ident& b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const Ident& a, const Ident& b) {
    if (a.text_ == b.text_) return std::strong_ordering::equal;
    return a.view() <=> b.view();
  }
  friend std::ostream& operator<<(std::ostream& os, const Ident& id) {
    // Width and fill never apply: the full text, unpadded. The width is still consumed, as by
    // any formatted output, so that it does not pad whatever is written next.
    os.write(id.str().data(), static_cast<std::streamsize>(id.str().size()));
    os.width(0);
    return os;
  }

 private:
  const InternedText* text_;
};

struct NodeIdTag {};
struct OriginIdTag {};
struct ColumnNameTag {};
using NodeId = Ident<NodeIdTag>;
using OriginId = Ident<OriginIdTag>;
using ColumnName = Ident<ColumnNameTag>;

struct StructField {
  std::string name;
  std::optional<std::string> data_type;
  friend bool operator==(const StructField&, const StructField&) = default;
};

struct Column {
  ColumnName name;
  std::optional<std::string> data_type;
  std::optional<std::string> expression;
  std::optional<std::vector<StructField>> struct_fields;
  friend bool operator==(const Column&, const Column&) = default;
};

enum class JoinKind : std::uint8_t { Inner = 0, Left = 1, Right = 2, Full = 3, Cross = 4 };
std::string_view join_kind_text(JoinKind kind);

// How dbt builds a node. `Other` keeps the manifest's text as written.
class Materialization {
 public:
  enum class Kind : std::uint8_t { Table, View, Incremental, Ephemeral, Other };

  static Materialization table() { return Materialization(Kind::Table, {}); }
  static Materialization view() { return Materialization(Kind::View, {}); }
  static Materialization incremental() { return Materialization(Kind::Incremental, {}); }
  static Materialization ephemeral() { return Materialization(Kind::Ephemeral, {}); }
  static Materialization other(std::string text) {
    return Materialization(Kind::Other, std::move(text));
  }
  // The manifest's `materialized` setting; absent means a view. Only the exact lower-case
  // names are recognised: "Table" is Other("Table").
  static Materialization from_setting(const std::optional<std::string_view>& setting);

  Materialization() = default;
  Kind kind() const { return kind_; }
  std::string_view text() const;
  friend bool operator==(const Materialization&, const Materialization&) = default;

 private:
  Materialization(Kind kind, std::string other) : kind_(kind), other_(std::move(other)) {}
  Kind kind_ = Kind::View;
  std::string other_;
};

struct Node {
  NodeId id;
  std::string name;
  std::vector<Column> columns;
  std::vector<JoinKind> joins;
  Materialization materialization;
};

struct Origin {
  OriginId id;
  std::string name;
};

// The upstream end of a lineage edge: a node or a source.
class Upstream {
 public:
  static Upstream node(NodeId id) { return Upstream(std::move(id)); }
  static Upstream origin(OriginId id) { return Upstream(std::move(id)); }

  bool is_node() const { return std::holds_alternative<NodeId>(value_); }
  bool is_origin() const { return std::holds_alternative<OriginId>(value_); }
  // Only valid for the matching alternative.
  const NodeId& node_id() const { return std::get<NodeId>(value_); }
  const OriginId& origin_id() const { return std::get<OriginId>(value_); }
  // The id text of whichever alternative this is.
  const std::string& id_text() const;

  friend bool operator==(const Upstream&, const Upstream&) = default;

 private:
  explicit Upstream(NodeId id) : value_(std::move(id)) {}
  explicit Upstream(OriginId id) : value_(std::move(id)) {}
  std::variant<NodeId, OriginId> value_;
};

struct ColumnPair {
  ColumnName upstream_column;
  ColumnName downstream_column;
  friend bool operator==(const ColumnPair&, const ColumnPair&) = default;
};

struct LineageEdge {
  Upstream upstream;
  NodeId downstream;
  std::optional<ColumnPair> column;  // present for column-level edges
  friend bool operator==(const LineageEdge&, const LineageEdge&) = default;
};

// An upstream column a model's SQL names where no column-level edge of that model records it:
// a join key, a filter, a grouping or window key, a condition, a column of a common table
// expression that never reaches the output. A model's column-level edges and these together are
// every upstream column its statement refers to. They carry no value: lineage never follows them.
struct ColumnReference {
  Upstream upstream;
  ColumnName column;
  friend bool operator==(const ColumnReference&, const ColumnReference&) = default;
};

struct NodeReferences {
  NodeId node;
  std::vector<ColumnReference> references;  // distinct
};

struct IdentHash {
  template <typename Tag>
  std::size_t operator()(const Ident<Tag>& id) const noexcept {
    return id.hash();
  }
};

struct ParsedProject {
  std::vector<Node> nodes;
  std::vector<Origin> origins;
  std::vector<LineageEdge> edges;
  std::unordered_set<NodeId, IdentHash> seeds;
  // Only the models that have any, in `nodes` order.
  std::vector<NodeReferences> references;

  // The first node with this id, in list order, or null.
  const Node* node(const NodeId& id) const;
};

// Takes the project over and never frees it, for a command about to finish: handing hundreds of
// thousands of nodes, columns and edges back to the allocator one by one is time spent for
// nothing when the process ends right after.
void keep_until_exit(ParsedProject&& project);

}  // namespace tovu::model

template <typename Tag>
struct std::hash<tovu::model::Ident<Tag>> {
  std::size_t operator()(const tovu::model::Ident<Tag>& id) const noexcept { return id.hash(); }
};
