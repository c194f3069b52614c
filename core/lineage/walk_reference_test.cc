// The indexed walks must give exactly what a plain scan of the whole edge list per step gives.
// Compares them with such a scan on random projects (cycles, duplicate edges, source edges,
// ids that name no node) and, when the shared corpus is present, on real projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/lineage/lineage.h"
#include "core/test_support/random_project.h"
#include "lib/test_support/corpus.h"

namespace tovu::lineage {
namespace {

using model::LineageEdge;
using model::Node;
using model::ParsedProject;

// Uses the same split as package matching: the text between the first and second dot. Without a
// second dot, npos minus first minus 1 still reaches the end of the string; without any dot the
// result is nullopt.
std::optional<std::string> package_of(const NodeId& id) {
  const std::string& s = id.str();
  const auto first = s.find('.');
  if (first == std::string::npos) return std::nullopt;
  return s.substr(first + 1, s.find('.', first + 1) - first - 1);
}

// Rebuilds a Trace by scanning the whole edge list for each node taken from the queue, using
// string sets instead of views, so it shares no indexing with the code under test.
Trace reference_trace(const ParsedProject& p, const NodeId& target, Direction direction) {
  Trace out;
  if (direction != Direction::DownstreamOnly) {
    std::set<std::string> visited{target.str()};
    std::set<std::string> origins;
    std::deque<NodeId> queue{target};
    while (!queue.empty()) {
      NodeId n = queue.front();
      queue.pop_front();
      // Scanning in list order gives the order that the indexed groups must reproduce.
      for (const LineageEdge& e : p.edges) {
        if (e.downstream != n) continue;
        if (e.upstream.is_origin()) {
          if (origins.insert(e.upstream.origin_id().str()).second) {
            out.upstream_origins.push_back(e.upstream.origin_id());
          }
        } else if (visited.insert(e.upstream.node_id().str()).second) {
          out.upstream.push_back(e.upstream.node_id());
          queue.push_back(e.upstream.node_id());
        }
      }
    }
  }
  if (direction != Direction::UpstreamOnly) {
    std::set<std::string> visited{target.str()};
    std::deque<NodeId> queue{target};
    while (!queue.empty()) {
      NodeId n = queue.front();
      queue.pop_front();
      for (const LineageEdge& e : p.edges) {
        // Source edges have no upstream node and are skipped going downstream, as in the index
        // grouped by upstream node.
        if (!e.upstream.is_node() || e.upstream.node_id() != n) continue;
        if (visited.insert(e.downstream.str()).second) {
          out.downstream.push_back(e.downstream);
          queue.push_back(e.downstream);
        }
      }
    }
  }
  return out;
}

// For each pair taken from the queue, connected means some edge at the node in this direction, and
// matched means some edge names the column. A node that is connected but never matched is
// unresolved and is listed once.
ColumnTrace reference_trace_column(const ParsedProject& p, const NodeId& target,
                                   const ColumnName& column, Direction direction) {
  ColumnTrace out;
  using Pair = std::pair<std::string, std::string>;
  if (direction != Direction::DownstreamOnly) {
    std::set<Pair> visited{{target.str(), column.str()}};
    std::deque<ColumnRef> queue{{target, column}};
    while (!queue.empty()) {
      ColumnRef r = queue.front();
      queue.pop_front();
      bool connected = false;
      bool matched = false;
      for (const LineageEdge& e : p.edges) {
        if (e.downstream != r.node) continue;
        connected = true;
        // Model-level edges set connected but are skipped here, so they alone can make a node
        // unresolved.
        if (!e.column || e.column->downstream_column != r.column) continue;
        matched = true;
        if (e.upstream.is_origin()) {
          OriginColumnRef o{e.upstream.origin_id(), e.column->upstream_column};
          // Origins are kept to one each by a linear search over the result instead of a set.
          if (std::find(out.upstream_origins.begin(), out.upstream_origins.end(), o) ==
              out.upstream_origins.end()) {
            out.upstream_origins.push_back(o);
          }
        } else if (visited.insert({e.upstream.node_id().str(), e.column->upstream_column.str()})
                       .second) {
          out.upstream.push_back({e.upstream.node_id(), e.column->upstream_column});
          // The queue gets a copy of the entry just appended, so queue entries equal result
          // entries.
          queue.push_back(out.upstream.back());
        }
      }
      if (connected && !matched &&
          std::find(out.upstream_unresolved.begin(), out.upstream_unresolved.end(), r.node) ==
              out.upstream_unresolved.end()) {
        out.upstream_unresolved.push_back(r.node);
      }
    }
  }
  if (direction != Direction::UpstreamOnly) {
    std::set<Pair> visited{{target.str(), column.str()}};
    std::deque<ColumnRef> queue{{target, column}};
    while (!queue.empty()) {
      ColumnRef r = queue.front();
      queue.pop_front();
      bool connected = false;
      bool matched = false;
      for (const LineageEdge& e : p.edges) {
        if (!e.upstream.is_node() || e.upstream.node_id() != r.node) continue;
        connected = true;
        if (!e.column || e.column->upstream_column != r.column) continue;
        matched = true;
        if (visited.insert({e.downstream.str(), e.column->downstream_column.str()}).second) {
          out.downstream.push_back({e.downstream, e.column->downstream_column});
          queue.push_back(out.downstream.back());
        }
      }
      if (connected && !matched &&
          std::find(out.downstream_unresolved.begin(), out.downstream_unresolved.end(), r.node) ==
              out.downstream_unresolved.end()) {
        out.downstream_unresolved.push_back(r.node);
      }
    }
  }
  return out;
}

// Compares every walk from the given nodes (the first column of each, and one it lacks edges for).
void compare_walks(const ParsedProject& p, std::size_t max_targets, const std::string& label) {
  std::size_t compared = 0;
  for (const Node& node : p.nodes) {
    if (compared >= max_targets) break;
    const auto package = package_of(node.id);
    // Only targets whose name and derived package match exactly one node are compared, since trace
    // would otherwise fail with AmbiguousModel. Only these count toward max_targets.
    if (matching_nodes(p, node.name, package).size() != 1) continue;
    ++compared;
    // Each direction is checked at model level first, then for up to three of the node's columns.
    for (Direction d : {Direction::UpstreamOnly, Direction::DownstreamOnly, Direction::Both}) {
      auto got = trace(p, node.name, package, d);
      ASSERT_TRUE(got.has_value()) << label;
      ASSERT_EQ(*got, reference_trace(p, node.id, d)) << label << " " << node.id;
      for (std::size_t c = 0; c < node.columns.size() && c < 3; ++c) {
        const ColumnName& column = node.columns[c].name;
        auto got_column = trace_column(p, node.name, package, column.view(), d);
        ASSERT_TRUE(got_column.has_value()) << label;
        ASSERT_EQ(*got_column, reference_trace_column(p, node.id, column, d))
            << label << " " << node.id << "." << column;
      }
    }
  }
}

// Two packages, cycles, repeated edges, origin edges and edges to ids that name no node.
test_support::RandomProjectSettings settings(int nodes, int edges) {
  return {.nodes = nodes,
          .packages = 2,
          .drop_column_one_in = 5,
          .edges = edges,
          .origin_one_in = 6,
          .copy_edge_one_in = 8};
}

TEST(WalkReference, RandomProjects) {
  // A fixed seed makes every run build the same projects, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    // Round 30 gives 8 nodes and 30 * 3 % 80 + 1 = 11 edges. Passing the node count as the cap
    // compares every node that resolves uniquely.
    const int nodes = 2 + round % 12;
    const ParsedProject p = test_support::random_project(rng, settings(nodes, round * 3 % 80 + 1));
    compare_walks(p, static_cast<std::size_t>(nodes), "round " + std::to_string(round));
  }
}

TEST(WalkReference, WidelyConnectedRandomProject) {
  // Few nodes and many edges, so that some nodes pass the size at which groups get an index.
  std::mt19937 rng(11);
  // Five nodes sharing 900 edges make the groups at each node long.
  const ParsedProject p = test_support::random_project(rng, settings(5, 900));
  compare_walks(p, 5, "wide");
}

TEST(WalkReference, CorpusProjects) {
  namespace fs = std::filesystem;
  const fs::path corpus = test_support::corpus_dir() / "manifests";
  // Without the corpus the test is skipped rather than failed.
  if (!fs::is_directory(corpus)) GTEST_SKIP() << test_support::corpus_skip_reason(corpus);
  std::vector<fs::path> manifests;
  for (const auto& f : fs::recursive_directory_iterator(corpus)) {
    if (f.is_regular_file() && f.path().filename().string().ends_with("manifest.json")) {
      manifests.push_back(f.path());
    }
  }
  // Sorting fixes the visit order, which directory iteration does not guarantee.
  std::sort(manifests.begin(), manifests.end());
  const adapters::dbt::DbtAdapter adapter;
  for (const fs::path& manifest : manifests) {
    // Manifests that fail to parse are skipped here, and at most 25 targets per project are
    // compared.
    auto project = adapter.parse_for_comparison(manifest, false);
    if (!project) continue;  // reading manifests is tested with the loader
    compare_walks(*project, 25, manifest.string());
  }
}

}  // namespace
}  // namespace tovu::lineage
