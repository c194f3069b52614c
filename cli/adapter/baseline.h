// The Baseline of check and diff: loaded from a --state manifest, or compiled at the git
// merge-base in a temporary worktree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/git/git_error.h"
#include "core/model/model.h"
#include "lib/progress/progress.h"

namespace tovu::cli {

struct BaselineOutcome {
  model::ParsedProject project;
  // Whether catalog columns take part: the current project is loaded with the same flag.
  bool with_catalog = false;
};

class BaselineError {
 public:
  struct Manifest {
    std::string state_path;
    adapters::DbtAdapterError error;
  };
  // The project's directory is not part of the merge-base's checkout: the project is newer than
  // the point where the branch left the ref.
  struct ProjectMissing {
    std::string place;  // the project's place in the repository
    std::string ref;
    std::string commit;
  };
  using Value = std::variant<Manifest, git::GitError, adapters::DbtAdapterError, ProjectMissing>;

  explicit BaselineError(Value value) : value_(std::move(value)) {}
  const Value& value() const { return value_; }
  std::string message() const;

 private:
  Value value_;
};

// A Baseline built from git reports each of its steps (merge-base, worktree, dbt deps, dbt
// compile, the manifest's load, the worktree's removal) through `progress`; one from --state runs
// no child and reports nothing.
tl::expected<BaselineOutcome, BaselineError> resolve_baseline(
    const adapters::dbt::DbtAdapter& adapter, const std::optional<std::filesystem::path>& state,
    const std::filesystem::path& project_dir, const std::string& ref,
    const std::string& dbt_command, const std::vector<std::string>& dbt_args,
    bool current_has_catalog, progress::Progress& progress);

// Where the project sits inside the repository: the project directory, canonicalized when it
// can be, with the canonical root stripped off its front; "." when the root is not a prefix,
// empty when the project is the repository's top.
std::filesystem::path project_place_in_repository(const std::filesystem::path& canonical_root,
                                                  const std::filesystem::path& project_dir);

// Copies the compiled Baseline manifest to target/tovu/baseline_manifest.json of the current
// project, for the user's inspection. Problems are warnings.
void capture_baseline_manifest(const std::filesystem::path& manifest,
                               const std::filesystem::path& project_dir);

}  // namespace tovu::cli
