// The lineage page's own form of the export: indexed tables instead of records, so that a
// project of tens of thousands of models stays a few megabytes and is read quickly. Column-level
// data sits in a second block that the page reads only when columns are first needed.
// full_lineage.json keeps the export's record form; this form is only ever embedded, each block
// as a zlib stream in base64 (page.h).
//
// The graph block, JSON read with one JSON.parse:
//   node_term, origin_term        the vocabulary's nouns
//   ids                           every record's id in page order, then the ids that end an edge
//                                 but have no record
//   names, layers, column_counts  one entry per record
//   kinds                         one character per record: "o" origin, "s" seed, "n" node
//   materializations              the distinct materialization texts
//   materialization               per record, an index into materializations or -1
//   links                         the distinct (upstream, downstream) pairs of all edges, as id
//                                 index pairs, flat, in first-seen order
//   repeated_ids                  only when records share an id: for each later record of
//                                 the id, flat, its index in ids and the first one's
//   initial_target, initial_column  the id and column selected first, when set
// The column block, bytes, so that its hundreds of thousands of numbers need no parsing. Every
// number is a 32-bit signed integer, little-endian:
//   header        four numbers: the byte length of the text part (without its padding), then
//                 how many numbers columns, model_links and edges hold
//   text part     UTF-8 JSON {"names":[...],"texts":[...]}, then spaces up to a multiple of
//                 four bytes, so that the numbers after it are aligned:
//     names       the distinct column names
//     texts       the distinct data types and expressions
//   columns       per record in order, column_counts of them, each three numbers: name index,
//                 data type and expression text index (-1 when absent)
//   model_links   the pairs that have a model-level edge, in the order of their first such
//                 edge, each as its index into links minus the previous one's (the first as it
//                 is)
//   edges         the distinct column-level edges in project order, each three numbers: its
//                 pair's index into links minus the previous edge's (the first as it is),
//                 upstream column name, downstream column name
// Nothing follows the edges.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/lineage_html/graph_data.h"

namespace tovu::lineage_html {

struct PageData {
  std::string graph_json;
  std::string column_block;  // bytes, see above
};

// Both blocks of `data`, records in `order` (indexes into data.nodes, each record once), with
// the initial selection given here (the one in `data` is not read).
PageData page_data(const GraphData& data, const std::vector<std::size_t>& order,
                   const std::optional<std::string>& initial_target,
                   const std::optional<std::string>& initial_column);

}  // namespace tovu::lineage_html
