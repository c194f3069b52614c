/*
 * Finds the tovu binary from TOVU_BIN or the build tree, throwing an explanatory error when it is
 * not there. Builds env(1) commands that run it with a trimmed environment, an optional launcher
 * and a working directory. run_tovu then runs such a command through run_program.
 */
#include "lib/test_support/tovu_binary.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tovu::test_support {

std::string tovu_binary() {
  const char* from_env = std::getenv("TOVU_BIN");
  // An empty TOVU_BIN counts as unset, so the build-tree path is tried.
  const bool set = from_env != nullptr && *from_env != '\0';
  std::string path = set ? std::string(from_env) : std::string(TOVU_BINARY_DIR) + "/cli/main/tovu";
  std::error_code ec;
  // The error_code form does not throw: a missing path just yields false, and access then checks
  // execute permission.
  if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), X_OK) != 0) {
    throw std::runtime_error(
        "no built tovu binary at " + path + (set ? " (from TOVU_BIN)" : "") +
        ": build the tovu target first, or set TOVU_BIN to the tovu binary to test");
  }
  return path;
}

process::Command tovu_command(const std::vector<std::string>& args, const TovuRun& run) {
  process::Command command{"env", {"-u", "NO_COLOR", "-u", "GITHUB_ACTIONS"}, run.cwd};
  for (const std::string& name : run.unset) {
    command.args.push_back("-u");
    command.args.push_back(name);
  }
  // env needs its -u options first, then NAME=value assignments; the first later word is the
  // program it runs, here the launcher or tovu.
  command.args.insert(command.args.end(), run.set.begin(), run.set.end());
  command.args.insert(command.args.end(), run.launcher.begin(), run.launcher.end());
  // May throw, so no command is built without a usable binary.
  command.args.push_back(tovu_binary());
  command.args.insert(command.args.end(), args.begin(), args.end());
  return command;
}

Outcome run_tovu(const std::vector<std::string>& args, const TovuRun& run) {
  return run_program(tovu_command(args, run));
}

}  // namespace tovu::test_support
