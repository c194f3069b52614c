// The parser's generated texts: help pages, usage lines and usage-error messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli/command_spec.h"

namespace tovu::cli {

std::string root_usage(std::string_view bin);
std::string command_usage(const CommandSpec& command, std::string_view bin);
std::string help_subcommand_usage(std::string_view bin);

std::string render_root_help(const RootSpec& root, std::string_view bin);
// `long_help` is `--help` (each possible value described), otherwise `-h`.
std::string render_command_help(const CommandSpec& command, std::string_view bin, bool long_help);
std::string render_help_subcommand_help(std::string_view bin);

// "error: {message}", optional tips, the usage line and the hint to use --help.
std::string render_usage_error(std::string_view message, const std::vector<std::string>& tips,
                               std::string_view usage);

}  // namespace tovu::cli
