// A declarative description of a command line: commands, their options and positional
// arguments, value kinds, defaults, value sets, exclusions and help texts. The parser and the
// help renderer both work from it, so the two never disagree.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::cli {

enum class ValueKind {
  Flag,    // no value
  Path,    // any bytes, but not empty
  Text,    // valid UTF-8
  Count,   // unsigned 32-bit decimal
  Choice,  // one of `possible_values`, case-sensitive
};

struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

struct ArgSpec {
  std::string_view id;          // the record field it fills
  std::string_view long_name;   // without "--"; empty for a positional argument
  std::string_view value_name;  // shown as <VALUE_NAME>
  ValueKind kind = ValueKind::Text;
  std::string help;
  bool multiple = false;             // may be repeated, each occurrence adds a value
  bool allow_hyphen_values = false;  // a following "-x" is taken as the value
  bool required = false;             // positional arguments only
  std::string_view default_value;    // shown in help; empty for none
  std::vector<PossibleValue> possible_values;

  bool positional() const { return long_name.empty(); }
  // "--state <STATE>", "--no-color", "<TARGET>" or "[TARGET]".
  std::string display() const;
};

struct CommandSpec {
  std::string_view name;
  std::string_view about;
  std::vector<ArgSpec> positionals;
  std::vector<ArgSpec> options;
  std::vector<std::pair<std::string_view, std::string_view>> exclusions;  // pairs of ids

  const ArgSpec* find_id(std::string_view id) const;
  const ArgSpec* find_long(std::string_view long_name) const;
  // The long help differs from the short one when a value set describes its values.
  bool has_long_help() const;
};

struct RootSpec {
  std::string_view name;
  std::string_view version;
  std::string_view about;
  std::vector<CommandSpec> subcommands;

  const CommandSpec* find(std::string_view name) const;
};

// The text shown for the parser's own `help` subcommand.
inline constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";

// The whole command line of tovu.
const RootSpec& build_cli_command();

}  // namespace tovu::cli
