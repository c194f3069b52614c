/*
 * Turns each of the three error kinds into the complete user sentence by visiting the variant with
 * one lambda per kind.
 */
#include "core/lineage/lineage_error.h"

#include "lib/text/text.h"

namespace tovu::lineage {
namespace {

// Overloaded merges the lambdas into one visitor, and the deduction guide lets Overloaded{...} be
// written without template arguments.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string LineageError::message() const {
  return std::visit(
      Overloaded{
          [](const ModelNotFound& e) {
            return "no model named " + text::quoted(e.name) + " was found in the project";
          },
          [](const AmbiguousModel& e) {
            // The ids are turned into strings in candidate order so that quoted_list can show
            // them.
            std::vector<std::string> ids;
            ids.reserve(e.candidates.size());
            for (const model::NodeId& id : e.candidates) ids.push_back(id.str());
            return text::quoted(e.name) + " matches more than one model in the project (" +
                   text::quoted_list(ids) + ") -- disambiguate by package";
          },
          [](const ColumnNotFound& e) {
            return "model " + text::quoted(e.model) + " has no column named " +
                   text::quoted(e.column);
          },
      },
      value_);
}

}  // namespace tovu::lineage
