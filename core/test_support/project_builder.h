// Small projects written inline by the core tests: nodes with named columns, and model or column
// edges between them.
#pragma once

#include <string>
#include <vector>

#include "core/model/model.h"

namespace tovu::test_support {

class ProjectBuilder {
 public:
  // A node named after the last dot-separated part of its id.
  ProjectBuilder& node(const std::string& id, std::vector<std::string> columns = {});
  ProjectBuilder& named(const std::string& id, const std::string& name,
                        std::vector<std::string> columns);
  // Ids given whole: up.up_col -> down.down_col.
  ProjectBuilder& col_edge(const std::string& up, const std::string& up_col,
                           const std::string& down, const std::string& down_col);
  ProjectBuilder& source_col_edge(const std::string& up, const std::string& up_col,
                                  const std::string& down, const std::string& down_col);
  ProjectBuilder& model_edge(const std::string& up, const std::string& down);
  ProjectBuilder& source_edge(const std::string& up, const std::string& down);
  const model::ParsedProject& get() const { return p_; }

 private:
  model::ParsedProject p_;
};

}  // namespace tovu::test_support
