// Plain file output for the lineage command: create-or-truncate writes and directory creation,
// reporting the operating system's error.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tovu::lineage_html {

// Writes `text` to `path`, creating it (mode 0666 before the umask) or truncating it.
std::error_code write_text_file(const std::filesystem::path& path, std::string_view text);

// Creates `dir` with its missing parents (0777 before the umask); an existing directory is fine.
std::error_code make_directories(const std::filesystem::path& dir);

}  // namespace tovu::lineage_html
