/*
 * Decides whether a first argument names a built-in command and, if not, looks for an external
 * program "tovu-<name>" in the PATH directories. The program found runs with the terminal
 * inherited, and the process outcome becomes an exit code.
 */
#include "cli/main/addon.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "lib/process/process.h"
#include "lib/text/text.h"

namespace tovu::cli {

bool is_builtin_subcommand(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kBuiltins = {"check",   "diff", "help",
                                                                "lineage", "show", "update"};
  for (std::string_view builtin : kBuiltins) {
    if (builtin == name) return true;
  }
  return false;
}

std::optional<std::filesystem::path> find_addon_in(std::string_view name,
                                                   std::string_view path_value) {
  const std::string file_name = "tovu-" + std::string(name);
  std::size_t start = 0;
  while (true) {
    // PATH is split on ':' only. An empty entry, from a leading, trailing or doubled colon, yields
    // the bare file name, which stat resolves against the current directory.
    std::size_t colon = path_value.find(':', start);
    std::string_view entry = path_value.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    std::filesystem::path candidate = std::filesystem::path(std::string(entry)) / file_name;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted, while directories and
    // missing entries move the search to the next entry.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_addon(std::string_view name) {
  const char* path_value = std::getenv("PATH");
  if (path_value == nullptr) return std::nullopt;
  return find_addon_in(name, path_value);
}

std::uint8_t run_addon(const std::filesystem::path& path, const std::vector<std::string>& args) {
  // A bare file name (found through an empty PATH entry) must not be searched on PATH again.
  std::string program = path.string();
  if (program.find('/') == std::string::npos) program = "./" + program;
  // Anything this process has buffered is written before the addon writes to the same terminal, so
  // the output keeps its order.
  std::fflush(stdout);
  std::fflush(stderr);
  auto status = process::run_inherited(process::Command{program, args, {}});
  if (!status) {
    std::fprintf(stderr, "error: could not run addon %s: %s\n",
                 text::lossy_utf8(path.string()).c_str(),
                 text::os_error_text(status.error()).c_str());
    return 2;
  }
  if (!status->code) return 2;  // ended by a signal
  // The code is narrowed to eight bits, which keeps its value modulo 256.
  return static_cast<std::uint8_t>(*status->code);
}

}  // namespace tovu::cli
