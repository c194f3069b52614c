/*
 * Runs the one known dbt macro against the warehouse. run_macro checks the macro name and writes
 * the macro text to a per-process file under the project's macros folder. It then encodes the
 * arguments as one JSON object, runs `dbt run-operation` and takes the answer out of standard
 * output with find_marker_result. The file lives only for the call: a failed write removes what it
 * left, and once the write succeeds a MacroFileGuard unlinks it on every return.
 * remove_abandoned_macro_files reads a process id back out of each such file name and removes the
 * files whose process no longer runs.
 */
#include "core/adapters/dbt/runner/query_executor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

#include "core/adapters/dbt/dbt_adapter.h"
#include "core/adapters/dbt/runner/runner.h"
#include "lib/json/writer.h"
#include "lib/process/interrupt.h"
#include "lib/process/process.h"
#include "lib/text/text.h"

namespace tovu::adapters::dbt {
namespace {

namespace fs = std::filesystem;


// Creates or truncates `path` and writes all of `content`; an errno on failure, with `opened`
// telling whether the file was there to be cleaned up. A symbolic link planted under the macro's
// name is refused rather than followed, so the write cannot land outside the project.
int write_whole(const fs::path& path, std::string_view content, bool& opened) {
  // O_TRUNC drops leftover content under the same name. O_NOFOLLOW makes the open fail when the
  // last path component is a symbolic link. O_CLOEXEC keeps the descriptor out of the dbt child.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  opened = fd >= 0;
  if (fd < 0) return errno;
  int error = 0;
  // A write may take only part of the content, so the loop resumes after the bytes written. An
  // EINTR is retried, and any other error stops the loop.
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // The file is closed on every path. A close error counts only when no write error came first,
  // and an EINTR from close is not counted.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// Removes the macro file when the call ends, however it ends: dbt must not find it in the
// project afterwards.
class MacroFileGuard {
 public:
  explicit MacroFileGuard(fs::path path) : path_(std::move(path)) {}
  MacroFileGuard(const MacroFileGuard&) = delete;
  MacroFileGuard& operator=(const MacroFileGuard&) = delete;
  // The unlink's result is ignored, so a file that is already gone adds no error to the call's
  // result.
  ~MacroFileGuard() { ::unlink(path_.c_str()); }

 private:
  fs::path path_;
};

// Builds one compact JSON object in the map's sorted key order. The first key or value that is not
// valid UTF-8 fails the whole encoding, and the error names that key.
tl::expected<std::string, std::string> encode_args(const std::map<std::string, std::string>& args) {
  std::string out;
  json::Writer writer(out, json::Writer::Style::Compact);
  writer.begin_object();
  for (const auto& [key, value] : args) {
    // JSON text is UTF-8; bytes that are not would reach dbt as something else than given.
    if (!text::is_valid_utf8(key) || !text::is_valid_utf8(value)) {
      return tl::unexpected("the argument " + text::quoted(key) + " is not valid UTF-8");
    }
    writer.key(key);
    writer.string(value);
  }
  writer.end_object();
  return out;
}

}  // namespace

constexpr std::string_view kMacroFilePrefix = "__tovu_relation_exists_";
constexpr std::string_view kMacroFileSuffix = ".sql";

fs::path relation_exists_macro_path(const fs::path& project_dir) {
  return project_dir / "macros" /
         (std::string(kMacroFilePrefix) + std::to_string(::getpid()) +
          std::string(kMacroFileSuffix));
}

// Gives the process id in a macro file name, or 0 for any other name:
// `__tovu_relation_exists_1234.sql` gives 1234. An empty id, trailing non-digits such as `12x`, or
// a zero or negative id give 0. The prefix holds no dot, so a name matching both ends is at least
// as long as both together, and the subtraction cannot wrap.
int relation_exists_macro_owner(std::string_view file_name) {
  if (!file_name.starts_with(kMacroFilePrefix) || !file_name.ends_with(kMacroFileSuffix)) return 0;
  const std::string_view digits =
      file_name.substr(kMacroFilePrefix.size(),
                       file_name.size() - kMacroFilePrefix.size() - kMacroFileSuffix.size());
  int pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
  return pid > 0 ? pid : 0;
}

// Skips this process's own file and any owner that process_exists reports. A missing macros folder
// or an iteration error ends the scan with what was removed so far.
std::vector<fs::path> remove_abandoned_macro_files(const fs::path& project_dir) {
  std::vector<fs::path> removed;
  std::error_code error;
  for (fs::directory_iterator it(project_dir / "macros", error), end; !error && it != end;
       it.increment(error)) {
    const fs::path file = it->path();
    const int pid = relation_exists_macro_owner(file.filename().native());
    if (pid == 0 || pid == ::getpid() || process::process_exists(pid)) continue;
    if (::unlink(file.c_str()) == 0) removed.push_back(file);
  }
  return removed;
}

// The last line counts even without a line feed, because npos takes the rest. One CR at a line's
// end is dropped, so CRLF output gives the same answer.
std::optional<std::string> find_marker_result(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t at = line.find(RELATION_EXISTS_MARKER);
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at + RELATION_EXISTS_MARKER.size());
    rest = rest.substr(0, rest.find(RELATION_EXISTS_MARKER));
    return std::string(text::trim_unicode_whitespace(rest));
  }
  return std::nullopt;
}

// The name is checked before anything is created, so a wrong name leaves the project untouched.
tl::expected<std::string, std::string> DbtQueryExecutor::run_macro(
    const std::string& macro_name, const std::map<std::string, std::string>& args) {
  const std::string supported(RELATION_EXISTS_MACRO_NAME);
  if (macro_name != supported) {
    return tl::unexpected("DbtQueryExecutor only knows how to run " + text::quoted(supported) +
                          ", not " + text::quoted(macro_name));
  }

  // The folder may already exist, and it stays afterwards; only the macro file is removed.
  const fs::path macros_dir = project_dir / "macros";
  std::error_code dir_error;
  fs::create_directories(macros_dir, dir_error);
  if (dir_error) {
    return tl::unexpected("could not create " + text::display_path(macros_dir) + ": " +
                          text::os_error_text(dir_error));
  }

  const fs::path macro_file = relation_exists_macro_path(project_dir);
  // An interrupted run ends only after the macro file is gone (the guard below goes first).
  const process::InterruptHold hold;
  bool opened = false;
  if (const int error = write_whole(macro_file, RELATION_EXISTS_MACRO, opened); error != 0) {
    // The guard does not exist yet, so a partly written file is unlinked by hand. When open itself
    // failed, whatever holds the name, such as a directory, is left alone.
    if (opened) ::unlink(macro_file.c_str());  // what was written of it
    return tl::unexpected("could not write temporary macro at " + text::display_path(macro_file) +
                          ": " + text::os_error_text(error));
  }
  const MacroFileGuard guard(macro_file);

  // Encoding comes after the write, so an encoding failure still passes through the guard, which
  // removes the file.
  auto json_args = encode_args(args);
  if (!json_args) {
    return tl::unexpected("could not encode macro args as JSON: " + json_args.error());
  }

  auto command = resolve_dbt_command(dbt_command);
  if (!command) return tl::unexpected(command.error().message());

  // Gives e.g. `run-operation tovu_relation_exists --args {...} --target prod`, with the whole
  // JSON object as one argument.
  std::vector<std::string> child_args = {"run-operation", supported, "--args", *json_args};
  child_args.insert(child_args.end(), extra_args.begin(), extra_args.end());
  auto run = process::run_captured(dbt_command_line(*command, project_dir, std::move(child_args)));
  if (!run) {
    return tl::unexpected("could not run " + text::quoted(dbt_command) + ": " +
                          text::os_error_text(run.error()));
  }
  // A failed status, including death by a signal, reports only dbt's standard error; standard
  // output is dropped.
  if (!run->status.success()) {
    return tl::unexpected("dbt run-operation " + supported + " failed:\n" +
                          text::lossy_utf8(run->err));
  }
  const std::string output = text::lossy_utf8(run->out);
  if (auto result = find_marker_result(output)) return std::move(*result);
  // Without a marker line, the whole standard output goes into the error.
  return tl::unexpected("dbt run-operation " + supported + " produced no parseable result:\n" +
                        output);
}

std::unique_ptr<warehouse::QueryExecutor> DbtAdapter::query_executor(
    const fs::path& project_dir, const std::string& dbt_command,
    const std::vector<std::string>& extra_args) const {
  return std::make_unique<DbtQueryExecutor>(project_dir, dbt_command, extra_args);
}

}  // namespace tovu::adapters::dbt
