/*
 * Compares two parsed projects into one vector of Changes, in current node order. Each current
 * node is paired with the first baseline node of its id; a node on one side only gives nothing. A
 * pair's columns are matched by name, then each matched column's struct fields, then the join
 * lists through append_join_changes. FirstByName always returns the first element of a name,
 * scanning short lists and indexing long ones, so duplicates resolve as a front-to-back scan
 * would.
 */
#include "core/diff/diff.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "core/diff/join_script.h"

namespace tovu::diff {
namespace {

using model::Column;
using model::Node;
using model::StructField;

// Finds the first element of a list by name. Short lists (the usual case for columns) are
// scanned; wide ones get a hash index so that a model with thousands of columns stays linear.
template <typename T, typename NameOf>
class FirstByName {
 public:
  FirstByName(const std::vector<T>& items, NameOf name_of) : items_(items), name_of_(name_of) {
    if (items.size() > kScanLimit) {
      index_.reserve(items.size());
      // Since emplace skips a key already present, names x, y, x leave x at position 0, the
      // element the scan branch returns.
      for (std::size_t i = 0; i < items.size(); ++i) index_.emplace(name_of_(items[i]), i);
    }
  }

  const T* find(std::string_view name) const {
    if (items_.size() > kScanLimit) {
      auto it = index_.find(name);
      return it == index_.end() ? nullptr : &items_[it->second];
    }
    for (const T& item : items_) {
      if (name_of_(item) == name) return &item;
    }
    return nullptr;
  }

 private:
  // Up to 24 items are scanned; from 25 on, the constructor builds the index and find uses it.
  static constexpr std::size_t kScanLimit = 24;
  const std::vector<T>& items_;
  NameOf name_of_;
  std::unordered_map<std::string_view, std::size_t> index_;  // emplace keeps the first
};

constexpr auto column_name = [](const Column& c) { return c.name.view(); };
constexpr auto field_name = [](const StructField& f) { return std::string_view(f.name); };

// Runs only when both columns have a field list, an empty one included. Added and retyped fields
// come in current order, then removed ones in baseline order; a type missing on either side is no
// change.
void append_struct_field_changes(const NodeId& node, const Column& baseline, const Column& current,
                                 std::vector<Change>& out) {
  if (!baseline.struct_fields || !current.struct_fields) return;
  const std::vector<StructField>& before = *baseline.struct_fields;
  const std::vector<StructField>& after = *current.struct_fields;
  FirstByName before_by_name(before, field_name);
  for (const StructField& field : after) {
    const StructField* old = before_by_name.find(field.name);
    if (old == nullptr) {
      out.push_back(Change::StructFieldAdded{node, current.name, field.name});
    } else if (old->data_type && field.data_type && *old->data_type != *field.data_type) {
      out.push_back(Change::StructFieldTypeChanged{node, current.name, field.name, *old->data_type,
                                                   *field.data_type});
    }
  }
  FirstByName after_by_name(after, field_name);
  for (const StructField& field : before) {
    if (after_by_name.find(field.name) == nullptr) {
      out.push_back(Change::StructFieldRemoved{node, current.name, field.name});
    }
  }
}

void append_column_changes(const Node& baseline, const Node& current, std::vector<Change>& out) {
  const NodeId& node = current.id;
  // Both shortcuts give what the general path below would, each column reported, duplicates
  // included, without building an index.
  if (current.columns.empty()) {
    for (const Column& c : baseline.columns) out.push_back(Change::ColumnRemoved{node, c.name});
    return;
  }
  if (baseline.columns.empty()) {
    for (const Column& c : current.columns) out.push_back(Change::ColumnAdded{node, c.name});
    return;
  }
  FirstByName baseline_by_name(baseline.columns, column_name);
  for (const Column& column : current.columns) {
    const Column* old = baseline_by_name.find(column.name.view());
    if (old == nullptr) {
      out.push_back(Change::ColumnAdded{node, column.name});
      continue;
    }
    // A type documented on one side only is no change; the texts compare exactly (INT != int).
    if (old->data_type && column.data_type && *old->data_type != *column.data_type) {
      out.push_back(
          Change::ColumnTypeChanged{node, column.name, *old->data_type, *column.data_type});
    }
    if (old->expression != column.expression) {
      out.push_back(
          Change::ColumnExpressionChanged{node, column.name, old->expression, column.expression});
    }
    // Struct field changes follow this column's type and expression changes and come before the
    // next current column's changes.
    append_struct_field_changes(node, *old, column, out);
  }
  // A baseline column is Removed only when no current column has its name; each repeated baseline
  // column of such a name is reported.
  FirstByName current_by_name(current.columns, column_name);
  for (const Column& column : baseline.columns) {
    if (current_by_name.find(column.name.view()) == nullptr) {
      out.push_back(Change::ColumnRemoved{node, column.name});
    }
  }
}

}  // namespace

std::vector<Change> diff(const model::ParsedProject& baseline,
                         const model::ParsedProject& current) {
  std::vector<Change> changes;
  if (baseline.nodes.empty() || current.nodes.empty()) return changes;

  // First Baseline node per id, the same node a front-to-back scan would find.
  std::unordered_map<std::string_view, const Node*> baseline_nodes;
  baseline_nodes.reserve(baseline.nodes.size());
  for (const Node& node : baseline.nodes) baseline_nodes.emplace(node.id.view(), &node);

  for (const Node& node : current.nodes) {
    auto it = baseline_nodes.find(node.id.view());
    // Current nodes sharing an id all compare against the same baseline node, so their changes
    // repeat.
    if (it == baseline_nodes.end()) continue;
    const Node& old = *it->second;
    append_column_changes(old, node, changes);
    append_join_changes(node.id, old.joins, node.joins, changes);
  }
  return changes;
}

}  // namespace tovu::diff
