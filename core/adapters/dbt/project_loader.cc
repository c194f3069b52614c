/*
 * Builds the project model from a read manifest. run() keeps the models and seeds whose relation
 * key is complete, indexes sources first and then those nodes by relation, and analyses each
 * model's first query in the order dependency_order returns, recording its output names in
 * `known_` for the models analysed after it. Each model adds a node, column-level edges from the
 * origins of its output columns, model-level edges from depends_on, and any further references.
 * Seeds come last, with columns taken only from the catalog. The dialect and the relation naming
 * both follow the manifest's adapter type.
 */
#include "core/adapters/dbt/project_loader.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/adapters/dbt/analysis/output_columns.h"
#include "core/adapters/dbt/analysis/query_analysis.h"
#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/dependency_order.h"
#include "core/adapters/dbt/manifest/manifest.h"
#include "core/adapters/dbt/manifest/relation_index.h"
#include "lib/sql/parser.h"

namespace tovu::adapters::dbt {
namespace {

using model::Column;
using model::ColumnName;
using model::ColumnPair;
using model::JoinKind;
using model::LineageEdge;
using model::Node;
using model::NodeId;
using model::Upstream;

// Two spellings map to each kind: plain JOIN and INNER JOIN are both Inner, LEFT and LEFT OUTER
// are both Left, and so on for right and full.
std::optional<JoinKind> join_kind(sql::JoinOperator op) {
  switch (op) {
    case sql::JoinOperator::Join:
    case sql::JoinOperator::Inner: return JoinKind::Inner;
    case sql::JoinOperator::Left:
    case sql::JoinOperator::LeftOuter: return JoinKind::Left;
    case sql::JoinOperator::Right:
    case sql::JoinOperator::RightOuter: return JoinKind::Right;
    case sql::JoinOperator::Full:
    case sql::JoinOperator::FullOuter: return JoinKind::Full;
    case sql::JoinOperator::Cross: return JoinKind::Cross;
    default:
      // Semi and anti joins, APPLY, ASOF and the like do not change the row count the way the
      // five kinds do; they are left out.
      return std::nullopt;
  }
}

// The joins of the top-level SELECT only; CTEs, subqueries and set-operation branches have none.
std::vector<JoinKind> top_level_joins(const sql::Query& query) {
  std::vector<JoinKind> out;
  // A body that is not a plain SELECT, such as a UNION, yields no joins at all, even if one branch
  // joins.
  const sql::Select* select = query.body ? query.body->as<sql::Select>() : nullptr;
  if (!select) return out;
  // Joins are listed FROM item by FROM item in written order; an operator join_kind drops (a semi
  // join, say) is skipped, so `a join b left join c semi join d` gives Inner, Left.
  for (const sql::TableWithJoins& item : select->from) {
    for (const sql::Join& join : item.joins) {
      if (auto kind = join_kind(join.op)) out.push_back(*kind);
    }
  }
  return out;
}

// Expression and struct fields per output name: the last column of that name with a value wins.
// `analysed` is the list `columns` was made from, position for position; it is consumed.
void attach_expressions(std::vector<Column>& columns, std::vector<ResolvedColumn>& analysed) {
  // Output names are nearly always distinct; then each column simply keeps its own values.
  bool distinct = true;
  // For up to 64 names, pairwise comparison is used; larger lists are checked with a hash set
  // instead. The outer loop stops at the first duplicate.
  if (analysed.size() <= 64) {
    for (std::size_t i = 0; distinct && i < analysed.size(); ++i) {
      for (std::size_t j = i + 1; j < analysed.size(); ++j) {
        if (analysed[i].name == analysed[j].name) {
          distinct = false;
          break;
        }
      }
    }
  } else {
    std::unordered_map<std::string_view, int> seen;
    // The `&&` short-circuits, so nothing more is inserted once one duplicate has been seen.
    for (const ResolvedColumn& c : analysed) distinct = distinct && seen.emplace(c.name, 0).second;
  }
  if (distinct) {
    // Relies on `columns` and `analysed` having the same length and order; values are moved
    // because no other column needs them.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      columns[i].expression = std::move(analysed[i].expression);
      columns[i].struct_fields = std::move(analysed[i].struct_fields);
    }
    return;
  }
  struct Found {
    const std::optional<std::string>* expression = nullptr;
    const std::optional<std::vector<model::StructField>>* fields = nullptr;
  };
  // Keys are views into the names in `analysed`, which is not changed while this map lives.
  std::unordered_map<std::string_view, Found> by_name;
  by_name.reserve(analysed.size());
  // A later entry with a value overwrites the earlier pointer; one without a value leaves it. For
  // `id as v, 1 + 1 as v`, f.expression first points at "id", then at "1 + 1".
  for (const ResolvedColumn& c : analysed) {
    Found& f = by_name[c.name];
    if (c.expression) f.expression = &c.expression;
    if (c.struct_fields) f.fields = &c.struct_fields;
  }
  for (Column& col : columns) {
    // Every column's name came from `analysed`, so the lookup finds an existing entry. Values are
    // copied, not moved, because several columns can share one entry: both `v` columns receive "1
    // + 1".
    const Found& f = by_name[col.name.view()];
    if (f.expression) col.expression = *f.expression;
    if (f.fields) col.struct_fields = *f.fields;
  }
}

class Loader {
 public:
  Loader(const RawManifest& manifest, const CatalogColumns& catalog)
      : manifest_(manifest), catalog_(catalog) {}

  model::ParsedProject run() {
    std::vector<const RawNode*> models;
    std::vector<const RawNode*> seeds;
    // Column-level edges are about one per documented column: room for a quarter more (pages
    // never written are never resident) saves regrowing a vector of a hundred thousand edges.
    std::size_t expected_edges = 0;
    const RelationNaming naming = relation_naming_for_adapter(manifest_.metadata.adapter_type);
    for (const auto& [key, node] : manifest_.nodes) {
      // Tests, snapshots, macros and other types are never nodes. A model or seed without a
      // complete relation key is dropped here, so it is neither indexed nor analysed.
      if (node.resource_type != "model" && node.resource_type != "seed") continue;
      if (!node_relation_key(node, naming)) continue;
      if (node.resource_type == "model") {
        models.push_back(&node);
        expected_edges += node.depends_on.nodes.size() + node.columns.size();
      } else {
        seeds.push_back(&node);
      }
    }
    // With 800 expected edges, room for 1000 is reserved.
    project_.edges.reserve(expected_edges + expected_edges / 4);

    relations_.reserve(manifest_.sources.size() + models.size() + seeds.size());
    // Sources first, so that a model or seed naming the same relation replaces them.
    for (const auto& [key, source] : manifest_.sources) {
      auto relation = source_relation_key(source, naming);
      if (!relation) continue;
      // A source is listed as an origin whenever its key is complete, even if a model later takes
      // over its relation in the index.
      project_.origins.push_back(
          model::Origin{model::OriginId(source.unique_id), std::string(source.name)});
      relations_.insert_or_assign(std::move(*relation),
                                  Upstream::origin(model::OriginId(source.unique_id)));
    }
    for (const auto* list : {&models, &seeds}) {
      for (const RawNode* node : *list) {
        // The filter above kept only nodes whose key exists, so the dereference holds. Seeds are
        // inserted after models, so a seed wins over a model with the same relation.
        relations_.insert_or_assign(*node_relation_key(*node, naming),
                                    Upstream::node(NodeId(node->unique_id)));
      }
    }

    // The dialect must be set before the first add_model, which parses with it.
    dialect_ = dialect_for_adapter(manifest_.metadata.adapter_type);

    auto order = dependency_order(
        models.size(), [&](std::size_t i) { return models[i]->unique_id; },
        [&](std::size_t i) { return models[i]->depends_on.nodes; });
    known_.reserve(order.size());
    project_.nodes.reserve(order.size() + seeds.size());
    // Seeds are not added to `known_` here.
    for (std::size_t i : order) add_model(*models[i]);

    for (const RawNode* seed : seeds) add_seed(*seed);
    // Moves the project out, so each Loader runs once; load_project builds a fresh one per call.
    return std::move(project_);
  }

 private:
  void add_model(const RawNode& raw) {
    Node node;
    node.id = NodeId(raw.unique_id);
    node.name = raw.name;
    // From the `materialized` setting. A missing setting gives a view, and an unknown one is kept
    // with its own case, such as "Incremental".
    node.materialization = model::Materialization::from_setting(raw.config.materialized);

    LocalSchema analysis = LocalSchema::unknown();
    std::vector<OriginPair> referenced;
    // No code, a parse failure, or no query leaves the schema unknown. An error in any statement
    // fails the whole parse, so the model gets no columns, while a leading SET before the query
    // does not.
    if (raw.compiled_code) {
      auto parsed = sql::parse_statements(*raw.compiled_code, dialect_);
      if (parsed) {
        if (const sql::Query* query = parsed->first_query()) {
          analysis =
              analyze_query_with_references(*query, relations_, known_, catalog_, referenced);
          node.joins = top_level_joins(*query);
        }
      }
    }
    // An analysed column list is the output itself: take it over rather than copy it.
    const bool analysed = analysis.is<LocalSchema::Columns>();
    // Otherwise resolve_output_columns tries the known columns and the catalog, and it may yield
    // no list at all.
    auto output = analysed
                      ? std::optional(std::move(analysis.get_if<LocalSchema::Columns>()->columns))
                      : resolve_output_columns(analysis, known_, catalog_);

    // Must run before the edge loop below: it takes pointers to each column's origins, which that
    // loop then moves into edges.
    if (!referenced.empty()) add_references(node.id, std::move(referenced), output);

    // Column-level edges, then model-level edges.
    if (output) {
      for (ResolvedColumn& col : *output) {
        for (OriginPair& origin : col.origins) {
          project_.edges.push_back(
              LineageEdge{std::move(origin.upstream), node.id,
                          ColumnPair{ColumnName(std::move(origin.column)), ColumnName(col.name)}});
        }
      }
    }
    // Looked up in the whole manifest rather than in the relation index, so an edge is kept even
    // to a model or source that was dropped for an incomplete relation key. Ids found neither as a
    // model or seed nor as a source add no edge.
    for (const std::string_view dep : raw.depends_on.nodes) {
      if (const RawNode* up = manifest_.nodes.find(dep)) {
        if (up->resource_type == "model" || up->resource_type == "seed") {
          project_.edges.push_back(
              LineageEdge{Upstream::node(NodeId(up->unique_id)), node.id, std::nullopt});
          continue;
        }
      }
      if (const RawSource* src = manifest_.sources.find(dep)) {
        project_.edges.push_back(
            LineageEdge{Upstream::origin(model::OriginId(src->unique_id)), node.id, std::nullopt});
      }
    }

    std::vector<ColumnName> names;
    if (output) {
      names.reserve(output->size());
      node.columns.reserve(output->size());
      for (const ResolvedColumn& col : *output) {
        names.emplace_back(col.name);
        Column column;
        column.name = ColumnName(col.name);
        // The documented column must match the output name exactly: docs for "M" give no type to
        // output "m".
        if (const RawColumnDoc* doc = raw.columns.find(col.name); doc && doc->data_type) {
          column.data_type.emplace(*doc->data_type);
        }
        node.columns.push_back(std::move(column));
      }
      // Columns taken over whole from another relation carry no expression of this model.
      if (analysed) attach_expressions(node.columns, *output);
    }
    // Recorded even with no names, so a later `select *` over this model finds an empty list
    // instead of falling back to the catalog.
    known_.insert_or_assign(node.id, std::move(names));
    project_.nodes.push_back(std::move(node));
  }

  // Keeps what the model refers to beyond the origins of its output columns, which its edges
  // already record.
  void add_references(const NodeId& id, std::vector<OriginPair> referenced,
                      const std::optional<std::vector<ResolvedColumn>>& output) {
    // These are the origins the column-level edges will record; distinct_references receives them
    // together with the model's id.
    std::vector<const OriginPair*> value_origins;
    if (output) {
      for (const ResolvedColumn& col : *output) {
        for (const OriginPair& origin : col.origins) value_origins.push_back(&origin);
      }
    }
    auto extra = distinct_references(std::move(referenced), std::move(value_origins), id);
    // A model with nothing extra adds no NodeReferences entry.
    if (extra.empty()) return;
    model::NodeReferences refs{id, {}};
    refs.references.reserve(extra.size());
    for (OriginPair& p : extra) {
      refs.references.push_back(
          model::ColumnReference{std::move(p.upstream), ColumnName(std::move(p.column))});
    }
    project_.references.push_back(std::move(refs));
  }

  void add_seed(const RawNode& raw) {
    Node node;
    node.id = NodeId(raw.unique_id);
    node.name = raw.name;
    node.materialization = model::Materialization::table();
    // Without a catalog entry under the seed's unique_id, the seed has no columns.
    if (auto it = catalog_.find(std::string(raw.unique_id)); it != catalog_.end()) {
      node.columns.reserve(it->second.size());
      for (const std::string& name : it->second) {
        node.columns.push_back(Column{ColumnName(name), std::nullopt, std::nullopt, std::nullopt});
      }
    }
    project_.seeds.insert(node.id);
    project_.nodes.push_back(std::move(node));
  }

  const RawManifest& manifest_;
  const CatalogColumns& catalog_;
  sql::Dialect dialect_ = sql::Dialect::Generic;
  RelationIndex relations_;
  KnownColumns known_;
  model::ParsedProject project_;
};

}  // namespace

sql::Dialect dialect_for_adapter(const std::optional<std::string>& adapter_type) {
  if (!adapter_type) return sql::Dialect::Generic;
  std::string lower = *adapter_type;
  // Only A–Z are changed, so "Snowflake" becomes "snowflake" and any other byte passes through as
  // is.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Built once, on first call; an adapter type not in it, such as "sqlserver", gives Generic.
  static const std::unordered_map<std::string_view, sql::Dialect> kDialects{
      {"spark", sql::Dialect::SparkSql},      {"mysql", sql::Dialect::MySql},
      {"duckdb", sql::Dialect::DuckDb},       {"bigquery", sql::Dialect::BigQuery},
      {"postgres", sql::Dialect::PostgreSql}, {"redshift", sql::Dialect::Redshift},
      {"snowflake", sql::Dialect::Snowflake}, {"databricks", sql::Dialect::Databricks},
  };
  auto it = kDialects.find(lower);
  return it == kDialects.end() ? sql::Dialect::Generic : it->second;
}

RelationNaming relation_naming_for_adapter(const std::optional<std::string>& adapter_type) {
  const sql::Dialect dialect = dialect_for_adapter(adapter_type);
  return dialect == sql::Dialect::SparkSql || dialect == sql::Dialect::Databricks
             ? RelationNaming::DatabaseOptional
             : RelationNaming::ThreePart;
}

// Loader keeps references to both arguments, which stay valid through the single run() call.
model::ParsedProject load_project(const RawManifest& manifest, const CatalogColumns& catalog) {
  return Loader(manifest, catalog).run();
}

DbtResult<model::ParsedProject> DbtAdapter::parse_for_comparison(
    const std::filesystem::path& manifest, bool with_catalog) const {
  // Reads the manifest at the node detail ModelsAndSeeds; a read error is returned unchanged, and
  // the catalog is loaded only when asked for.
  auto raw = read_manifest(manifest, NodeDetail::ModelsAndSeeds);
  if (!raw) return tl::unexpected(std::move(raw.error()));
  CatalogColumns catalog = with_catalog ? load_catalog_columns(manifest) : CatalogColumns{};
  return load_project(*raw, catalog);
}

}  // namespace tovu::adapters::dbt
