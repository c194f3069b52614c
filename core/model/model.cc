#include "core/model/model.h"

namespace tovu::model {

std::string_view join_kind_text(JoinKind kind) {
  switch (kind) {
    case JoinKind::Inner: return "inner";
    case JoinKind::Left: return "left";
    case JoinKind::Right: return "right";
    case JoinKind::Full: return "full";
    case JoinKind::Cross: return "cross";
  }
  return "none";
}

Materialization Materialization::from_setting(const std::optional<std::string_view>& setting) {
  if (!setting) return view();
  if (*setting == "table") return table();
  if (*setting == "view") return view();
  if (*setting == "incremental") return incremental();
  if (*setting == "ephemeral") return ephemeral();
  return other(std::string(*setting));
}

std::string_view Materialization::text() const {
  switch (kind_) {
    case Kind::Table: return "table";
    case Kind::View: return "view";
    case Kind::Incremental: return "incremental";
    case Kind::Ephemeral: return "ephemeral";
    case Kind::Other: return other_;
  }
  return other_;
}

const std::string& Upstream::id_text() const {
  return is_node() ? node_id().str() : origin_id().str();
}

const Node* ParsedProject::node(const NodeId& id) const {
  for (const Node& n : nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

}  // namespace tovu::model
