// The steps of `tovu update` behind the managed-installation check: resolve the requested release,
// download and verify its archive, unpack the executable and move it over the running one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "cli/update/release_http.h"

namespace tovu::update {

// Build constants.
inline constexpr std::string_view kProgramVersion = TOVU_VERSION;
// The package manager that distributes this build and owns its updates, with its upgrade advice
// (build settings). Empty for a build distributed by the release page itself.
std::string_view managing_package_manager();
std::string_view upgrade_advice();
// The platform this binary was built for, in the form release assets are named by.
std::string_view target_triple();
// The release page as configured at build time (TOVU_RELEASE_BASE_URL).
std::string_view configured_release_base_url();

// "error: ..." text of the managed-installation refusal (without the "error: " prefix).
std::string managed_installation_message();

// The running executable's path, as the operating system reports it.
tl::expected<std::filesystem::path, std::error_code> current_executable_path();

// "nightly" with --nightly, the given tag as written, else "latest".
std::string requested_version(const std::optional<std::string>& version, bool nightly);

// Where the self-update runs: the shipped entry fills this from the running process and the
// build; tests supply their own executable path, release server and streams.
struct UpdateEnvironment {
  tl::expected<std::filesystem::path, std::error_code> executable_path;
  // The release page; the paths "/releases/..." are appended to it. A value that already ends
  // in "/releases" (the page itself rather than its project) is accepted as well.
  std::string release_base_url;
  std::string target_triple;
  HttpSettings http;
  std::ostream* out = nullptr;  // progress lines
  std::ostream* err = nullptr;  // the one "error: " line
};

// The self-update steps; returns the exit status, 0 or 2.
std::uint8_t run_self_update(const std::string& requested, const UpdateEnvironment& env);

}  // namespace tovu::update
