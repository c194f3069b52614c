#include "cli/main/entry.h"

#include <string>
#include <type_traits>
#include <vector>

#include "cli/adapter/check_command.h"
#include "cli/adapter/lineage_command.h"
#include "cli/adapter/show_command.h"
#include "cli/cli/cli.h"
#include "cli/main/addon.h"
#include "cli/update/update.h"
#include "lib/output/output.h"
#include "lib/process/interrupt.h"
#include "lib/text/text.h"

namespace tovu::cli {
namespace {

// The addon rule: a first argument that is not an option and not built in, naming a file
// `tovu-<name>` on PATH. A first argument that is not valid UTF-8 names no addon.
bool addon_candidate(const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  const std::string& first = args[1];
  if (!first.empty() && first[0] == '-') return false;
  if (is_builtin_subcommand(first)) return false;
  return text::is_valid_utf8(first);
}

}  // namespace

std::uint8_t run_main(int argc, char** argv) {
  output::prepare_standard_streams();
  const std::vector<std::string> args(argv, argv + argc);
  if (addon_candidate(args)) {
    if (auto path = find_addon(args[1])) {
      return run_addon(*path, std::vector<std::string>(args.begin() + 2, args.end()));
    }
  }

  const Cli cli = parse_cli(argc, argv);
  // An addon has the terminal and gets its signals directly; the built-in commands clean up
  // after themselves when interrupted.
  process::install_interrupt_handlers();
  return std::visit(
      [](const auto& command) -> std::uint8_t {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, CheckCommand>) return run_check(command.args);
        if constexpr (std::is_same_v<T, DiffCommand>) return run_diff(command.args);
        if constexpr (std::is_same_v<T, LineageCommand>) return run_lineage(command.args);
        if constexpr (std::is_same_v<T, ShowCommand>) return run_show(command.args);
        if constexpr (std::is_same_v<T, UpdateCommand>) return run_update(command.args);
      },
      cli.command);
}

}  // namespace tovu::cli
