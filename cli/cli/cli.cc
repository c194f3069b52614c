/*
 * Turns process arguments into a Cli. The parser built from the command spec checks the arguments
 * into Matches, a Filler converts the matched values into the record of the chosen subcommand, and
 * parse_cli turns any other outcome (help, version or usage error) into output and a process exit.
 * Usage errors go to standard error. Help and version go through the same standard-output writer
 * as reports, so a failed write exits 2.
 */
#include "cli/cli/cli.h"

#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "lib/output/output.h"

namespace tovu::cli {
namespace {

// Values were checked by the parser; these only convert them.
class Filler {
 public:
  // Holds a reference, so the Matches must outlive the Filler.
  explicit Filler(const Matches& matches) : m_(matches) {}

  bool flag(std::string_view id) const { return m_.has(id); }

  std::optional<std::string> text(std::string_view id) const {
    const std::string* value = m_.one(id);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  }

  std::optional<std::filesystem::path> path(std::string_view id) const {
    const std::string* value = m_.one(id);
    return value ? std::optional<std::filesystem::path>(*value) : std::nullopt;
  }

  std::filesystem::path path_or(std::string_view id, std::string_view fallback) const {
    return path(id).value_or(std::filesystem::path(fallback));
  }

  std::vector<std::string> list(std::string_view id) const { return m_.all(id); }

  // Converts a count the parser already accepted into a uint32, so from_chars's result is not
  // checked; "4294967295" gives 4294967295u. Absent stays nullopt.
  std::optional<std::uint32_t> count(std::string_view id) const {
    const std::string* value = m_.one(id);
    if (value == nullptr) return std::nullopt;
    std::string_view digits = *value;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t parsed = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    return parsed;
  }

  std::optional<config::LogLevel> log_level(std::string_view id) const {
    const std::string* value = m_.one(id);
    return value ? config::log_level_from_text(*value) : std::nullopt;
  }

  // Only the exact text "json" selects JSON; any other value, or none, means text.
  bool is_json(std::string_view id) const {
    const std::string* value = m_.one(id);
    return value != nullptr && *value == "json";
  }

 private:
  const Matches& m_;
};

// check and diff both fill CheckArgs from the same ids.
CheckArgs check_args(const Filler& f) {
  CheckArgs args;
  args.state = f.path("state");
  args.project_dir = f.path_or("project_dir", ".");
  args.against = f.text("against");
  args.format = f.is_json("format") ? OutputFormat::Json : OutputFormat::Text;
  args.no_color = f.flag("no_color");
  args.dbt_arg = f.list("dbt_arg");
  args.dbt_args = f.text("dbt_args");
  args.dbt_command = f.text("dbt_command");
  args.check_relations = f.flag("check_relations");
  args.defer_target = f.text("defer_target");
  args.defer_state = f.path("defer_state");
  args.log_level = f.log_level("log_level");
  args.purge_logs = f.count("purge_logs");
  args.allow_stale_manifest = f.flag("allow_stale_manifest");
  return args;
}

LineageArgs lineage_args(const Filler& f) {
  LineageArgs args;
  args.target = f.text("target");
  args.project_dir = f.path_or("project_dir", ".");
  args.html = f.path("html");
  args.text = f.flag("text");
  args.compile = f.flag("compile");
  args.package = f.text("package");
  args.log_level = f.log_level("log_level");
  args.purge_logs = f.count("purge_logs");
  args.dbt_arg = f.list("dbt_arg");
  args.dbt_args = f.text("dbt_args");
  args.dbt_command = f.text("dbt_command");
  return args;
}

ShowArgs show_args(const Filler& f) {
  ShowArgs args;
  // A missing target becomes empty text; the parser reports a missing show target as a usage error
  // before this runs.
  args.target = f.text("target").value_or("");
  args.project_dir = f.path_or("project_dir", ".");
  args.limit = f.count("limit");
  args.output = f.is_json("output") ? ShowOutputFormat::Json : ShowOutputFormat::Text;
  args.package = f.text("package");
  args.dbt_arg = f.list("dbt_arg");
  args.dbt_args = f.text("dbt_args");
  args.dbt_command = f.text("dbt_command");
  return args;
}

UpdateArgs update_args(const Filler& f) {
  UpdateArgs args;
  args.version = f.text("version");
  args.nightly = f.flag("nightly");
  return args;
}

// Writes the whole text, looping over short writes and retrying after EINTR. Any other error, or a
// write of zero bytes, stops without a report.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // nothing sensible left to do with a closed terminal
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// A failed parse returns its exit unchanged; otherwise the result dispatches on the matched
// subcommand's name. The last branch turns a name the spec accepted but this chain does not handle
// into a usage error.
std::variant<Cli, ParseExit> try_parse_cli(std::span<const std::string> args) {
  const RootSpec& root = build_cli_command();
  ParseResult parsed = parse_matches(root, args);
  if (!parsed.ok()) return parsed.exit;
  const Filler f(parsed.matches);
  const std::string_view name = parsed.matches.command->name;
  if (name == "check") return Cli{CheckCommand{check_args(f)}};
  if (name == "diff") return Cli{DiffCommand{check_args(f)}};
  if (name == "lineage") return Cli{LineageCommand{lineage_args(f)}};
  if (name == "show") return Cli{ShowCommand{show_args(f)}};
  if (name == "update") return Cli{UpdateCommand{update_args(f)}};
  return root_usage_error(root, program_name(args),
                          "unrecognized subcommand '" + std::string(name) + "'");
}

Cli parse_cli(int argc, char** argv) {
  // args[0] stays the program path, whose file name appears in usage lines.
  std::vector<std::string> args(argv, argv + argc);
  auto parsed = try_parse_cli(args);
  if (auto* cli = std::get_if<Cli>(&parsed)) return std::move(*cli);
  const ParseExit& exit = std::get<ParseExit>(parsed);
  if (exit.to_stderr) {
    // Standard output is flushed first so anything already buffered there appears before the error
    // text.
    std::fflush(stdout);
    write_all(STDERR_FILENO, exit.text);
    std::exit(exit.status);
  }
  // Help and version are the output asked for: one that cannot be written (a full disk, a
  // closed pipe) fails the command as a report would.
  if (auto written = output::write_stdout(exit.text); !written) {
    write_all(STDERR_FILENO, "error: " + written.error() + "\n");
    std::exit(2);
  }
  std::exit(exit.status);
}

}  // namespace tovu::cli
