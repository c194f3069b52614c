#include "cli/adapter/baseline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "cli/dbt_target/dbt_target.h"
#include "cli/run_log/run_log.h"
#include "core/git/git.h"
#include "core/git/worktree.h"
#include "lib/atomic_file/atomic_file.h"
#include "lib/progress/progress.h"
#include "lib/text/text.h"

namespace tovu::cli {
namespace fs = std::filesystem;

std::string BaselineError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Manifest>) {
          return e.state_path + ": " + e.error.message();
        } else if constexpr (std::is_same_v<T, ProjectMissing>) {
          return "the project directory " + text::quoted(e.place) +
                 " does not exist at the merge-base of HEAD and " + text::quoted(e.ref) +
                 " (commit " + e.commit +
                 ") -- was the project added after it? Pass --state to compare against a "
                 "manifest instead";
        } else {
          return e.message();
        }
      },
      value_);
}

namespace {

fs::path canonical_or(const fs::path& path, const fs::path& fallback) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? fallback : canonical;
}

// dbt needs the manifest's packages installed only when the checkout declares some. A
// symbolic link counts when its target can be read, as dbt would read it.
bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The whole file in one buffer, sized up front: Baseline manifests run to hundreds of
// megabytes.
std::optional<std::string> read_whole_file(const fs::path& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = text::os_error_text(errno);
    return std::nullopt;
  }
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[1 << 16];
  for (;;) {
    // Straight into the reserved buffer while it has room; the chunk catches a file that grew.
    const std::size_t room = bytes.capacity() - bytes.size();
    ssize_t n;
    if (room > 0) {
      const std::size_t at = bytes.size();
      bytes.resize(bytes.capacity());
      n = ::read(fd, bytes.data() + at, room);
      bytes.resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
    } else {
      n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) bytes.append(chunk, static_cast<std::size_t>(n));
    }
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = text::os_error_text(errno);
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return bytes;
}

// As git abbreviates commits by default; enough to find the commit in a log.
std::string short_commit(const std::string& commit) { return commit.substr(0, 7); }

// The Baseline built and loaded in the checkout of the merge-base `commit`.
tl::expected<BaselineOutcome, BaselineError> baseline_in_worktree(
    const adapters::dbt::DbtAdapter& adapter, const git::Worktree& worktree, const fs::path& place,
    const std::string& ref, const std::string& commit, const fs::path& project_dir,
    const std::string& dbt_command, const std::vector<std::string>& dbt_args,
    bool current_has_catalog, progress::Progress& progress) {
  const fs::path worktree_project = place.empty() ? worktree.path() : worktree.path() / place;
  // dbt would otherwise fail to start in a directory that is not there, which reads as dbt
  // missing.
  std::error_code ec;
  if (!fs::is_directory(worktree_project, ec)) {
    return tl::unexpected(BaselineError(
        BaselineError::ProjectMissing{text::lossy_utf8(place.native()), ref, commit}));
  }
  const std::vector<std::string> args = strip_target_path_args(dbt_args);
  const std::string at = short_commit(commit);
  const std::string where = " at " + at + " (merge-base of HEAD and " + ref + ")";

  // Each step ends before its transcript is logged, so that a warning of the run log never
  // shares the terminal's line with the status.
  if (entry_exists(worktree_project / "packages.yml") ||
      entry_exists(worktree_project / "dependencies.yml")) {
    auto deps = log_dbt_invocation("deps", worktree_project, project_dir,
                                   progress::run_step(progress, "Baseline: dbt deps" + where, [&] {
                                     return adapter.deps(worktree_project, dbt_command, args);
                                   }));
    if (!deps) return tl::unexpected(BaselineError(deps.error()));
  }
  auto compiled = log_dbt_invocation(
      "compile", worktree_project, project_dir,
      progress::run_step(progress, "Baseline: dbt compile" + where,
                         [&] { return adapter.compile(worktree_project, dbt_command, args); }));
  if (!compiled) return tl::unexpected(BaselineError(compiled.error()));

  const fs::path manifest = worktree_project / "target" / "manifest.json";
  capture_baseline_manifest(manifest, project_dir);
  const bool with_catalog = current_has_catalog && adapter.catalog_available(manifest);
  // Seconds for a project of tens of thousands of models.
  auto project = progress::run_step(
      progress, "Baseline: loading the manifest at " + at, progress::Ticking::OnAThread,
      [&] { return adapter.parse_for_comparison(manifest, with_catalog); });
  if (!project) return tl::unexpected(BaselineError(project.error()));
  return BaselineOutcome{std::move(*project), with_catalog};
}

}  // namespace

fs::path project_place_in_repository(const fs::path& canonical_root, const fs::path& project_dir) {
  const fs::path project = canonical_or(project_dir, project_dir);
  // Component by component; a trailing separator is an empty component and ends nothing.
  auto components = [](const fs::path& path) {
    std::vector<fs::path> out;
    for (const fs::path& part : path) {
      if (!part.empty()) out.push_back(part);
    }
    return out;
  };
  const std::vector<fs::path> root_parts = components(canonical_root);
  const std::vector<fs::path> project_parts = components(project);
  if (project_parts.size() < root_parts.size() ||
      !std::equal(root_parts.begin(), root_parts.end(), project_parts.begin())) {
    return ".";
  }
  fs::path place;
  for (std::size_t i = root_parts.size(); i < project_parts.size(); ++i) place /= project_parts[i];
  return place;  // empty when the project is the repository's top
}

void capture_baseline_manifest(const fs::path& manifest, const fs::path& project_dir) {
  const fs::path dir = project_dir / "target" / "tovu";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::cerr << "warning: could not create " << dir.string()
              << " to capture the baseline manifest: " << text::os_error_text(ec) << "\n";
    return;
  }
  const fs::path dest = dir / "baseline_manifest.json";
  auto warn = [&](const std::string& detail) {
    std::cerr << "warning: could not capture the baseline manifest to " << dest.string() << ": "
              << detail << "\n";
  };
  std::string error;
  const std::optional<std::string> bytes = read_whole_file(manifest, error);
  if (!bytes) return warn(error);
  auto temp = atomic_file::TempFile::create_in(dir);
  if (!temp) return warn(text::os_error_text(temp.error()));
  if (std::error_code write_error = temp->write_all(*bytes)) {
    return warn(text::os_error_text(write_error) + " at path " +
                text::quoted(temp->path().string()));
  }
  if (std::error_code rename_error = temp->persist(dest)) {
    return warn(text::os_error_text(rename_error));
  }
}

tl::expected<BaselineOutcome, BaselineError> resolve_baseline(
    const adapters::dbt::DbtAdapter& adapter, const std::optional<fs::path>& state,
    const fs::path& project_dir, const std::string& ref, const std::string& dbt_command,
    const std::vector<std::string>& dbt_args, bool current_has_catalog,
    progress::Progress& progress) {
  if (state) {
    const bool with_catalog = current_has_catalog && adapter.catalog_available(*state);
    auto project = adapter.parse_for_comparison(*state, with_catalog);
    if (!project) {
      return tl::unexpected(
          BaselineError(BaselineError::Manifest{text::display_path(*state), project.error()}));
    }
    return BaselineOutcome{std::move(*project), with_catalog};
  }

  auto root = git::repo_root(project_dir);
  if (!root) return tl::unexpected(BaselineError(root.error()));
  const fs::path canonical_root = canonical_or(*root, *root);
  const fs::path place = project_place_in_repository(canonical_root, project_dir);

  git::remove_abandoned_worktrees(canonical_root);
  auto merge_base = [&] {
    progress::Step step(progress, "Baseline: finding the merge-base of HEAD and " + ref);
    auto found = git::resolve_merge_base(canonical_root, ref);
    if (found) step.done("Baseline: merge-base of HEAD and " + ref + " is " + short_commit(*found));
    return found;
  }();
  if (!merge_base) return tl::unexpected(BaselineError(merge_base.error()));
  const std::string at = short_commit(*merge_base);
  auto worktree = progress::run_step(progress, "Baseline: creating a worktree at " + at, [&] {
    return git::create_worktree(canonical_root, *merge_base);
  });
  if (!worktree) return tl::unexpected(BaselineError(worktree.error()));

  auto outcome = baseline_in_worktree(adapter, *worktree, place, ref, *merge_base, project_dir,
                                      dbt_command, dbt_args, current_has_catalog, progress);
  // A step of its own, as git takes seconds to delete a large checkout; finished before the guard
  // goes, since an interrupted run ends there.
  progress::Step removal(progress, "Baseline: removing the worktree at " + at);
  worktree->remove();
  removal.done();
  return outcome;
}

}  // namespace tovu::cli
