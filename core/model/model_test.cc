/*
 * Checks the model's value behaviour: first-match node lookup, identifier output and
 * case-sensitive equality, parsing of materialization settings, and upstream equality.
 */
#include "core/model/model.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace tovu::model {
namespace {

TEST(ParsedProject, NodeLookupReturnsTheFirstMatch) {
  ParsedProject empty;
  EXPECT_EQ(empty.node(NodeId("model.p.a")), nullptr);

  ParsedProject p;
  p.nodes.push_back(Node{NodeId("model.p.a"), "first", {}, {}, Materialization::view()});
  p.nodes.push_back(Node{NodeId("model.p.a"), "second", {}, {}, Materialization::table()});
  const Node* n = p.node(NodeId("model.p.a"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->name, "first");
  EXPECT_EQ(p.node(NodeId("model.p.A")), nullptr);  // ids compare byte for byte
}

TEST(Ident, DisplayIgnoresWidthAndFill) {
  std::ostringstream os;
  // Neither the width 20 nor the fill applies to the NodeId. The '|' after it is not padded,
  // because the output reset the width. The width 2 is dropped the same way, and the empty
  // OriginId writes nothing.
  os << std::setw(20) << std::setfill('*') << NodeId("model.p.orders") << '|' << std::setw(2)
     << ColumnName("order_id") << '|' << OriginId("");
  EXPECT_EQ(os.str(), "model.p.orders|order_id|");
  EXPECT_NE(ColumnName("Order_ID"), ColumnName("order_id"));
}

TEST(Materialization, OnlyExactLowerCaseNamesAreRecognised) {
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {std::nullopt, "view"},
      {"table", "table"},
      {"view", "view"},
      {"incremental", "incremental"},
      {"ephemeral", "ephemeral"},
      {"Incremental", "Incremental"},
      {"", ""},
      {"materialized_view", "materialized_view"},
  };
  // For a setting that is not recognised, text() returns the setting unchanged, so the expected
  // text and the input coincide.
  for (const auto& [setting, text] : cases) {
    Materialization m = Materialization::from_setting(setting);
    EXPECT_EQ(m.text(), text);
  }
  EXPECT_EQ(Materialization::from_setting("Incremental").kind(), Materialization::Kind::Other);
  // An empty setting is still present, so it becomes Other with empty text, not the default view.
  EXPECT_EQ(Materialization::from_setting("").kind(), Materialization::Kind::Other);
  EXPECT_EQ(Materialization::from_setting(std::nullopt).kind(), Materialization::Kind::View);
}

TEST(Upstream, EqualWhenAlternativeAndIdAreEqual) {
  EXPECT_EQ(Upstream::node(NodeId("x")), Upstream::node(NodeId("x")));
  // The id text is the same but the alternative differs, and the defaulted equality compares the
  // variant's alternative first.
  EXPECT_NE(Upstream::node(NodeId("x")), Upstream::origin(OriginId("x")));
  EXPECT_EQ(Upstream::origin(OriginId("s")).id_text(), "s");
  EXPECT_EQ(join_kind_text(JoinKind::Cross), "cross");
}

}  // namespace
}  // namespace tovu::model
