/*
 * Encodes the graph export into the lineage page's two data blocks. Node ids go into one text
 * table in page order, followed by any edge ends that have no record. Edges become deduplicated
 * (up, down) link pairs, and the model-link and column-edge lists refer to those pairs by link
 * index. The graph block is a JSON object of parallel per-record arrays. The column block is a
 * binary header, then a JSON text of column names and texts, then three 32-bit integer lists.
 * column_names is filled first from the edges and then from each node's columns, so both share one
 * numbering.
 */
#include "cli/lineage_html/page_data.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lib/json/writer.h"
#include "lib/text/fatal.h"

namespace tovu::lineage_html {
namespace {

// Distinct texts numbered in first-seen order.
class TextTable {
 public:
  // Returns the existing index for a text seen before: adding "a", "b", "a" gives 0, 1, 0. The
  // table stores views, so its texts must outlive it; here they point into data.
  std::int64_t add(std::string_view text) {
    auto [it, inserted] = index_.emplace(text, texts_.size());
    if (inserted) texts_.push_back(text);
    return static_cast<std::int64_t>(it->second);
  }
  std::int64_t add_optional(const std::optional<std::string>& text) {
    // -1 marks an absent text in the number lists.
    return text ? add(*text) : -1;
  }
  // Appends `text` even when it is already there (records may share an id); lookups find the
  // first.
  void append(std::string_view text) {
    // For example, appending "x", "y", "x" leaves the texts x, y, x and repeated as [2, 0].
    auto [it, inserted] = index_.emplace(text, texts_.size());
    if (!inserted) {
      repeated_.push_back(static_cast<std::int64_t>(texts_.size()));
      repeated_.push_back(static_cast<std::int64_t>(it->second));
    }
    texts_.push_back(text);
  }
  // The appended texts that were already there, flat: each one's index, then the first's.
  const std::vector<std::int64_t>& repeated() const { return repeated_; }
  const std::vector<std::string_view>& texts() const { return texts_; }

 private:
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::string_view> texts_;
  std::vector<std::int64_t> repeated_;
};

struct PairHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& p) const {
    return std::hash<std::int64_t>{}(p.first * 1000003 + p.second);
  }
};

void write_strings(json::Writer& w, std::string_view key,
                   const std::vector<std::string_view>& list) {
  w.key(key);
  w.begin_array();
  for (std::string_view text : list) w.string(text);
  w.end_array();
}

void write_numbers(json::Writer& w, std::string_view key, const std::vector<std::int64_t>& list) {
  w.key(key);
  w.begin_array();
  for (std::int64_t n : list) w.number(n);
  w.end_array();
}

// Four bytes, least significant first, as the page reads them into an Int32Array.
void append_int32(std::string& out, std::int64_t n) {
  // A number out of range stops the program rather than wrapping, since the page reads each one as
  // a signed 32-bit value.
  if (n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    text::fatal("a lineage page number does not fit 32 bits");
  }
  const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(n));
  // For example, 258 is written as the bytes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xff));
}

std::string finished(std::string out) {
  if (out.size() < 2 || out.front() != '{' || out.back() != '}') {
    text::fatal("graph data should always serialize");
  }
  return out;
}

}  // namespace

PageData page_data(const GraphData& data, const std::vector<std::size_t>& order,
                   const std::optional<std::string>& initial_target,
                   const std::optional<std::string>& initial_column) {
  // Record ids first, in page order; the ids of edge ends without a record after them.
  TextTable ids;
  for (std::size_t i : order) ids.append(data.nodes[i].id);
  const std::size_t records = ids.texts().size();

  std::vector<std::int64_t> links;
  std::vector<std::int64_t> model_links;
  std::vector<std::int64_t> column_edges;
  TextTable column_names;
  {
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::size_t, PairHash> link_index;
    std::unordered_set<std::size_t> with_model_edge;
    struct ColumnEdgeHash {
      std::size_t operator()(const std::array<std::int64_t, 3>& e) const {
        // Unsigned, so that a large project's numbers wrap instead of overflowing.
        const auto n = [&e](std::size_t i) { return static_cast<std::uint64_t>(e[i]); };
        return std::hash<std::uint64_t>{}((n(0) * 1000003 + n(1)) * 1000003 + n(2));
      }
    };
    std::unordered_set<std::array<std::int64_t, 3>, ColumnEdgeHash> seen_column_edges;
    std::int64_t previous_link = 0;
    std::int64_t previous_model_link = 0;
    // Here ids.add returns the record's index for a node id, and gives an edge end with no record
    // a new index after the records.
    for (const ExportEdge& edge : data.edges) {
      const std::int64_t up = ids.add(edge.upstream);
      const std::int64_t down = ids.add(edge.downstream);
      // Each distinct (up, down) pair gets the next link number, so links holds two ids per link
      // in first-seen order.
      auto [it, inserted] = link_index.emplace(std::pair{up, down}, link_index.size());
      if (inserted) {
        links.push_back(up);
        links.push_back(down);
      }
      // An edge missing either column counts as a model link. Each link is recorded once, as the
      // difference from the previous one, so links 3, 5, 6 are stored as 3, 2, 1.
      if (!edge.upstream_column || !edge.downstream_column) {
        if (with_model_edge.insert(it->second).second) {
          const auto link = static_cast<std::int64_t>(it->second);
          model_links.push_back(link - previous_model_link);
          previous_model_link = link;
        }
        continue;
      }
      const auto link = static_cast<std::int64_t>(it->second);
      const std::array<std::int64_t, 3> column_edge{link, column_names.add(*edge.upstream_column),
                                                    column_names.add(*edge.downstream_column)};
      // A repeated column edge between the same columns of the same link is dropped.
      if (seen_column_edges.insert(column_edge).second) {
        // A model's column edges come together, so their links mostly repeat: as differences
        // they are mostly 0 and compress to almost nothing.
        column_edges.push_back(link - previous_link);
        column_edges.push_back(column_edge[1]);
        column_edges.push_back(column_edge[2]);
        previous_link = link;
      }
    }
  }

  PageData page;
  {
    std::string& out = page.graph_json;
    out.reserve(64 + data.nodes.size() * 80 + links.size() * 6);
    json::Writer w(out);
    TextTable materializations;
    std::vector<std::string_view> names;
    std::vector<std::int64_t> layers;
    std::vector<std::int64_t> column_counts;
    std::vector<std::int64_t> materialization;
    std::string kinds;
    names.reserve(records);
    for (std::size_t i : order) {
      const ExportNode& node = data.nodes[i];
      names.push_back(node.name);
      layers.push_back(node.layer);
      column_counts.push_back(static_cast<std::int64_t>(node.columns.size()));
      materialization.push_back(materializations.add_optional(node.materialization));
      // One character per record: o for origin, s for seed, n for any other kind.
      kinds.push_back(node.kind == "origin" ? 'o' : node.kind == "seed" ? 's' : 'n');
    }
    w.begin_object();
    w.key("node_term");
    w.string(data.node_term);
    w.key("origin_term");
    w.string(data.origin_term);
    write_strings(w, "ids", ids.texts());
    write_strings(w, "names", names);
    w.key("kinds");
    w.string(kinds);
    write_strings(w, "materializations", materializations.texts());
    write_numbers(w, "materialization", materialization);
    write_numbers(w, "layers", layers);
    write_numbers(w, "column_counts", column_counts);
    write_numbers(w, "links", links);
    // Mostly none: the page then numbers each id by its place in ids without looking any up.
    if (!ids.repeated().empty()) write_numbers(w, "repeated_ids", ids.repeated());
    if (initial_target) {
      w.key("initial_target");
      w.string(*initial_target);
    }
    if (initial_column) {
      w.key("initial_column");
      w.string(*initial_column);
    }
    w.end_object();
    out = finished(std::move(out));
  }
  {
    TextTable texts;
    std::vector<std::int64_t> columns;
    for (std::size_t i : order) {
      for (const ExportColumn& column : data.nodes[i].columns) {
        // Each column contributes three numbers. The first is its name index in column_names,
        // shared with the column edges; the next two are its type and expression in texts, each -1
        // when absent.
        columns.push_back(column_names.add(column.name));
        columns.push_back(texts.add_optional(column.data_type));
        columns.push_back(texts.add_optional(column.expression));
      }
    }
    std::string text;
    json::Writer w(text);
    w.begin_object();
    write_strings(w, "names", column_names.texts());
    write_strings(w, "texts", texts.texts());
    w.end_object();
    text = finished(std::move(text));

    std::string& out = page.column_block;
    const std::size_t numbers = columns.size() + model_links.size() + column_edges.size();
    out.reserve(16 + text.size() + 3 + 4 * numbers);
    // The header is four little-endian int32s: the JSON text's byte size, then the lengths of the
    // three lists.
    append_int32(out, static_cast<std::int64_t>(text.size()));
    append_int32(out, static_cast<std::int64_t>(columns.size()));
    append_int32(out, static_cast<std::int64_t>(model_links.size()));
    append_int32(out, static_cast<std::int64_t>(column_edges.size()));
    out += text;
    // Spaces pad the text to a multiple of four so the numbers start aligned; for example, 10
    // bytes of text get 2 spaces.
    out.append((4 - text.size() % 4) % 4, ' ');
    // The lists follow in the same order as their counts in the header.
    for (const auto* list : {&columns, &model_links, &column_edges}) {
      for (std::int64_t n : *list) append_int32(out, n);
    }
  }
  return page;
}

}  // namespace tovu::lineage_html
