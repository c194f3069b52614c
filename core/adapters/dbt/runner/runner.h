// Starts the dbt executable for project work: turns the configured command text into a program
// and leading arguments and runs one dbt subcommand in a project directory with both output
// streams captured. `DbtAdapter::deps`, `compile` and `show` are built on it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/dbt/dbt_adapter.h"
#include "lib/process/process.h"

namespace tovu::adapters::dbt {

struct DbtCommand {
  std::string program;
  std::vector<std::string> prefix_args;
};

// The whole text when it names an existing regular file (so a path with blanks needs no
// quoting); otherwise its shell words, the first being the program. An unclosed quote or no
// words at all is a Spawn error naming the whole text.
DbtResult<DbtCommand> resolve_dbt_command(const std::string& dbt_command);

// The child for one dbt run: the program (a relative path taken from the current directory, since
// the child starts in `dir`), the prefix arguments, then `args`, run in `dir` without git's
// repository variables.
process::Command dbt_command_line(const DbtCommand& command, const std::filesystem::path& dir,
                                  std::vector<std::string> args);

// Runs: program, prefix arguments, `subcommand`, `extra_args`, in `dir`. Fails only when the
// command cannot be resolved or started; the exit status is the caller's to judge.
DbtResult<process::Captured> run_dbt(const std::string& dbt_command, std::string_view subcommand,
                                     const std::filesystem::path& dir,
                                     const std::vector<std::string>& extra_args);

// dbt Fusion names itself in its version text.
bool is_dbt_fusion(std::string_view text);

}  // namespace tovu::adapters::dbt
