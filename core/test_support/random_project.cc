/*
 * Generates pseudo-random ParsedProjects from one std::mt19937 and a settings struct, taking every
 * choice through Draw so the same seed and settings reproduce the same project on any standard
 * library. random_project draws nodes first, each with columns from random_columns and its join
 * kinds, then edges. The order of the draws is part of the result: adding, removing or reordering
 * any pick changes every project after it for a given seed.
 */
#include "core/test_support/random_project.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/test_support/numbered.h"

namespace tovu::test_support {

using model::Column;
using model::ColumnName;
using model::NodeId;

namespace {

// A draw from [0, n) that is the same on every standard library, unlike the distributions.
class Draw {
 public:
  explicit Draw(std::mt19937& rng) : rng_(rng) {}
  // Plain modulo of the 32-bit output; n must be positive, since an n of 0 would divide by zero.
  int operator()(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  bool one_in(int n) { return n > 0 && (*this)(n) == 0; }
  // Absent when the first draw is 0, one time in three; otherwise the prefix is numbered with a
  // second draw from [0, n).
  std::optional<std::string> maybe(std::string_view prefix, int n) {
    if ((*this)(3) == 0) return std::nullopt;
    return numbered(prefix, (*this)(n));
  }

 private:
  std::mt19937& rng_;
};

std::vector<Column> random_columns(Draw& pick, const RandomProjectSettings& s) {
  int width = s.drawn_width ? pick(s.columns) : s.columns;
  // The wide check runs after the width draw, so a wide node consumes both draws.
  if (pick.one_in(s.wide_one_in)) width = 20 + pick(40);
  std::vector<Column> out;
  for (int k = 0; k < width; ++k) {
    if (pick.one_in(s.drop_column_one_in)) continue;
    Column col{ColumnName(numbered("c", s.drawn_column_names ? pick(width + 3) : k)), std::nullopt,
               std::nullopt, std::nullopt};
    if (s.typed_columns) {
      col.data_type = pick.maybe("t", 3);
      col.expression = pick.maybe("e", 3);
    }
    if (pick.one_in(s.struct_one_in)) {
      col.struct_fields.emplace();
      // One column in 40 of those with fields gets 30, the rest 0 to 3; names come from [0, fields
      // + 2), so they can repeat.
      const int fields = pick(40) == 0 ? 30 : pick(4);
      for (int f = 0; f < fields; ++f) {
        col.struct_fields->push_back({numbered("f", pick(fields + 2)), pick.maybe("t", 3)});
      }
    }
    out.push_back(std::move(col));
  }
  return out;
}

}  // namespace

NodeId random_node_id(const RandomProjectSettings& settings, int i) {
  // With packages 3 and i 5 this gives model.p2.m5.
  return NodeId(numbered(numbered("model.p", i % settings.packages) + ".m", i));
}

model::ParsedProject random_project(std::mt19937& rng, const RandomProjectSettings& s) {
  Draw pick(rng);
  model::ParsedProject p;
  for (int i = 0; i < s.nodes; ++i) {
    model::Node n;
    if (s.drawn_ids) {
      n.id = random_node_id(s, pick(s.nodes + 2));
      n.name = n.id.str();
    } else {
      n.id = random_node_id(s, i);
      n.name = numbered("m", i);
    }
    n.columns = random_columns(pick, s);
    const int joins = s.max_joins > 0 ? pick(s.max_joins) : 0;
    for (int j = 0; j < joins; ++j) n.joins.push_back(static_cast<model::JoinKind>(pick(5)));
    p.nodes.push_back(std::move(n));
    // The copy is appended right after its original, so duplicates always sit next to each other.
    if (pick.one_in(s.copy_node_one_in)) p.nodes.push_back(p.nodes.back());
  }
  for (int e = 0; e < s.edges; ++e) {
    // Drawn before the origin check and discarded if an origin replaces it, so this draw always
    // advances the generator.
    model::Upstream up = model::Upstream::node(random_node_id(s, pick(s.nodes + 2)));
    if (pick.one_in(s.origin_one_in)) {
      up = model::Upstream::origin(model::OriginId(pick(2) == 0
                                                       ? random_node_id(s, pick(s.nodes + 2)).str()
                                                       : numbered("source.p.raw.s", pick(3))));
    }
    std::optional<model::ColumnPair> column;
    if (pick(3) != 0) {
      column = model::ColumnPair{ColumnName(numbered("c", pick(s.columns))),
                                 ColumnName(numbered("c", pick(s.columns)))};
    }
    p.edges.push_back({std::move(up), random_node_id(s, pick(s.nodes + 2)), std::move(column)});
    if (pick.one_in(s.copy_edge_one_in)) p.edges.push_back(p.edges.back());
  }
  return p;
}

}  // namespace tovu::test_support
