/*
 * Runs dbt subcommands for a project and turns their outcome into DbtResult values.
 * resolve_dbt_command splits the configured text into a program and prefix arguments.
 * dbt_command_line builds the child process from it: the program path made absolute when relative,
 * the prefix arguments, the call's arguments, the project as working directory, and git's
 * repository variables removed. run_dbt joins the two and captures both streams. DbtAdapter::deps,
 * compile and show each call run_dbt, decode the captured bytes, and turn a non-success exit
 * status into their own error kind carrying both streams. compile first runs a --version probe to
 * decide whether to add the dbt Fusion flags.
 */
#include "core/adapters/dbt/runner/runner.h"

#include <sys/stat.h>

#include <algorithm>

#include "lib/shell/shell_words.h"
#include "lib/text/text.h"

namespace tovu::adapters::dbt {
namespace {

namespace fs = std::filesystem;


// True only for a non-empty path that stat resolves to a regular file. stat follows symlinks, so a
// link to a file counts, while a directory or a missing path does not.
bool names_regular_file(const std::string& text) {
  struct stat st {};
  return !text.empty() && ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The child starts in `dir`, so a relative program path would otherwise be looked up from
// there rather than from where the user typed it.
std::string program_path(const std::string& program) {
  // Bare names with no slash are left for PATH lookup, and absolute paths are already complete.
  // Only paths like "tools/dbt" are joined to the current directory: with cwd "/home/u" the result
  // is "/home/u/tools/dbt".
  if (program.find('/') == std::string::npos || program.starts_with('/')) return program;
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  // If the current directory cannot be read, the relative path is returned unchanged and is then
  // looked up from the child's directory.
  if (error) return program;
  return (cwd / program).string();
}

// Only a failure to start the child becomes an error here, a Spawn error naming the configured
// text rather than the resolved program. A child that starts and then exits non-zero is returned
// as a success for the caller to judge.
DbtResult<process::Captured> start(const std::string& dbt_command,
                                   const process::Command& command) {
  auto captured = process::run_captured(command);
  if (!captured) {
    return tl::unexpected(
        DbtAdapterError::spawn(dbt_command, text::os_error_text(captured.error())));
  }
  return std::move(*captured);
}

// Invalid UTF-8 bytes are replaced rather than rejected, so decoding cannot fail. A lone 0xE9 byte
// comes back as U+FFFD.
DbtOutput decoded(const process::Captured& run) {
  return DbtOutput{text::lossy_utf8(run.out), text::lossy_utf8(run.err)};
}

// Asks the program for its version; any failure means it is not dbt Fusion.
bool probe_fusion(const std::string& dbt_command, const fs::path& dir) {
  // The probe resolves the command itself and swallows every error, so a bad command is reported
  // only by compile's own run.
  auto command = resolve_dbt_command(dbt_command);
  if (!command) return false;
  auto run = process::run_captured(dbt_command_line(*command, dir, {"--version"}));
  // A probe that cannot start or exits non-zero counts as not Fusion, even if its text says
  // dbt-fusion.
  if (!run || !run->status.success()) return false;
  // The marker may appear on either stream.
  return is_dbt_fusion(text::lossy_utf8(run->out)) || is_dbt_fusion(text::lossy_utf8(run->err));
}

}  // namespace

DbtResult<DbtCommand> resolve_dbt_command(const std::string& dbt_command) {
  if (names_regular_file(dbt_command)) {
    // A bare file name must not be looked up on PATH: the file found is the one to run.
    const bool bare = dbt_command.find('/') == std::string::npos;
    // For example, "my dbt" naming a file in the current directory becomes "./my dbt", which
    // program_path then makes absolute.
    return DbtCommand{bare ? "./" + dbt_command : dbt_command, {}};
  }
  // Only text that names no file reaches here, so "uv run 'dbt core'" splits into "uv", "run",
  // "dbt core".
  auto words = shell::split(dbt_command);
  // The splitter's own message, such as "missing closing quote", becomes the detail of a Spawn
  // error.
  if (!words) return tl::unexpected(DbtAdapterError::spawn(dbt_command, words.error().message));
  // Empty or all-blank text splits into zero words, and there is no program to run.
  if (words->empty()) {
    return tl::unexpected(
        DbtAdapterError::spawn(dbt_command, "dbt-command resolved to an empty command"));
  }
  DbtCommand command;
  command.program = std::move(words->front());
  command.prefix_args.assign(std::make_move_iterator(words->begin() + 1),
                             std::make_move_iterator(words->end()));
  return command;
}

process::Command dbt_command_line(const DbtCommand& command, const fs::path& dir,
                                  std::vector<std::string> args) {
  process::Command out;
  out.program = program_path(command.program);
  // Prefix arguments precede the subcommand, so "dbt --no-use-colors" with deps runs as
  // "--no-use-colors deps ...".
  out.args = command.prefix_args;
  out.args.insert(out.args.end(), std::make_move_iterator(args.begin()),
                  std::make_move_iterator(args.end()));
  out.cwd = dir;
  // dbt runs git itself (for packages); run from a git hook it must not inherit the hook's
  // repository and index.
  out.unset_env = process::git_repository_env();
  return out;
}

DbtResult<process::Captured> run_dbt(const std::string& dbt_command, std::string_view subcommand,
                                     const fs::path& dir,
                                     const std::vector<std::string>& extra_args) {
  // The command is resolved again on every call, so compile resolves it twice: once for the probe
  // and once for the run.
  auto command = resolve_dbt_command(dbt_command);
  if (!command) return tl::unexpected(std::move(command.error()));
  std::vector<std::string> args;
  // One extra slot for the subcommand, which must come before every extra argument.
  args.reserve(extra_args.size() + 1);
  args.emplace_back(subcommand);
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  return start(dbt_command, dbt_command_line(*command, dir, std::move(args)));
}

bool is_dbt_fusion(std::string_view text) {
  // A case-sensitive substring test, so "DBT-FUSION" and "dbt fusion" do not match.
  return text.find("dbt-fusion") != std::string_view::npos;
}

DbtResult<DbtOutput> DbtAdapter::deps(const fs::path& project_dir, const std::string& dbt_command,
                                      const std::vector<std::string>& extra_args) const {
  auto run = run_dbt(dbt_command, "deps", project_dir, extra_args);
  if (!run) return tl::unexpected(std::move(run.error()));
  DbtOutput output = decoded(*run);
  // Any non-success status becomes DepsFailed, including a child killed by a signal. Spawn errors
  // from run_dbt pass through unchanged above.
  if (!run->status.success()) {
    return tl::unexpected(DbtAdapterError::deps_failed(text::display_path(project_dir),
                                                       std::move(output.stdout_text),
                                                       std::move(output.stderr_text)));
  }
  return output;
}

DbtResult<DbtOutput> DbtAdapter::compile(const fs::path& project_dir,
                                         const std::string& dbt_command,
                                         const std::vector<std::string>& extra_args) const {
  // A copy, so the Fusion flags can be appended without touching the caller's vector.
  std::vector<std::string> args = extra_args;
  // Only the bare flag counts; with it the user has already asked for the column index.
  const bool writes_index =
      std::find(extra_args.begin(), extra_args.end(), "--write-index") != extra_args.end();
  // The probe is a separate run in the same directory. Its output is discarded and never part of
  // the returned DbtOutput.
  if (!writes_index && probe_fusion(dbt_command, project_dir)) {
    // dbt Fusion writes the column index the loader reads when there is no catalog.
    args.insert(args.end(), {"--write-index", "--static-analysis", "strict"});
  }
  auto run = run_dbt(dbt_command, "compile", project_dir, args);
  if (!run) return tl::unexpected(std::move(run.error()));
  DbtOutput output = decoded(*run);
  if (!run->status.success()) {
    return tl::unexpected(DbtAdapterError::compile_failed(text::display_path(project_dir),
                                                          std::move(output.stdout_text),
                                                          std::move(output.stderr_text)));
  }
  return output;
}

DbtResult<DbtOutput> DbtAdapter::show(const fs::path& project_dir, const std::string& dbt_command,
                                      const std::string& selector, std::uint32_t limit, bool json,
                                      const std::vector<std::string>& extra_args) const {
  // The argument order is fixed: selector, limit, optional json output, then the caller's extras.
  // A limit of 50 is passed as "50".
  std::vector<std::string> args = {"--select", selector, "--limit", std::to_string(limit)};
  if (json) args.insert(args.end(), {"--output", "json"});
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  auto run = run_dbt(dbt_command, "show", project_dir, args);
  if (!run) return tl::unexpected(std::move(run.error()));
  DbtOutput output = decoded(*run);
  // ShowFailed also carries the selector, so the message can say which model failed.
  if (!run->status.success()) {
    return tl::unexpected(DbtAdapterError::show_failed(text::display_path(project_dir), selector,
                                                       std::move(output.stdout_text),
                                                       std::move(output.stderr_text)));
  }
  return output;
}

}  // namespace tovu::adapters::dbt
