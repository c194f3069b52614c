// A small parser for the command-line description of command_spec.h. It never prints and never
// exits: it returns the matched values, or the text to print and the status to exit with.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli/command_spec.h"

namespace tovu::cli {

// What was given for one subcommand. Values are the raw argument bytes; counts and value-set
// names have already been checked.
struct Matches {
  const CommandSpec* command = nullptr;
  std::map<std::string_view, std::vector<std::string>> values;

  bool has(std::string_view id) const { return values.count(id) != 0; }
  // The single value of `id`, or null when it was not given.
  const std::string* one(std::string_view id) const;
  std::vector<std::string> all(std::string_view id) const;
};

// Help, version or a usage error: what to print, where, and the exit status.
struct ParseExit {
  int status = 0;
  std::string text;
  bool to_stderr = false;
};

struct ParseResult {
  bool ok() const { return exit.text.empty(); }
  Matches matches;
  ParseExit exit;
};

// `args` are the raw process arguments; args[0] is the program path.
ParseResult parse_matches(const RootSpec& root, std::span<const std::string> args);

// The file name the program was invoked under, for usage lines.
std::string program_name(std::span<const std::string> args);

// A usage error message formatted with the root command's usage line (for errors found while
// filling records from a finished parse).
ParseExit root_usage_error(const RootSpec& root, std::string_view bin, std::string_view message);

}  // namespace tovu::cli
