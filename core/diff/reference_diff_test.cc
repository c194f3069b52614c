// The diff finds nodes and columns through hash indexes; it must give exactly what the plain
// "first match by a front-to-back scan" comparison gives. Compared on random projects with
// repeated ids and names, wide models, struct columns and join lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diff/diff.h"
#include "core/diff/join_script.h"
#include "core/test_support/random_project.h"

namespace tovu::diff {
namespace {

using model::Column;
using model::Node;
using model::ParsedProject;
using model::StructField;

// Plain first match by a front-to-back scan, with no index: the result diff's lookups must equal.
template <typename T, typename F>
const T* first(const std::vector<T>& items, F matches) {
  for (const T& item : items) {
    if (matches(item)) return &item;
  }
  return nullptr;
}

// Restates diff with scans only, keeping its order: per current node, column changes with struct
// fields, removed columns, then joins.
std::vector<Change> reference_diff(const ParsedProject& baseline, const ParsedProject& current) {
  std::vector<Change> out;
  // Same early return as diff when either side has no nodes.
  if (baseline.nodes.empty() || current.nodes.empty()) return out;
  for (const Node& now : current.nodes) {
    // The first baseline node of the same id, what diff's map returns.
    const Node* old = first(baseline.nodes, [&](const Node& n) { return n.id == now.id; });
    if (old == nullptr) continue;
    const NodeId& id = now.id;
    if (now.columns.empty()) {
      for (const Column& c : old->columns) out.push_back(Change::ColumnRemoved{id, c.name});
    } else if (old->columns.empty()) {
      for (const Column& c : now.columns) out.push_back(Change::ColumnAdded{id, c.name});
    } else {
      for (const Column& c : now.columns) {
        // Scans at every width, so wide models check the index branch of FirstByName against this.
        const Column* b = first(old->columns, [&](const Column& x) { return x.name == c.name; });
        if (b == nullptr) {
          out.push_back(Change::ColumnAdded{id, c.name});
          continue;
        }
        if (b->data_type && c.data_type && *b->data_type != *c.data_type) {
          out.push_back(Change::ColumnTypeChanged{id, c.name, *b->data_type, *c.data_type});
        }
        if (b->expression != c.expression) {
          out.push_back(Change::ColumnExpressionChanged{id, c.name, b->expression, c.expression});
        }
        if (b->struct_fields && c.struct_fields) {
          for (const StructField& f : *c.struct_fields) {
            const StructField* g =
                first(*b->struct_fields, [&](const StructField& x) { return x.name == f.name; });
            if (g == nullptr) {
              out.push_back(Change::StructFieldAdded{id, c.name, f.name});
            } else if (g->data_type && f.data_type && *g->data_type != *f.data_type) {
              out.push_back(
                  Change::StructFieldTypeChanged{id, c.name, f.name, *g->data_type, *f.data_type});
            }
          }
          for (const StructField& g : *b->struct_fields) {
            if (!first(*c.struct_fields, [&](const StructField& x) { return x.name == g.name; })) {
              out.push_back(Change::StructFieldRemoved{id, c.name, g.name});
            }
          }
        }
      }
      for (const Column& b : old->columns) {
        if (!first(now.columns, [&](const Column& x) { return x.name == b.name; })) {
          out.push_back(Change::ColumnRemoved{id, b.name});
        }
      }
    }
    // Joins go through the same append_join_changes as diff, so this comparison tests node, column
    // and field lookup, not the join script.
    append_join_changes(id, old->joins, now.joins, out);
  }
  return out;
}

// Repeated ids and column names; some models wide enough for the column index.
test_support::RandomProjectSettings settings(int nodes) {
  return {.nodes = nodes,
          .drawn_ids = true,
          .columns = 6,
          .drawn_width = true,
          .wide_one_in = 6,
          .drawn_column_names = true,
          .typed_columns = true,
          .struct_one_in = 4,
          .max_joins = 4};
}

TEST(DiffReference, RandomProjects) {
  // Fixed seed, so a failing round number reproduces the same projects.
  std::mt19937 rng(17);
  std::size_t changes = 0;
  for (int round = 0; round < 200; ++round) {
    // As rounds cycle, the settings ask for 0 to 14 nodes.
    const ParsedProject baseline = test_support::random_project(rng, settings(round % 15));
    const ParsedProject current = test_support::random_project(rng, settings(round % 15));
    const std::vector<Change> got = diff(baseline, current);
    ASSERT_EQ(got, reference_diff(baseline, current)) << "round " << round;
    changes += got.size();
    // A project against itself is not asserted empty: with repeated ids a later node compares with
    // the first of its id and can differ.
    ASSERT_EQ(diff(current, current), reference_diff(current, current)) << "round " << round;
  }
  // Guards against projects drawn so alike that matching diffs would prove little.
  EXPECT_GT(changes, 1000u);  // the projects really differ
}

}  // namespace
}  // namespace tovu::diff
