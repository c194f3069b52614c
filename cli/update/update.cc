#include "cli/update/update.h"

#include <iostream>

#include "cli/update/self_update.h"

namespace tovu::cli {

std::uint8_t run_update(const UpdateArgs& args) {
  // A build distributed by a package manager belongs to it: replacing the binary behind the
  // manager's back would leave the two out of step, so point at its upgrade instead. Such a build
  // self-updates only where the executable's path cannot be found; a build from the release
  // page always does.
  if (!update::managing_package_manager().empty() && update::current_executable_path()) {
    std::cerr << "error: " << update::managed_installation_message() << '\n' << std::flush;
    return 2;
  }
  update::UpdateEnvironment env{update::current_executable_path(),
                                std::string(update::configured_release_base_url()),
                                std::string(update::target_triple()),
                                {},
                                &std::cout,
                                &std::cerr};
  return update::run_self_update(update::requested_version(args.version, args.nightly), env);
}

}  // namespace tovu::cli
