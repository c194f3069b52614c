// External addon programs: a first argument `name` that is not built in runs `tovu-<name>`
// from PATH.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::cli {

// True for "check", "diff", "help", "lineage", "show" and "update" (case-sensitive).
bool is_builtin_subcommand(std::string_view name);

// The first regular file (symbolic links followed) named "tovu-<name>" in the directories of
// PATH, in order; an empty PATH entry means the current directory. The execute permission is
// deliberately not examined. None when PATH is unset or nothing matches.
std::optional<std::filesystem::path> find_addon(std::string_view name);
std::optional<std::filesystem::path> find_addon_in(std::string_view name,
                                                   std::string_view path_value);

// Runs the addon with the terminal inherited and returns its exit code; 2 when it cannot be
// started (after printing why) or when a signal ended it.
std::uint8_t run_addon(const std::filesystem::path& path, const std::vector<std::string>& args);

}  // namespace tovu::cli
