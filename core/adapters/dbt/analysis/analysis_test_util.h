// A small hand-made project for the SQL analysis tests: relation triples of upstream models and
// one source, with known column lists, and helpers that print analysis results compactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/dbt/analysis/output_columns.h"
#include "core/adapters/dbt/analysis/query_analysis.h"
#include "core/adapters/dbt/analysis/scope.h"
#include "core/adapters/dbt/manifest/catalog_columns.h"
#include "core/adapters/dbt/manifest/relation_index.h"
#include "lib/sql/dialect.h"
#include "lib/sql/parser.h"

namespace tovu::adapters::dbt::testing {

// relations maps database, schema and name triples to upstream nodes or to the one source. known
// holds each node's column list. catalog holds column lists keyed by the source's id text.
struct MiniProject {
  RelationIndex relations;
  KnownColumns known;
  CatalogColumns catalog;

  MiniProject() {
    using model::ColumnName;
    using model::NodeId;
    // Registers both the relation and the node's column list, so each model here can be reached by
    // name and has known columns.
    auto add_model = [&](std::string db, std::string schema, std::string name, std::string id,
                         std::vector<std::string> cols) {
      relations.insert_or_assign(RelationKey{db, schema, name}, model::Upstream::node(NodeId(id)));
      std::vector<ColumnName> names;
      for (auto& c : cols) names.emplace_back(c);
      known.insert_or_assign(NodeId(id), std::move(names));
    };
    add_model("db", "s", "a", "model.p.a", {"id", "x", "y"});
    add_model("db", "s", "b", "model.p.b", {"id", "x", "z"});
    add_model("db", "s", "c", "model.p.c", {"id", "x"});
    add_model("db", "s", "t", "model.p.t", {"id", "s", "arr", "col"});
    // Shares schema and name with model.p.t and differs only in database, so each resolves to its
    // own node.
    add_model("db2", "s", "t", "model.q.t", {"id", "w"});
    add_model("db", "s", "m1", "model.p.m1", {"id", "k"});
    add_model("db", "s", "m2", "model.p.m2", {"id"});
    add_model("analytics", "dbt", "orders", "model.p.orders", {"order_id", "amount"});
    // The source gets no entry in known. Its columns come only from catalog under
    // "source.p.r.src", with one name upper-cased.
    relations.insert_or_assign(RelationKey{"raw", "r", "src"},
                               model::Upstream::origin(model::OriginId("source.p.r.src")));
    catalog["source.p.r.src"] = {"c1", "C2"};
  }
};

inline std::string origin_text(const OriginPair& p) {
  // Source upstreams get a "src:" prefix so they read apart from nodes in expected strings. Then
  // come the id text, a dot and the column.
  return (p.upstream.is_node() ? "" : "src:") + p.upstream.id_text() + "." + p.column;
}

// "name" + " <- origins" + " = expression" + " {fields}", the pieces present when set.
inline std::string column_text(const ResolvedColumn& c) {
  // Pieces are appended in a fixed order, so a column with an origin and struct fields reads "name
  // <- origin {f type, g}".
  std::string out = c.name;
  if (!c.origins.empty()) {
    out += " <-";
    for (const auto& o : c.origins) out += " " + origin_text(o);
  }
  if (c.expression) out += " = " + *c.expression;
  if (c.struct_fields) {
    out += " {";
    for (std::size_t i = 0; i < c.struct_fields->size(); ++i) {
      const auto& f = (*c.struct_fields)[i];
      if (i) out += ", ";
      out += f.name;
      if (f.data_type) out += " " + *f.data_type;
    }
    out += "}";
  }
  return out;
}

inline std::string columns_text(const std::optional<std::vector<ResolvedColumn>>& cols) {
  // A missing list prints "none" and a present but empty one "(empty)", so expected strings tell
  // the two apart.
  if (!cols) return "none";
  std::string out;
  for (std::size_t i = 0; i < cols->size(); ++i) {
    if (i) out += " | ";
    out += column_text((*cols)[i]);
  }
  return out.empty() ? "(empty)" : out;
}

inline std::string schema_kind(const LocalSchema& s) {
  // Indexed by the variant's alternative index, so these names must stay in the same order as
  // LocalSchema's alternatives.
  static const char* kNames[] = {"Node", "Origin", "Columns", "Unknown", "Ambiguous"};
  return kNames[s.value().index()];
}

// Parses `sql` and analyses its first query; Unknown when it does not parse.
inline LocalSchema analyze_sql(const MiniProject& p, std::string_view sql, sql::Dialect dialect) {
  auto parsed = sql::parse_statements(sql, dialect);
  // A parse failure or a statement list without a query both come out as Unknown.
  if (!parsed) return LocalSchema::unknown();
  const sql::Query* q = parsed->first_query();
  if (!q) return LocalSchema::unknown();
  // Analysis starts with an empty CteScope and the fixture's relations, known columns and catalog.
  return analyze_query(*q, CteScope{}, p.relations, p.known, p.catalog);
}

}  // namespace tovu::adapters::dbt::testing
