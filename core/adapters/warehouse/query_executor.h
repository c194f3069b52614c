// How a warehouse question reaches the transformation tool.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace tovu::adapters::warehouse {

// A model's relation in the warehouse.
struct RelationIdentity {
  std::optional<std::string> database;
  std::optional<std::string> schema;
  std::string identifier;
  friend bool operator==(const RelationIdentity&, const RelationIdentity&) = default;
};

class QueryExecutor {
 public:
  virtual ~QueryExecutor() = default;
  // Runs a named project macro; the result text, or a complete error sentence for the user.
  virtual tl::expected<std::string, std::string> run_macro(
      const std::string& macro_name, const std::map<std::string, std::string>& args) = 0;
};

}  // namespace tovu::adapters::warehouse
