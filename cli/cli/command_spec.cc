/*
 * Lookups and display strings over the declarative command description. Each helper scans the
 * spec's vectors in order and returns a pointer into them, or null when nothing matches, so a
 * returned pointer is only usable while the spec itself is alive.
 */
#include "cli/cli/command_spec.h"

namespace tovu::cli {

std::string ArgSpec::display() const {
  if (positional()) {
    return (required ? "<" : "[") + std::string(value_name) + (required ? ">" : "]");
  }
  std::string out = "--" + std::string(long_name);
  if (kind != ValueKind::Flag) out += " <" + std::string(value_name) + ">";
  return out;
}

// Positionals are searched before options, so an id shared by both resolves to the positional.
const ArgSpec* CommandSpec::find_id(std::string_view id) const {
  for (const ArgSpec& arg : positionals) {
    if (arg.id == id) return &arg;
  }
  for (const ArgSpec& arg : options) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

const ArgSpec* CommandSpec::find_long(std::string_view long_name) const {
  for (const ArgSpec& arg : options) {
    if (arg.long_name == long_name) return &arg;
  }
  return nullptr;
}

bool CommandSpec::has_long_help() const {
  for (const ArgSpec& arg : options) {
    for (const PossibleValue& value : arg.possible_values) {
      if (!value.help.empty()) return true;
    }
  }
  return false;
}

const CommandSpec* RootSpec::find(std::string_view name) const {
  for (const CommandSpec& command : subcommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace tovu::cli
