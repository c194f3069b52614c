/*
 * Runs a self-update as a fixed sequence in run_self_update. It finds the running executable,
 * derives the release root from the configured page, and resolves the tag that "latest" redirects
 * to when "latest" was asked for. It then downloads the platform archive, checks it against the
 * published .sha256 file, extracts the tovu entry, writes it to a temporary file beside the
 * executable and persists that over it. Reporter sends progress lines to env.out and the single
 * error line to env.err, and each failing step returns exit status 2 at once. The build-constant
 * accessors and requested_version supply what a caller needs to fill UpdateEnvironment.
 */
#include "cli/update/self_update.h"

#include <sys/stat.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <vector>
#endif

#include "cli/update/build_settings.h"
#include "cli/update/release_archive.h"
#include "cli/update/sha256_digest.h"
#include "lib/atomic_file/atomic_file.h"
#include "lib/text/text.h"

namespace tovu::update {
namespace {

namespace fs = std::filesystem;

// A digest file is one line; anything much larger is not one.
constexpr std::size_t kMaxDigestFileBytes = 64 * 1024;

constexpr std::string_view kTagMarker = "/releases/tag/";

// Keeps a reference to env, so it must not outlive it; both stream pointers are dereferenced, so
// out and err must be set before any report.
class Reporter {
 public:
  explicit Reporter(const UpdateEnvironment& env) : env_(env) {}
  void progress(const std::string& line) const {
    *env_.out << "tovu update: " << line << '\n' << std::flush;
  }
  std::uint8_t fail(const std::string& message) const {
    *env_.err << "error: " << message << '\n' << std::flush;
    // 2 is the status of every failed update, and returning it lets each step end with return
    // report.fail(...).
    return 2;
  }

 private:
  const UpdateEnvironment& env_;
};

// Strips every leading 'v', not just one: "v0.6.0" gives "0.6.0", "vv1" gives "1", and a string of
// only v's gives "".
std::string without_leading_v(std::string_view version) {
  const std::size_t start = version.find_first_not_of('v');
  return start == std::string_view::npos ? std::string() : std::string(version.substr(start));
}

// The project's URL: the configured page minus any trailing "/" and "/releases", so that both
// ".../tovu" and ".../tovu/releases" lead to the same paths.
std::string release_root(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  // Example: ".../tovu/releases/" loses its slash, then "/releases", giving ".../tovu"; the second
  // trim turns ".../tovu//releases" into ".../tovu" as well.
  if (base.ends_with("/releases")) base.remove_suffix(std::string_view("/releases").size());
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

// The tag the "latest" redirect ends at, when it can be told.
std::optional<std::string> resolve_latest_tag(const std::string& root, const HttpSettings& http) {
  // A failed HEAD or a final URL without a tag yields nullopt, and the caller then reports the
  // requested word instead of a version, so this lookup never fails the update.
  auto final_url = head_final_url(root + "/releases/latest", http);
  if (!final_url) return std::nullopt;
  // rfind takes the last marker: the final URL ".../releases/tag/v0.6.0/" gives "v0.6.0" once the
  // trailing slash is trimmed.
  const std::size_t marker = final_url->rfind(kTagMarker);
  if (marker == std::string::npos) return std::nullopt;
  std::string tag = final_url->substr(marker + kTagMarker.size());
  while (!tag.empty() && tag.back() == '/') tag.pop_back();
  if (tag.empty()) return std::nullopt;
  return tag;
}

// Checks the archive against the digest the release publishes beside it (`<asset>.sha256`).
std::optional<std::string> verify_archive(const std::string& archive,
                                          const std::string& download_url, const std::string& asset,
                                          const HttpSettings& http) {
  const std::string digest_url = download_url + ".sha256";
  HttpSettings digest_http = http;
  // The digest file gets its own 64 KiB cap, so an oversized reply is refused early instead of
  // being buffered up to the archive limit.
  digest_http.max_body_bytes = kMaxDigestFileBytes;
  auto published = get_body(digest_url, digest_http);
  if (!published) {
    return "could not download the published SHA-256 digest of " + asset + " from " + digest_url +
           ": " + published.error() + " -- refusing to install an unverified binary";
  }
  // The expected digest is looked up for this asset's name; a missing or unparsable entry stops
  // the update before any hashing.
  const auto expected = parse_published_digest(*published, asset);
  if (!expected) {
    return digest_url + " does not hold a SHA-256 digest for " + asset +
           " -- refusing to install an unverified binary";
  }
  const std::string actual = sha256_hex(archive);
  if (actual != *expected) {
    return "the downloaded " + asset + " does not match its published SHA-256 digest (expected " +
           *expected + ", got " + actual +
           ") -- refusing to install it; the current binary is untouched";
  }
  // nullopt means the archive matched; any string is the complete error message for
  // Reporter::fail.
  return std::nullopt;
}

}  // namespace

std::string_view target_triple() { return TOVU_TARGET_TRIPLE; }

std::string_view configured_release_base_url() { return TOVU_RELEASE_BASE_URL; }
std::string_view managing_package_manager() { return TOVU_MANAGING_PACKAGE_MANAGER; }
std::string_view upgrade_advice() { return TOVU_UPGRADE_ADVICE; }

std::string managed_installation_message() {
  return "tovu was installed by " + std::string(managing_package_manager()) +
         ", which manages its updates -- instead of `tovu update`, " +
         std::string(upgrade_advice());
}

// On Linux the /proc/self/exe link gives the path, and on macOS _NSGetExecutablePath does. Any
// other platform gets function_not_supported, which run_self_update reports as its first failure.
tl::expected<fs::path, std::error_code> current_executable_path() {
#if defined(__linux__)
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return tl::unexpected(error);
  return path;
#elif defined(__APPLE__)
  std::uint32_t size = 0;
  // The call with a null buffer only stores the needed size in size; the extra byte keeps the
  // buffer terminated.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    return tl::unexpected(std::make_error_code(std::errc::filename_too_long));
  }
  return fs::path(buffer.data());
#else
  return tl::unexpected(std::make_error_code(std::errc::function_not_supported));
#endif
}

// nightly wins over a given tag: ("v1", true) gives "nightly", and (nullopt, false) gives
// "latest".
std::string requested_version(const std::optional<std::string>& version, bool nightly) {
  if (nightly) return "nightly";
  if (version) return *version;
  return "latest";
}

std::uint8_t run_self_update(const std::string& requested, const UpdateEnvironment& env) {
  const Reporter report(env);

  if (!env.executable_path) {
    return report.fail("could not determine the current executable's path: " +
                       text::os_error_text(env.executable_path.error()));
  }
  const fs::path& exe = *env.executable_path;
  report.progress("Current exe at " + exe.string());
  report.progress("Target: " + env.target_triple);
  report.progress("Checking for the requested version");

  const std::string root = release_root(env.release_base_url);
  std::optional<std::string> resolved_tag;
  // Only the word "latest" triggers the HEAD lookup; "nightly" and pinned tags are reported as
  // written.
  if (requested == "latest") resolved_tag = resolve_latest_tag(root, env.http);
  if (resolved_tag) {
    report.progress("Latest available version: " + without_leading_v(*resolved_tag));
  } else {
    report.progress("Requested version: " + requested);
  }
  report.progress("Current installed version: " + std::string(kProgramVersion));

  // The latest download path is used even when the tag is known: the tag only serves messages.
  const std::string asset = "tovu-" + env.target_triple + ".tar.gz";
  // Example: "v0.1.1" gives <root>/releases/download/v0.1.1/tovu-<triple>.tar.gz, while "latest"
  // always uses <root>/releases/latest/download/<asset>.
  const std::string download_url = requested == "latest"
                                       ? root + "/releases/latest/download/" + asset
                                       : root + "/releases/download/" + requested + "/" + asset;
  report.progress("Downloading: " + download_url);

  auto archive = get_body(download_url, env.http);
  if (!archive) {
    return report.fail("could not download " + download_url + ": " + archive.error() +
                       " -- check that " + text::quoted(requested) + " is a real release tag at " +
                       root + "/releases");
  }

  // Nothing from the archive is trusted, or even unpacked, before its digest matches.
  if (auto problem = verify_archive(*archive, download_url, asset, env.http)) {
    return report.fail(*problem);
  }

  auto binary = extract_tovu_binary(*archive, env.target_triple);
  if (!binary) return report.fail(binary.error());
  // The archive buffer is released once the binary has been extracted, so only the binary stays in
  // memory while it is written out.
  archive->clear();
  archive->shrink_to_fit();

  report.progress("Installing tovu to " + exe.string());
  fs::path dir = exe.parent_path();
  // A bare name such as "tovu" has an empty parent and is installed via "."; an empty path or a
  // path that is only a root leaves no usable directory, so the update fails.
  if (dir.empty()) {
    if (!exe.has_filename() || exe.has_root_path()) {
      return report.fail("could not determine the directory containing " + exe.string());
    }
    dir = ".";  // a bare file name lives in the current directory
  }

  // The temporary file is made in the executable's own directory, so the final replacement stays
  // inside that one directory.
  auto temp = atomic_file::TempFile::create_in(dir);
  if (!temp) {
    return report.fail("could not create a temp file in " + dir.string() + ": " +
                       text::os_error_text(temp.error()));
  }
  // From here on the temporary file is removed by its guard on every early return.
  if (std::error_code error = temp->write_all(*binary)) {
    return report.fail("could not write the downloaded binary to disk: " +
                       text::os_error_text(error));
  }
  std::error_code error;
  const fs::file_status metadata = fs::status(temp->path(), error);
  if (error || !fs::exists(metadata)) {
    // A status call that succeeds but finds no file is given no_such_file_or_directory, so the
    // message still carries OS error text.
    if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    return report.fail("could not read the downloaded binary's metadata: " +
                       text::os_error_text(error));
  }
  // replace sets exactly 0755 whatever the temp file was created with; the test checks st_mode &
  // 07777 == 0755.
  fs::permissions(temp->path(), static_cast<fs::perms>(0755), fs::perm_options::replace, error);
  if (error) {
    return report.fail("could not make the downloaded binary executable: " +
                       text::os_error_text(error));
  }
  // This is the only step that touches exe; every failure before it leaves the old binary as it
  // was.
  if (std::error_code rename_error = temp->persist(exe)) {
    return report.fail("could not replace " + exe.string() + ": " +
                       text::os_error_text(rename_error) +
                       " -- the previous binary is still in place, untouched");
  }

  // With a resolved tag the tag minus its v is shown; otherwise it is the requested word, so a
  // failed latest lookup ends with "to latest".
  const std::string new_version = without_leading_v(resolved_tag ? *resolved_tag : requested);
  report.progress("Successfully updated tovu from " + std::string(kProgramVersion) + " to " +
                  new_version);
  return 0;
}

}  // namespace tovu::update
