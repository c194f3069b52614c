// Makes a `dbt-command` setting independent of the directory tovu runs from: a relative
// program path is taken against the directory of the tovu.yml that sets it, and a leading
// "~/" against the home directory.
#pragma once

#include <filesystem>
#include <string>

namespace tovu::config {

// `command` is the setting as written, `file` the path of the tovu.yml holding it. Never fails:
// a text it cannot make sense of (an unclosed quote, no words) is returned unchanged.
std::string resolve_dbt_command_path(const std::string& command, const std::filesystem::path& file);

}  // namespace tovu::config
