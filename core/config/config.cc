#include "core/config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/config/dbt_command_path.h"
#include "core/config/raw_config.h"
#include "lib/text/text.h"

namespace tovu::config {
namespace {

namespace fs = std::filesystem;
using rules::RuleId;
using rules::Severity;

constexpr const char* kFileName = "tovu.yml";


bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

constexpr int kNotRegularFile = -1;

// The whole file, or the errno of the failure (kNotRegularFile for a named pipe, socket or device).
// The file is opened without blocking, so that a named pipe with no writer cannot hold the run, and
// only a regular file is read: a pipe or a device may never end. A directory gives the operating
// system's own "Is a directory" text.
tl::expected<std::string, int> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return tl::unexpected(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    ::close(fd);
    return tl::unexpected(error);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return tl::unexpected(error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string rule_names() {
  std::string names;
  for (RuleId rule : rules::kAllRules) {
    if (!names.empty()) names += ", ";
    names += rules::config_name(rule);
  }
  return names;
}

}  // namespace

fs::path lexically_absolute(const fs::path& path) {
  if (path.empty()) return path;
  fs::path full = path;
  if (path.is_relative()) {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) return path;
    full = cwd / path;
  }
  fs::path out;
  for (const fs::path& part : full) {
    if (part == "." || part.empty()) continue;
    out /= part;
  }
  return out;
}

Severity preset_severity(Preset preset, RuleId rule) {
  const auto pick = [preset](Severity by_default, Severity strict, Severity lenient) {
    switch (preset) {
      case Preset::Default: return by_default;
      case Preset::Strict: return strict;
      case Preset::Lenient: return lenient;
    }
    return by_default;
  };
  switch (rule) {
    case RuleId::ColumnRemovedWithActiveReferences:
    case RuleId::StructFieldRemoved:
    case RuleId::StructFieldAdded:
    case RuleId::StructFieldTypeNarrowed:
      return pick(Severity::Error, Severity::Error, Severity::Warn);
    case RuleId::ColumnTypeNarrowed:
    case RuleId::JoinCardinalityLoosened:
    case RuleId::ColumnExpressionChanged:
      return pick(Severity::Warn, Severity::Error, Severity::Pass);
    case RuleId::ColumnAdded: return pick(Severity::Pass, Severity::Warn, Severity::Pass);
  }
  return Severity::Pass;
}

Severity Config::severity_for(RuleId rule) const {
  const auto found = rules.find(rule);
  if (found != rules.end()) return found->second;
  return preset_severity(preset, rule);
}

void Config::merge(const ConfigLayer& layer) {
  const auto over = [](auto& target, const auto& value) {
    if (value) target = value;
  };
  over(defer_target, layer.defer_target);
  over(defer_state, layer.defer_state);
  over(against, layer.against);
  over(dbt_command, layer.dbt_command);
  over(dbt_args, layer.dbt_args);
  over(tool, layer.tool);
  over(recommended_subcommand, layer.recommended_subcommand);
  over(log_retention_days, layer.log_retention_days);
  over(show_default_limit, layer.show_default_limit);
  for (const auto& [rule, severity] : layer.rules) rules[rule] = severity;
  if (layer.log_level) log_level = *layer.log_level;
  if (layer.preset) preset = *layer.preset;
}

tl::expected<ConfigLayer, ConfigError> load_config_file(const fs::path& path) {
  ConfigLayer layer;
  if (!metadata_readable(path))
    return layer;  // missing, a dangling link or unreachable: nothing set

  const std::string shown = text::display_path(path);
  auto bytes = read_file(path);
  if (!bytes) {
    return tl::unexpected(ConfigError::read(shown, bytes.error() == kNotRegularFile
                                                       ? std::string("not a regular file")
                                                       : text::os_error_text(bytes.error())));
  }
  if (!text::is_valid_utf8(*bytes)) {
    return tl::unexpected(ConfigError::read(shown, "stream did not contain valid UTF-8"));
  }

  auto raw = parse_raw_config(*bytes);
  if (!raw) return tl::unexpected(ConfigError::parse(shown, raw.error()));
  // A YAML "\0" escape would end the text early where it becomes a program argument (the ref
  // "master\0nope" would quietly run against master), or carry the NUL into the recommended
  // command. The settings checked against fixed names (preset, rules, log level, tool) refuse
  // one with their own messages.
  const std::optional<std::string> none;
  const auto& defer_target = raw->defer ? raw->defer->target : none;
  const auto& defer_state = raw->defer ? raw->defer->state : none;
  const auto& subcommand = raw->recommended_command ? raw->recommended_command->subcommand : none;
  using Setting = std::pair<const char*, const std::optional<std::string>*>;
  for (const auto& [key, value] :
       {Setting{"defer.target", &defer_target}, Setting{"defer.state", &defer_state},
        Setting{"against", &raw->against}, Setting{"dbt-command", &raw->dbt_command},
        Setting{"dbt-args", &raw->dbt_args},
        Setting{"recommended-command.subcommand", &subcommand}}) {
    if (*value && (*value)->find('\0') != std::string::npos) {
      return tl::unexpected(ConfigError::nul_character(shown, key, **value));
    }
  }

  if (raw->preset) {
    const auto preset = preset_from_text(*raw->preset);
    if (!preset) return tl::unexpected(ConfigError::unknown_preset(shown, *raw->preset));
    layer.preset = preset;
  }
  for (const auto& [name, value] : raw->rules) {
    const auto rule = rules::rule_from_config_name(name);
    if (!rule) return tl::unexpected(ConfigError::unknown_rule(shown, name, rule_names()));
    const auto severity = rules::severity_from_text(value);
    if (!severity) return tl::unexpected(ConfigError::invalid_severity(shown, name, value));
    layer.rules[*rule] = *severity;
  }
  if (raw->log && raw->log->level) {
    const auto level = log_level_from_text(*raw->log->level);
    if (!level) return tl::unexpected(ConfigError::invalid_log_level(shown, *raw->log->level));
    layer.log_level = level;
  }

  if (raw->defer) {
    layer.defer_target = std::move(raw->defer->target);
    layer.defer_state = std::move(raw->defer->state);
  }
  layer.against = std::move(raw->against);
  layer.dbt_args = std::move(raw->dbt_args);
  layer.tool = std::move(raw->tool);
  if (raw->recommended_command) {
    layer.recommended_subcommand = std::move(raw->recommended_command->subcommand);
  }
  if (raw->log) layer.log_retention_days = raw->log->retention_days;
  if (raw->show) layer.show_default_limit = raw->show->default_limit;
  if (raw->dbt_command) layer.dbt_command = resolve_dbt_command_path(*raw->dbt_command, path);
  return layer;
}

tl::expected<Config, ConfigError> Config::load_for_project(const fs::path& project_dir) {
  // The real directory, as the Baseline's place in the repository is found: a project reached
  // through a symbolic link reads the same files, and so gets the same severities, as one named
  // directly. A directory that cannot be resolved is taken as written.
  std::error_code error;
  fs::path start = fs::canonical(project_dir, error);
  if (error) start = lexically_absolute(project_dir);

  // The directories from `start` up to the one holding `.git`, innermost first.
  std::vector<fs::path> visited{start};
  bool found_root = false;
  for (fs::path dir = start;;) {
    if (metadata_readable(dir / ".git")) {
      found_root = true;
      break;
    }
    if (!dir.has_relative_path()) break;  // the file-system root, or an empty path
    dir = dir.parent_path();
    visited.push_back(dir);
  }
  if (!found_root) visited.resize(1);

  Config config;
  for (auto dir = visited.rbegin(); dir != visited.rend(); ++dir) {
    auto layer = load_config_file(*dir / kFileName);
    if (!layer) return tl::unexpected(std::move(layer.error()));
    config.merge(*layer);
  }
  return config;
}

}  // namespace tovu::config
