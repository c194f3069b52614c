// Parsing the process arguments into `Cli`.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/cli/args.h"
#include "cli/cli/command_spec.h"
#include "cli/cli/parser.h"

namespace tovu::cli {

// The parse without side effects: the `Cli`, or the help, version or usage-error text with the
// exit status it ends with. `args[0]` is the program path.
std::variant<Cli, ParseExit> try_parse_cli(std::span<const std::string> args);

// Parses the process arguments. Help and version print on standard output and exit 0; usage
// errors (and a command line without arguments) print on standard error and exit 2.
Cli parse_cli(int argc, char** argv);

}  // namespace tovu::cli
