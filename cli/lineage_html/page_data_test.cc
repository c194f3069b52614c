/*
 * Checks page_data three ways: exact expected blocks for a small graph, edge cases (no columns, an
 * empty graph, records sharing an id), and a round trip. In the round trip, decode reads the graph
 * JSON and the column block (rendered as JSON by column_block_json) back into records and edges.
 * Those must equal the export's records in page order and the edges distinct_edges derives
 * directly from the export. The round trip also renders a whole page and expects page_blocks to
 * recover the same two blocks from the base64 scripts.
 */
#include "cli/lineage_html/page_data.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/lineage_html/layer_order.h"
#include "cli/lineage_html/page.h"
#include "cli/lineage_html/page_blocks_for_tests.h"
#include "lib/json/value.h"

namespace tovu::lineage_html {
namespace {

using testing::HasSubstr;
using testing::Not;

// An edge without column names is what counts as model-level here. column_edge takes each column
// right after its id but stores both ids first and both columns last, in ExportEdge's field order.
ExportEdge model_edge(std::string up, std::string down) {
  return {std::move(up), std::move(down), std::nullopt, std::nullopt};
}
ExportEdge column_edge(std::string up, std::string up_column, std::string down,
                       std::string down_column) {
  return {std::move(up), std::move(down), std::move(up_column), std::move(down_column)};
}

// A source and a seed feeding a staging model that a mart reads; edges repeated, and column
// edges from and to models that are not on the page.
GraphData small_graph() {
  GraphData data;
  data.node_term = "model";
  data.origin_term = "source";
  data.nodes = {
      {"source.p.raw.orders", "orders", "origin", std::nullopt, 0, {{"id", "int", std::nullopt}}},
      {"seed.p.countries", "countries", "seed", std::nullopt, 0, {}},
      {"model.p.stg",
       "stg",
       "node",
       "view",
       1,
       {{"id", "int", "o.id"}, {"country", std::nullopt, std::nullopt}}},
      {"model.p.mart", "mart", "node", "table", 2, {{"id", "int", std::nullopt}}},
  };
  // The model edge source→stg appears twice and the column edge stg.id→mart.id twice, so both must
  // collapse to one. "model.p.gone" and "model.p.elsewhere" have no record, so they become ids 4
  // and 5 after the four records.
  data.edges = {
      model_edge("source.p.raw.orders", "model.p.stg"),
      column_edge("source.p.raw.orders", "id", "model.p.stg", "id"),
      model_edge("seed.p.countries", "model.p.stg"),
      model_edge("model.p.stg", "model.p.mart"),
      column_edge("model.p.stg", "id", "model.p.mart", "id"),
      column_edge("model.p.stg", "id", "model.p.mart", "id"),
      column_edge("model.p.gone", "x", "model.p.mart", "id"),
      model_edge("source.p.raw.orders", "model.p.stg"),
      column_edge("model.p.mart", "id", "model.p.elsewhere", "id"),
  };
  return data;
}

// With order {1,0,2,3} the seed is id 0, the source 1, stg 2 and mart 3. Pairs in first-seen order
// are source→stg (1,2), seed→stg (0,2), stg→mart (2,3), gone→mart (4,3) and mart→elsewhere (3,5).
// These give links [1,2,0,2,2,3,4,3,3,5].
TEST(PageData, SmallProjectExactly) {
  // The seed before the source: the page's order, not the export's, numbers the records.
  const PageData page = page_data(small_graph(), {1, 0, 2, 3}, "model.p.stg", "id");
  EXPECT_EQ(page.graph_json,
            R"({"node_term":"model","origin_term":"source",)"
            R"("ids":["seed.p.countries","source.p.raw.orders","model.p.stg","model.p.mart",)"
            R"("model.p.gone","model.p.elsewhere"],)"
            R"("names":["countries","orders","stg","mart"],"kinds":"sonn",)"
            R"("materializations":["view","table"],"materialization":[-1,-1,0,1],)"
            R"("layers":[0,0,1,2],"column_counts":[0,1,2,1],)"
            // Each pair once, whether its edges are model- or column-level or both.
            R"("links":[1,2,0,2,2,3,4,3,3,5],)"
            R"("initial_target":"model.p.stg","initial_column":"id"})");
  // Columns run per record in page order: none for the seed, [0,0,-1] for the source's id, [0,0,1]
  // and [2,-1,-1] for stg's id and country, and [0,0,-1] for mart. Model links are pairs 0,1,2,
  // stored as 0,1,1. Column edges sit on pairs 0,2,3,4, stored as 0,2,1,1, each followed by its
  // two name indexes.
  EXPECT_EQ(column_block_json(page.column_block), R"({"names":["id","x","country"],"texts":["int","o.id"],)"
                                                 R"("columns":[0,0,-1,0,0,1,2,-1,-1,0,0,-1],)"
                                                 // Links as differences from the previous one.
                                                 R"("model_links":[0,1,1],)"
                                                 R"("edges":[0,0,0,2,0,0,1,1,0,1,0,0]})");
}

TEST(PageData, WithoutColumnsOrSelection) {
  GraphData data = small_graph();
  for (ExportNode& node : data.nodes) node.columns.clear();
  std::erase_if(data.edges, [](const ExportEdge& e) { return e.upstream_column.has_value(); });
  const PageData page = page_data(data, {0, 1, 2, 3}, std::nullopt, std::nullopt);
  // Once the column edges are gone, the pairs gone→mart and mart→elsewhere disappear, so ids holds
  // only the four records and links only three pairs. model_links stays [0,1,1].
  EXPECT_THAT(page.graph_json, HasSubstr(R"("column_counts":[0,0,0,0],"links":[0,2,1,2,2,3]})"));
  EXPECT_THAT(page.graph_json, Not(HasSubstr("initial_")));
  EXPECT_EQ(column_block_json(page.column_block),
            R"({"names":[],"texts":[],"columns":[],"model_links":[0,1,1],"edges":[]})");

  const PageData empty = page_data(GraphData{}, {}, std::nullopt, std::nullopt);
  EXPECT_EQ(empty.graph_json,
            R"({"node_term":"","origin_term":"","ids":[],"names":[],"kinds":"",)"
            R"("materializations":[],"materialization":[],"layers":[],"column_counts":[],)"
            R"("links":[]})");
  // The bytes themselves: the header's four numbers, the text, a space up to four bytes.
  EXPECT_EQ(empty.column_block, std::string("\x17\0\0\0", 4) + std::string(12, '\0') +
                                    R"({"names":[],"texts":[]} )");
}

// The copy of stg sits at index 4 of ids, and the first record with that id sits at index 2, so
// repeated_ids holds 4,2. The two ids with no record move to 5 and 6.
TEST(PageData, RecordsSharingAnIdAreListedWithTheFirst) {
  GraphData data = small_graph();
  data.nodes.push_back(data.nodes[2]);  // a second "model.p.stg", after the mart
  const PageData page = page_data(data, {0, 1, 2, 3, 4}, std::nullopt, std::nullopt);
  EXPECT_THAT(page.graph_json, HasSubstr(R"("repeated_ids":[4,2])"));
  // Edges to the id still name its first entry.
  EXPECT_THAT(page.graph_json, HasSubstr(R"("links":[0,2,1,2,2,3,)"));
  EXPECT_THAT(page_data(small_graph(), {0, 1, 2, 3}, std::nullopt, std::nullopt).graph_json,
              Not(HasSubstr("repeated_ids")));
}

// Reads the indexed form back into records and distinct edges, as the page does.
struct Decoded {
  std::vector<ExportNode> nodes;
  std::vector<ExportEdge> edges;  // model-level ones in link order, then the column-level ones
};

// A JSON number parses as either signed or unsigned 64-bit, so both kinds are folded into one
// int64 for indexing and for the negative -1 and difference values.
std::int64_t integer(const json::Value& v) {
  const json::Number& n = v.as_number();
  return n.kind == json::Number::Kind::I64 ? n.i : static_cast<std::int64_t>(n.u);
}

// Walks the records by position in names, since ids may also hold ids that have no record. Each
// record consumes column_counts[r] triples from the flat columns array. Link differences are then
// summed back into indexes of pairs in links.
Decoded decode(const std::string& graph_text, const std::string& column_text) {
  auto graph = json::Value::parse(graph_text);
  auto columns = json::Value::parse(column_text);
  EXPECT_TRUE(graph.has_value());
  EXPECT_TRUE(columns.has_value());
  if (!graph || !columns) return {};
  auto list = [](const json::Value& block, const char* key) -> const json::Value::Array& {
    return block.find(key)->as_array();
  };
  const auto& ids = list(*graph, "ids");
  const auto& names = list(*graph, "names");
  const auto& materializations = list(*graph, "materializations");
  const std::string& kinds = graph->find("kinds")->as_string();
  const auto& column_names = list(*columns, "names");
  const auto& texts = list(*columns, "texts");
  const auto& column_numbers = list(*columns, "columns");
  auto text = [&texts](const json::Value& index) -> std::optional<std::string> {
    const std::int64_t i = integer(index);
    if (i < 0) return std::nullopt;
    return texts[static_cast<std::size_t>(i)].as_string();
  };

  Decoded out;
  std::size_t next_column = 0;
  for (std::size_t r = 0; r < names.size(); ++r) {
    ExportNode node;
    node.id = ids[r].as_string();
    node.name = names[r].as_string();
    node.kind = kinds[r] == 'o' ? "origin" : kinds[r] == 's' ? "seed" : "node";
    const std::int64_t m = integer(list(*graph, "materialization")[r]);
    if (m >= 0) node.materialization = materializations[static_cast<std::size_t>(m)].as_string();
    node.layer = static_cast<std::uint32_t>(integer(list(*graph, "layers")[r]));
    const std::int64_t count = integer(list(*graph, "column_counts")[r]);
    // next_column advances by three per column, which keeps it pointing at the next record's first
    // triple across records.
    for (std::int64_t c = 0; c < count; ++c, next_column += 3) {
      node.columns.push_back(
          {column_names[static_cast<std::size_t>(integer(column_numbers[next_column]))].as_string(),
           text(column_numbers[next_column + 1]), text(column_numbers[next_column + 2])});
    }
    out.nodes.push_back(std::move(node));
  }
  // Every triple in columns must belong to some record, so the column counts must add up to
  // exactly a third of the array.
  EXPECT_EQ(next_column, column_numbers.size());
  auto id = [&ids](const json::Value& index) {
    return ids[static_cast<std::size_t>(integer(index))].as_string();
  };
  const auto& links = list(*graph, "links");
  std::int64_t link = 0;
  for (const json::Value& difference : list(*columns, "model_links")) {
    link += integer(difference);
    // A link index k names the pair at positions 2k and 2k+1 of the flat links array. For example,
    // the running sums 0,1,2 from [0,1,1] pick positions 0–1, 2–3 and 4–5.
    const std::size_t at = 2 * static_cast<std::size_t>(link);
    out.edges.push_back(model_edge(id(links[at]), id(links[at + 1])));
  }
  const auto& edges = list(*columns, "edges");
  EXPECT_EQ(edges.size() % 3, 0u);
  // The edges' differences form a separate chain starting again from zero, not from the last model
  // link.
  link = 0;
  for (std::size_t e = 0; e + 2 < edges.size(); e += 3) {
    link += integer(edges[e]);
    const std::size_t at = 2 * static_cast<std::size_t>(link);
    out.edges.push_back(column_edge(
        id(links[at]), column_names[static_cast<std::size_t>(integer(edges[e + 1]))].as_string(),
        id(links[at + 1]),
        column_names[static_cast<std::size_t>(integer(edges[e + 2]))].as_string()));
  }
  return out;
}

// The distinct edges of `data` in first-seen order, model-level ones first.
std::vector<ExportEdge> distinct_edges(const GraphData& data) {
  std::vector<ExportEdge> model_edges;
  std::vector<ExportEdge> column_edges;
  std::set<std::pair<std::string, std::string>> seen_pairs;
  std::set<std::vector<std::string>> seen_columns;
  // Model-level edges are listed in the order their pair was first seen, by any edge.
  std::vector<std::pair<std::string, std::string>> pair_order;
  std::set<std::pair<std::string, std::string>> with_model_edge;
  // seen_pairs records every pair in first-seen order whatever the edge's level. A column edge
  // counts once per distinct (upstream, column, downstream, column) quadruple, in the order it
  // first appears.
  for (const ExportEdge& e : data.edges) {
    if (seen_pairs.insert({e.upstream, e.downstream}).second) {
      pair_order.emplace_back(e.upstream, e.downstream);
    }
    if (!e.upstream_column) {
      with_model_edge.insert({e.upstream, e.downstream});
    } else if (seen_columns
                   .insert({e.upstream, *e.upstream_column, e.downstream, *e.downstream_column})
                   .second) {
      column_edges.push_back(e);
    }
  }
  for (const auto& [up, down] : pair_order) {
    if (with_model_edge.contains({up, down})) model_edges.push_back(model_edge(up, down));
  }
  model_edges.insert(model_edges.end(), column_edges.begin(), column_edges.end());
  return model_edges;
}

TEST(PageData, ReadsBackToTheExport) {
  GraphData data = small_graph();
  // Awkward texts everywhere a text goes, and a larger graph to number.
  data.nodes[2].name = "stg \"q\" \\ </script> \xe2\x80\xa8 \xe2\x80\xa9 \x01";
  data.nodes[2].columns[1].expression = "case when a < b then '</SCRIPT>' end";
  // Thirty models in layer 3 add many pairs. Each gets a model edge and a column edge from mart
  // and, after the first, a model edge from the previous extra model, and they alternate between
  // two materializations.
  for (int i = 0; i < 30; ++i) {
    const std::string id = "model.p.extra" + std::to_string(i);
    data.nodes.push_back(
        {id,
         "extra" + std::to_string(i),
         "node",
         i % 2 ? "view" : "table",
         3,
         {{"c" + std::to_string(i % 4), std::nullopt, "x + " + std::to_string(i % 3)}}});
    data.edges.push_back(model_edge("model.p.mart", id));
    data.edges.push_back(column_edge("model.p.mart", "id", id, "c" + std::to_string(i % 4)));
    if (i > 0) data.edges.push_back(model_edge("model.p.extra" + std::to_string(i - 1), id));
  }
  // A column edge of the first pair last: its link is stored as a step back.
  data.edges.push_back(column_edge("source.p.raw.orders", "id", "model.p.stg", "country"));
  const std::vector<std::size_t> order = order_within_layers(data);
  const PageData page = page_data(data, order, std::nullopt, std::nullopt);
  // The final edge returns to pair 0 long after later pairs, so its difference is negative and the
  // JSON shows ",-".
  EXPECT_THAT(column_block_json(page.column_block), HasSubstr(",-"));
  // Numbers little-endian, -1 as four bytes of ones.
  EXPECT_THAT(page.column_block, HasSubstr(std::string("\x03\0\0\0\xff\xff\xff\xff", 8)));
  const Decoded decoded = decode(page.graph_json, column_block_json(page.column_block));

  std::vector<ExportNode> expected;
  // The records are expected back in page order, not export order, with every column's name, data
  // type and expression intact.
  for (std::size_t i : order) expected.push_back(data.nodes[i]);
  EXPECT_EQ(decoded.nodes, expected);
  EXPECT_EQ(decoded.edges, distinct_edges(data));

  // The same read back from the page, where each block is deflated and in base64: no text of
  // the project is left to end a script element or open a comment.
  const std::string html = render_lineage_html(data, std::nullopt, std::nullopt);
  for (const char* id : {"lineage-data", "lineage-columns"}) {
    const std::string open = std::string("<script type=\"application/zlib\" id=\"") + id + "\">";
    // Each data block is the text between its opening tag and the next "</script>". It must hold
    // only base64 characters, so the name's "</script>" and line separators cannot appear there
    // raw.
    const std::size_t from = html.find(open) + open.size();
    const std::string text = html.substr(from, html.find("</script>", from) - from);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos)
        << id;
  }
  // page_blocks decodes both scripts back to the exact bytes page_data produced.
  const PageData embedded = page_blocks(html);
  EXPECT_EQ(embedded.graph_json, page.graph_json);
  EXPECT_EQ(embedded.column_block, page.column_block);
}

}  // namespace
}  // namespace tovu::lineage_html
