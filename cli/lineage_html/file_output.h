// Plain file output for the lineage command: whole-file replacement and directory creation,
// reporting the operating system's error.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tovu::lineage_html {

// Writes `text` to `path` whole: into a temporary file beside it (mode 0666 before the umask),
// then renamed over it, so that an interrupted write leaves the old file in place. A destination
// that is no regular file (a named pipe, a device) is written directly.
std::error_code write_text_file(const std::filesystem::path& path, std::string_view text);

// Creates `dir` with its missing parents (0777 before the umask); an existing directory is fine.
std::error_code make_directories(const std::filesystem::path& dir);

}  // namespace tovu::lineage_html
