/*
 * Checks that dependency_order puts each model after its dependencies whatever the list order,
 * lets each model of a cycle appear once, keeps one model per duplicate id, and handles a
 * 200000-model chain.
 */
#include "core/adapters/dbt/dependency_order.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovu::adapters::dbt {
namespace {

struct M {
  std::string id;
  std::vector<std::string> deps;
};

// Turns the returned indices back into ids so expectations read as model names.
std::vector<std::string> order(const std::vector<M>& models) {
  auto idx = dependency_order(
      models.size(), [&](std::size_t i) -> const std::string& { return models[i].id; },
      [&](std::size_t i) -> const std::vector<std::string>& { return models[i].deps; });
  std::vector<std::string> ids;
  for (auto i : idx) ids.push_back(models[i].id);
  return ids;
}

TEST(DependencyOrder, UpstreamFirstWhateverTheListOrder) {
  // "seed.x" and "source.y" are no model's id, so they are not followed and never appear in the
  // result.
  EXPECT_EQ(order({{"c", {"b"}}, {"b", {"a", "seed.x", "source.y"}}, {"a", {}}}),
            (std::vector<std::string>{"a", "b", "c"}));
  // Dependencies are followed in listed order.
  EXPECT_EQ(order({{"d", {"b", "a"}}, {"a", {}}, {"b", {}}}),
            (std::vector<std::string>{"b", "a", "d"}));
}

TEST(DependencyOrder, CyclesAndDuplicates) {
  auto cyc = order({{"a", {"b"}}, {"b", {"a"}}});
  EXPECT_EQ(cyc.size(), 2u);
  EXPECT_NE(cyc[0], cyc[1]);
  // A self-dependency is a cycle of one.
  EXPECT_EQ(order({{"a", {"a"}}}), (std::vector<std::string>{"a"}));
  // One model per id: the later entry wins and its dependencies count.
  std::vector<M> dup{{"a", {}}, {"b", {}}, {"a", {"b"}}};
  auto idx = dependency_order(
      dup.size(), [&](std::size_t i) -> const std::string& { return dup[i].id; },
      [&](std::size_t i) -> const std::vector<std::string>& { return dup[i].deps; });
  // Index maps "a" to 2; visiting "a" pushes model 2, its dependency "b" finishes first as 1, then
  // 2; the first "a" entry is never output.
  EXPECT_EQ(idx, (std::vector<std::size_t>{1, 2}));
}

TEST(DependencyOrder, VeryLongChainsNeedNoRecursion) {
  // Each model depends on the next, so the explicit stack holds all n frames at once and m199999
  // finishes first.
  const std::size_t n = 200000;
  std::vector<M> chain(n);
  for (std::size_t i = 0; i < n; ++i) {
    chain[i].id = "m" + std::to_string(i);
    if (i + 1 < n) chain[i].deps = {"m" + std::to_string(i + 1)};
  }
  auto ids = order(chain);
  ASSERT_EQ(ids.size(), n);
  EXPECT_EQ(ids.front(), "m" + std::to_string(n - 1));
  EXPECT_EQ(ids.back(), "m0");
}

}  // namespace
}  // namespace tovu::adapters::dbt
