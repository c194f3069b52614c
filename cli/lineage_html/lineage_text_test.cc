/*
 * Checks the plain-text lineage reports against small projects by tracing with lineage::trace or
 * lineage::trace_column and comparing the whole rendered text. The helpers build nodes, origins
 * and edges whose ids share the model.shop. and source.shop.raw. prefixes, so each expected line
 * can be written out in full. The cases cover Both and each single direction, empty sections,
 * column walks over several hops, and columns that cannot be resolved.
 */
#include "cli/lineage_html/lineage_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovu::lineage_html {
namespace {

using lineage::Direction;
using model::ColumnName;
using model::ColumnPair;
using model::LineageEdge;
using model::NodeId;
using model::OriginId;
using model::Upstream;

// Every test node is a view, and the three optional fields of each listed column stay empty.
model::Node node(const std::string& name, std::vector<std::string> columns = {}) {
  model::Node n{NodeId("model.shop." + name), name, {}, {}, model::Materialization::view()};
  for (auto& c : columns)
    n.columns.push_back({ColumnName(c), std::nullopt, std::nullopt, std::nullopt});
  return n;
}

// No column pair is attached, so the edge links the two models only.
LineageEdge edge(Upstream up, const std::string& down) {
  return {std::move(up), NodeId("model.shop." + down), std::nullopt};
}
// ColumnPair takes the upstream column uc first and the downstream column dc second.
LineageEdge column_edge(Upstream up, const std::string& down, const std::string& uc,
                        const std::string& dc) {
  return {std::move(up), NodeId("model.shop." + down), ColumnPair{ColumnName(uc), ColumnName(dc)}};
}
Upstream from_node(const std::string& name) { return Upstream::node(NodeId("model.shop." + name)); }
Upstream from_source(const std::string& name) {
  return Upstream::origin(OriginId("source.shop.raw." + name));
}

// raw -> orders -> summary; lonely has no lineage; payments feeds orders at model level only.
model::ParsedProject shop() {
  model::ParsedProject p;
  p.origins.push_back({OriginId("source.shop.raw.raw_orders"), "raw_orders"});
  p.origins.push_back({OriginId("source.shop.raw.raw_customers"), "raw_customers"});
  p.nodes = {node("payments", {"id"}), node("stg", {"customer_id"}),
             node("orders", {"id", "customer_id", "status"}), node("summary", {"customer_id", "n"}),
             node("lonely", {"x"})};
  // raw_orders reaches orders both through stg and directly, so the reports check that a node
  // reached twice is listed once.
  p.edges = {
      column_edge(from_source("raw_orders"), "stg", "cust", "customer_id"),
      column_edge(from_source("raw_customers"), "stg", "id", "customer_id"),
      column_edge(from_node("stg"), "orders", "customer_id", "customer_id"),
      column_edge(from_source("raw_orders"), "orders", "customer_id", "customer_id"),
      edge(from_node("payments"), "orders"),
      column_edge(from_node("orders"), "summary", "customer_id", "customer_id"),
  };
  return p;
}

// A failed trace records a test failure and yields an empty report, so the following EXPECT_EQ
// fails too instead of dereferencing a missing value.
std::string model_report(const model::ParsedProject& p, const std::string& name,
                         Direction direction) {
  auto trace = lineage::trace(p, name, std::nullopt, direction);
  EXPECT_TRUE(trace);
  return trace ? lineage_text_report(*trace, direction, adapters::DbtVocabulary{}) : "";
}

std::string column_report(const model::ParsedProject& p, const std::string& name,
                          const std::string& column, Direction direction) {
  auto trace = lineage::trace_column(p, name, std::nullopt, column, direction);
  EXPECT_TRUE(trace);
  return trace ? lineage_text_report(*trace, direction, adapters::DbtVocabulary{}) : "";
}

TEST(LineageText, ModelReports) {
  model::ParsedProject one;
  one.origins.push_back({OriginId("source.shop.raw.raw_orders"), "raw_orders"});
  one.nodes = {node("orders"), node("summary")};
  one.edges = {edge(from_source("raw_orders"), "orders"), edge(from_node("orders"), "summary")};
  // With one origin upstream and one model downstream, the Both report shows each heading with a
  // single entry.
  EXPECT_EQ(model_report(one, "orders", Direction::Both),
            "Upstream:\n"
            "  source source.shop.raw.raw_orders\n"
            "Downstream:\n"
            "  model model.shop.summary\n");

  const model::ParsedProject p = shop();
  EXPECT_EQ(model_report(p, "lonely", Direction::Both),
            "Upstream:\n  (none)\nDownstream:\n  (none)\n");
  // Upstream of orders shows both sources, then the models stg and payments; payments appears
  // through its model-level edge.
  EXPECT_EQ(model_report(p, "orders", Direction::UpstreamOnly),
            "Upstream:\n"
            "  source source.shop.raw.raw_orders\n"
            "  source source.shop.raw.raw_customers\n"
            "  model model.shop.stg\n"
            "  model model.shop.payments\n");
  EXPECT_EQ(model_report(p, "orders", Direction::DownstreamOnly),
            "Downstream:\n  model model.shop.summary\n");
  // summary feeds nothing, so its only section is empty.
  EXPECT_EQ(model_report(p, "summary", Direction::DownstreamOnly), "Downstream:\n  (none)\n");
}

TEST(LineageText, ColumnReports) {
  const model::ParsedProject p = shop();
  // Origins first, then models, then the unresolved ones.
  EXPECT_EQ(column_report(p, "summary", "customer_id", Direction::Both),
            "Upstream:\n"
            "  source source.shop.raw.raw_orders.customer_id\n"
            "  source source.shop.raw.raw_orders.cust\n"
            "  source source.shop.raw.raw_customers.id\n"
            "  model model.shop.orders.customer_id\n"
            "  model model.shop.stg.customer_id\n"
            "Downstream:\n"
            "  (none)\n");
  // The walk from orders.status lists no reached column; orders itself shows as unresolved in both
  // sections.
  EXPECT_EQ(column_report(p, "orders", "status", Direction::Both),
            "Upstream:\n"
            "  model model.shop.orders (unresolved)\n"
            "Downstream:\n"
            "  model model.shop.orders (unresolved)\n");
  // Downstream of stg.customer_id goes two hops, to orders and then to summary.
  EXPECT_EQ(column_report(p, "stg", "customer_id", Direction::DownstreamOnly),
            "Downstream:\n"
            "  model model.shop.orders.customer_id\n"
            "  model model.shop.summary.customer_id\n");
  // lonely has no edges, so its column walk reaches nothing upstream.
  EXPECT_EQ(column_report(p, "lonely", "x", Direction::UpstreamOnly), "Upstream:\n  (none)\n");
}

}  // namespace
}  // namespace tovu::lineage_html
