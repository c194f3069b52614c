// Random projects for the tests that compare an indexed implementation with a plain scan: the
// same settings and seed always give the same project.
#pragma once

#include <random>

#include "core/model/model.h"

namespace tovu::test_support {

// Every "one in N" draw is off when N is 0.
struct RandomProjectSettings {
  int nodes = 4;
  // Node i is "model.p<i % packages>.m<i>" (random_node_id), named "m<i>". With drawn_ids its
  // number is drawn from [0, nodes + 2) instead, so ids repeat, and its name is its id.
  int packages = 1;
  bool drawn_ids = false;
  int copy_node_one_in = 0;  // a node followed by an exact copy of itself

  // Each node has `columns` slots, or a number drawn from [0, columns) with drawn_width; one node
  // in wide_one_in has 20 to 59 instead. Slot k holds "c<k>", or with drawn_column_names a name
  // drawn from [0, width + 3), so names repeat within a node.
  int columns = 4;
  bool drawn_width = false;
  int wide_one_in = 0;
  bool drawn_column_names = false;
  int drop_column_one_in = 0;  // a slot left empty
  // Data types and expressions, each one of three or absent one time in three.
  bool typed_columns = false;
  int struct_one_in = 0;  // a column with struct fields (one in 40 of those has 30)
  int max_joins = 0;      // join kinds per node, drawn from [0, max_joins)

  // Both ends of an edge are ids drawn from [0, nodes + 2): the last two name no node. One
  // upstream in origin_one_in is an origin, half of them spelled like a node id. Column edges join
  // "c<k>" for k in [0, columns); one edge in three is model-level.
  int edges = 0;
  int origin_one_in = 6;
  int copy_edge_one_in = 0;  // an edge followed by an exact copy of itself
};

model::NodeId random_node_id(const RandomProjectSettings& settings, int i);
model::ParsedProject random_project(std::mt19937& rng, const RandomProjectSettings& settings);

}  // namespace tovu::test_support
