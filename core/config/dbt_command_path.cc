/*
 * Rewrites a `dbt-command` setting so that its program word no longer depends on the working
 * directory. resolve_dbt_command_path first checks whether the whole relative text names an
 * existing regular file beside the tovu.yml. Otherwise it splits the text into shell words and
 * rewrites only the first one, by home expansion or by joining it onto the file's directory, then
 * joins the words back. Bare names, absolute paths and text it cannot split are returned as
 * written.
 */
#include "core/config/dbt_command_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/config/config.h"
#include "lib/shell/shell_words.h"

namespace tovu::config {
namespace {

namespace fs = std::filesystem;

// stat follows symlinks, so a link to a regular file counts; a missing path or a directory gives
// false.
bool names_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path base_directory(const fs::path& file) {
  if (!file.has_parent_path()) return lexically_absolute(".");
  const fs::path parent = file.parent_path();
  if (parent.empty()) return parent;
  return lexically_absolute(parent);
}

std::optional<std::string> home_directory() {
  // HOME wins when both are set; USERPROFILE is only the fallback.
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(name)) return std::string(value);
  }
  return std::nullopt;
}

// `base` followed by the components of `word`, dropping "." and empty ones and keeping "..".
fs::path join_components(fs::path base, std::string_view word) {
  std::size_t start = 0;
  // Splits on every '/', so "venv/./bin//dbt" on base /p gives /p/venv/bin/dbt. One last pass with
  // start == size reads the final part before start passes the end.
  while (start <= word.size()) {
    std::size_t end = word.find('/', start);
    if (end == std::string_view::npos) end = word.size();
    const std::string_view part = word.substr(start, end - start);
    if (!part.empty() && part != ".") base /= std::string(part);
    start = end + 1;
  }
  return base;
}

}  // namespace

std::string resolve_dbt_command_path(const std::string& command, const fs::path& file) {
  const fs::path base = base_directory(file);
  const bool has_slash = command.find('/') != std::string::npos;

  // A wrapper whose path contains blanks can be named without quoting.
  if (has_slash && !command.starts_with('/') && names_regular_file(base / command)) {
    return (base / command).string();
  }

  auto words = shell::split(command);
  if (!words || words->empty()) return command;
  std::string& word = words->front();

  if (word.starts_with("~/")) {
    const auto home = home_directory();
    if (!home) return command;
    // substr(2) drops the "~/", so "~/bin/x" with HOME=/home/u becomes /home/u/bin/x.
    word = (fs::path(*home) / word.substr(2)).string();
  } else if (word.starts_with('~')) {
    return command;  // "~user/..." is not expanded
  } else if (word.find('/') == std::string::npos || word.starts_with('/')) {
    return command;  // found through PATH when it runs, or already absolute
  } else {
    word = join_components(base, word).string();
  }
  return shell::join(*words);
}

}  // namespace tovu::config
