// The command line of tovu: every subcommand, option and positional argument with its help text.
#include "cli/cli/command_spec.h"

namespace tovu::cli {
namespace {

// The --against help ends with why the option has no command-line default.
constexpr std::string_view kAgainstNoDefault =
    " Deliberately has no default value on the command line, so that an explicitly given "
    "`--against` can be told apart from none at all -- otherwise a value configured in "
    "`tovu.yml` could never win over a built-in default";

// Appended to the `--project-dir` help of `lineage` only. The leading space lets it follow the
// preceding sentence's closing period directly.
constexpr std::string_view kLineageProjectDirSeeAlso =
    " See `resolve_target_dir` for how the target directory is resolved from those arguments";

// Values for `--format` on `check` and `diff`. `"text"` is also the default that `check_like`
// sets, so it has to stay one of these names.
const std::vector<PossibleValue> kOutputFormats = {
    {"text", "A brief human-readable summary"},
    {"json", "Machine-readable JSON"},
};

// Values for `show --output`, kept apart from `kOutputFormats` because the help for each value
// differs. `"text"` here is likewise `show_command`'s default.
const std::vector<PossibleValue> kShowOutputFormats = {
    {"text", "dbt's own human-readable preview table, relayed as-is"},
    {"json", R"~(A normalized `{"columns": [...], "rows": [...]}` JSON shape)~"},
};

// Values for `--log-level`, shared by `check`, `diff` and `lineage` through `choice`.
const std::vector<PossibleValue> kLogLevels = {
    {"mirror", "A literal mirror of whatever was already printed to stdout"},
    {"debug", "Reserved for a later ticket's richer, internal-only content"},
};

// Base builder that every other helper in this namespace goes through. It sets identity, value
// name, kind and help, and leaves every other `ArgSpec` field at whatever the struct itself
// defaults to. `help` is taken by value and moved, so a temporary built by string concatenation
// costs no extra copy.
ArgSpec option(std::string_view id, std::string_view long_name, std::string_view value_name,
               ValueKind kind, std::string help) {
  ArgSpec arg;
  arg.id = id;
  arg.long_name = long_name;
  arg.value_name = value_name;
  arg.kind = kind;
  arg.help = std::move(help);
  return arg;
}

// A flag takes no value, so its value name is passed as the empty string and its kind is
// `ValueKind::Flag`.
ArgSpec flag(std::string_view id, std::string_view long_name, std::string help) {
  return option(id, long_name, "", ValueKind::Flag, std::move(help));
}

// Reuses `option` with an empty long name and `ValueKind::Text`; only `required` differs from that
// base. Whether the result acts as a positional depends on the caller putting it in
// `command.positionals` rather than `command.options`.
ArgSpec positional(std::string_view id, std::string_view value_name, bool required,
                   std::string help) {
  ArgSpec arg = option(id, "", value_name, ValueKind::Text, std::move(help));
  arg.required = required;
  return arg;
}

// Takes the spec by value and returns the changed copy, so it can wrap any builder call inline,
// e.g. `with_default(option(...), ".")`. The default is always stored as text, even for a
// `Choice`, where it has to match one of the possible value names.
ArgSpec with_default(ArgSpec arg, std::string_view value) {
  arg.default_value = value;
  return arg;
}

// Builds a `ValueKind::Choice` option whose accepted values are the given list. The list is
// assigned into the spec, so each command's option gets the table's current contents.
ArgSpec choice(std::string_view id, std::string_view long_name, std::string_view value_name,
               const std::vector<PossibleValue>& values, std::string help) {
  ArgSpec arg = option(id, long_name, value_name, ValueKind::Choice, std::move(help));
  arg.possible_values = values;
  return arg;
}

// The three dbt pass-through options take values that look like options ("--target").
ArgSpec dbt_option(std::string_view id, std::string_view long_name, std::string_view value_name,
                   bool multiple, std::string help) {
  // `multiple` is true only for the `--dbt-arg` variants. That lets repeated occurrences collect
  // in the order given, while `--dbt-args` and `--dbt-command` take a single string.
  ArgSpec arg = option(id, long_name, value_name, ValueKind::Text, std::move(help));
  arg.multiple = multiple;
  arg.allow_hyphen_values = true;
  return arg;
}

// Shared verbatim by `check`, `diff` and `lineage`. It is a `std::string` because the builders
// take `help` as `std::string`, so each use copies it into its own spec.
const std::string kLogLevelHelp =
    R"~(The intended CLI override for `tovu.yml`'s `log.level` (see issue #35). Accepted and parsed now -- neither this flag nor `tovu.yml`'s own `log.level` actually changes anything about the daily run log yet, since its only defined content today (`Mirror`) is a literal, unmodified copy of stdout, and `Debug` has no defined content of its own to switch to -- reserved so a later ticket adding real debug-level content doesn't also need another config-shape change)~";
// Shared help for `--purge-logs`, declared with `ValueKind::Count` because its value is a number
// of days.
const std::string kPurgeLogsHelp =
    R"~(One-off override for `tovu.yml`'s `log.retention_days` (see issue #37): purges `target/tovu/logs/` files older than this many days for this run only, without changing `tovu.yml`. With neither this nor `tovu.yml`'s `log.retention_days` set, no purging happens at all -- the default is "keep everything.")~";

// Builds the option set shared by `check` and `diff`, so the two subcommands accept identical
// arguments and differ only in `name` and `about`. A change here affects both at once.
CommandSpec check_like(std::string_view name, std::string_view about) {
  CommandSpec command;
  command.name = name;
  command.about = about;
  // IDs use underscores and are what `exclusions` refers to, while long names use hyphens and are
  // what users type. `project_dir` and `format` get defaults; `against` deliberately gets none, as
  // `kAgainstNoDefault` explains. `state` also has no default, since leaving it absent is what
  // triggers git-native Baseline resolution.
  command.options =
      {
          option(
              "state", "state", "STATE", ValueKind::Path,
              R"~(Path to the Baseline's compiled dbt manifest (`manifest.json`). If omitted, tovu resolves its own Baseline: it finds the merge-base commit between `HEAD` and `--against`, checks it out into a temporary git worktree, compiles it with `dbt`, and uses that as the Baseline instead)~"),
          with_default(
              option(
                  "project_dir", "project-dir", "PROJECT_DIR", ValueKind::Path,
                  R"~(The dbt project directory to check. Its current compiled manifest is read from `<project-dir>/target/manifest.json` -- run `dbt compile` in the project before invoking `tovu check`)~"),
              "."),
          option(
              "against", "against", "AGAINST", ValueKind::Text,
              std::string(
                  R"~(The ref to resolve a git-native Baseline's merge-base against. Ignored when `--state` is given. Overrides `tovu.yml`'s `against` when given; with neither set, defaults to `"master"`.)~") +
                  std::string(kAgainstNoDefault)),
          with_default(choice("format", "format", "FORMAT", kOutputFormats, R"~(Output format)~"),
                       "text"),
          flag(
              "no_color", "no-color",
              R"~(Disables ANSI color codes in text output, regardless of what auto-detection would otherwise decide. Has no effect on `--format json`, which never contains color codes)~"),
          dbt_option(
              "dbt_arg", "dbt-arg", "DBT_ARG", true,
              R"~(An extra argument to append to every `dbt deps`/`dbt compile` invocation tovu runs internally (git-native Baseline resolution only) -- repeat for multiple arguments, e.g. `--dbt-arg --target --dbt-arg ci`. Appended verbatim, in the order given; tovu never parses or validates these, dbt does. Mutually exclusive with `--dbt-args`)~"),
          dbt_option(
              "dbt_args", "dbt-args", "DBT_ARGS", false,
              R"~(A single dbt-invocation-shaped string to split (shell-word-style) into individual arguments and append to every `dbt deps`/`dbt compile` invocation tovu runs internally -- a convenience alternative to repeating `--dbt-arg`, e.g. `--dbt-args "--target ci --vars '{\"key\": \"value\"}'"`. Mutually exclusive with `--dbt-arg`)~"),
          dbt_option(
              "dbt_command", "dbt-command", "DBT_COMMAND", false,
              R"~(The executable/prefix tovu invokes for every `dbt` subprocess call it makes internally (`dbt deps`/`dbt compile` for Baseline resolution, `dbt run-operation` for `--check-relations`) -- ordinarily just `"dbt"`, resolved via `PATH`. Accepts a multi-word prefix (shell-word-split, same as `--dbt-args`), so a project already using its own wrapper instead of invoking `dbt` directly (e.g. `"uv run dbt"`, or a custom wrapper like `"myshell custom-flag"`) can point tovu at that instead. Overrides `tovu.yml`'s `dbt-command` when given; with neither set, defaults to `"dbt"`)~"),
          flag(
              "check_relations", "check-relations",
              R"~(Upgrades the conditional schema-evolution flag (see the "Schema evolution" report section) into a definitive one, or drops it entirely, by actually checking whether each flagged model exists in the configured target -- via the same connection `dbt run` already needs, never a connection tovu holds itself. Opt-in, since (unlike every other check tovu runs) this requires a real connection; without it, the flag stays conditionally worded. Silently unavailable (not an error) for any warehouse tovu doesn't yet support checking against)~"),
          option(
              "defer_target", "defer-target", "DEFER_TARGET", ValueKind::Text,
              R"~(The name of the dbt target the `--defer` plan should defer to (e.g. `"prod"`) -- purely a human-readable label shown alongside the generated command, not passed to dbt as `--target`. Overrides `tovu.yml`'s `defer.target` when given. Has no effect unless a state path is also available (from `--defer-state` or `tovu.yml`'s `defer.state`))~"),
          option(
              "defer_state", "defer-state", "DEFER_STATE", ValueKind::Path,
              R"~(The path to a compiled manifest to defer to -- when set (here or via `tovu.yml`'s `defer.state`), the report's `--defer` plan includes a ready-to-run `dbt ... --defer --state <path>` command alongside the plan's build/defer Node lists, not just the lists themselves. Overrides `tovu.yml`'s `defer.state` when given)~"),
          choice("log_level", "log-level", "LOG_LEVEL", kLogLevels, kLogLevelHelp),
          option("purge_logs", "purge-logs", "PURGE_LOGS", ValueKind::Count, kPurgeLogsHelp),
          flag(
              "allow_stale_manifest",
              "allow-stale-manifest", R"~(Skips the check that the current project's compiled manifest (`<project-dir>/target/manifest.json`) is newer than its own dbt source files. Without this flag, tovu refuses to run against a stale manifest -- e.g. one left over from a different branch after a checkout, with `dbt compile` never rerun -- since diffing against it would silently produce an incorrect report. Not recommended; exists for cases like a manually supplied test fixture with no real dbt project alongside it)~"),
      };
  // Each pair names two IDs that may not both be given. IDs must match the ones declared above
  // exactly, e.g. `"dbt_arg"` rather than `"dbt-arg"`.
  command.exclusions = {{"dbt_arg", "dbt_args"}};
  return command;
}

// Builds `lineage`. Unlike `check_like`, it has no `state`, `against` or `format` options, but it
// does reuse the shared log and dbt pass-through options.
CommandSpec lineage_command() {
  CommandSpec command;
  command.name = "lineage";
  command.about =
      R"~(Answers "what's upstream/downstream of this model?" -- a structural query over the current project's compiled state, not a Baseline-vs-current diff. No `--state`, no git, no `dbt compile`)~";
  // `required` is false because HTML output can run without a target. The rule that `--text` needs
  // one is stated only in the help text and is not encoded in this spec.
  command.positionals = {
      positional(
          "target", "TARGET", false,
          R"~(The lineage target, in dbt's own selector syntax: a bare model name (or `model.column` for column-level lineage) shows both upstream and downstream; a `+` prefix shows only upstream (ancestors); a `+` suffix shows only downstream (descendants). Required for `--text`; optional for the default HTML output, where omitting it embeds the whole project's lineage graph instead of scoping to one target)~"),
  };
  // `project_dir` help is the lineage-specific text concatenated with `kLineageProjectDirSeeAlso`.
  // Each of the two pieces is wrapped in `std::string` so that `+` is applied to strings rather
  // than to raw pointers.
  command.options = {
      with_default(
          option(
              "project_dir", "project-dir", "PROJECT_DIR", ValueKind::Path,
              std::string(
                  R"~(The dbt project directory to query. Its current compiled manifest is read from `<project-dir>/target/manifest.json` by default -- run `dbt compile` in the project before invoking `tovu lineage` (or pass `--compile`) -- unless `--dbt-arg`/`--dbt-args` includes a `--target-path` override, in which case the manifest is read from `<project-dir>/<target-path>/manifest.json` instead.)~") +
                  std::string(kLineageProjectDirSeeAlso)),
          "."),
      option(
          "html", "html", "HTML", ValueKind::Path,
          R"~(Writes the self-contained, interactive HTML lineage graph to this explicit path instead of the computed default under `target/tovu/lineage_graphs/`. HTML is already the default output mode -- this only overrides *where* it's written, not whether it's produced; pass `--text` for the old plain-text report instead)~"),
      flag(
          "text", "text",
          R"~(Prints the old plain-text report to stdout instead of the default HTML export. A target is still required for `--text`, same as text output always required one)~"),
      flag(
          "compile", "compile",
          R"~(Runs `dbt compile` in `--project-dir` before generating the export, for a guaranteed-fresh view. Without it, the existing `target/manifest.json` is read as-is, same as the default for text output)~"),
      option(
          "package", "package", "PACKAGE", ValueKind::Text,
          R"~(Disambiguates `target` when its bare model name matches more than one model across different dbt packages (a real but uncommon project shape -- multiple internal packages, dbt Mesh, etc.) -- narrows resolution to the model in this package only. The error for an ambiguous target without this flag lists every matching model's full ID (`model.<package>.<name>`), which names exactly what to pass here. Has no effect (and no error) when the bare name is already unambiguous)~"),
      choice("log_level", "log-level", "LOG_LEVEL", kLogLevels, kLogLevelHelp),
      option("purge_logs", "purge-logs", "PURGE_LOGS", ValueKind::Count, kPurgeLogsHelp),
      dbt_option(
          "dbt_arg", "dbt-arg", "DBT_ARG", true,
          R"~(An extra argument to append to the `dbt compile` invocation `--compile` runs -- repeat for multiple arguments, e.g. `--dbt-arg --target --dbt-arg ci`. Appended verbatim, in the order given; tovu never parses or validates these, dbt does -- except a `--target-path <dir>` pair (or `--target-path=<dir>`), which tovu also reads back itself to locate the resulting `manifest.json`, so `--compile`'s output can be isolated to a directory other than the project's real `target/` without tovu losing track of where to read it from afterward. Mutually exclusive with `--dbt-args`)~"),
      dbt_option(
          "dbt_args", "dbt-args", "DBT_ARGS", false,
          R"~(A single dbt-invocation-shaped string to split (shell-word-style) into individual arguments and append to the `dbt compile` invocation `--compile` runs -- a convenience alternative to repeating `--dbt-arg`, e.g. `--dbt-args "--target-path /tmp/tovu --target ci"`. Same `--target-path` handling as `--dbt-arg`. Mutually exclusive with `--dbt-arg`)~"),
      dbt_option(
          "dbt_command", "dbt-command", "DBT_COMMAND", false,
          R"~(The executable/prefix tovu invokes for the `dbt compile` subprocess `--compile` runs -- ordinarily just `"dbt"`, resolved via `PATH`. Accepts a multi-word prefix (shell-word-split, same as `--dbt-args`), so a project already using its own wrapper instead of invoking `dbt` directly can point tovu at that instead. Overrides `tovu.yml`'s `dbt-command` when given; with neither set, defaults to `"dbt"`)~"),
  };
  // `--html` and `--text` choose between the two output modes, so they are excluded from each
  // other. This is on top of the same `dbt_arg`/`dbt_args` pair that `check_like` excludes.
  command.exclusions = {{"html", "text"}, {"dbt_arg", "dbt_args"}};
  return command;
}

// Builds `show`. Its dbt pass-through options mirror `lineage`'s, but it has no log-level or purge
// options.
CommandSpec show_command() {
  CommandSpec command;
  command.name = "show";
  command.about =
      R"~(Previews a model's/seed's/source's query results -- a thin, wrapper-aware wrapper around dbt's own `dbt show`, capped by a configurable row limit so an unbounded preview can't trigger an expensive full warehouse scan. Works against both dbt-core and dbt Fusion projects)~";
  // `required` is true here, in contrast with `lineage`, because `show` always previews one named
  // relation.
  command.positionals = {
      positional(
          "target", "TARGET", true,
          R"~(The model/seed/source to preview, in dbt's own selector syntax -- a single bare name only (unlike `tovu lineage`'s `target`, no `+`-prefix/suffix graph scoping: `dbt show` previews one resolved relation's own query, not a graph slice))~"),
  };
  // `limit` gets no `with_default`, so leaving it out stays distinguishable from giving it. That
  // allows the fallback the help describes: first the flag, then `tovu.yml`'s
  // `show.default_limit`, then 50. `output` defaults to `"text"`, which is present in
  // `kShowOutputFormats`.
  command.options = {
      with_default(option("project_dir", "project-dir", "PROJECT_DIR", ValueKind::Path,
                          R"~(The dbt project directory to preview against)~"),
                   "."),
      option(
          "limit", "limit", "LIMIT", ValueKind::Count,
          R"~(Caps how many rows the underlying `dbt show` returns. Resolution order: this flag, if given; else `tovu.yml`'s `show.default_limit`; else a hardcoded fallback of 50 -- deliberately capped by default so an unbounded preview never triggers an expensive full warehouse scan by accident)~"),
      with_default(choice("output", "output", "OUTPUT", kShowOutputFormats,
                          R"~(Output format -- see [`ShowOutputFormat`])~"),
                   "text"),
      option(
          "package", "package", "PACKAGE", ValueKind::Text,
          R"~(Disambiguates `target` when its bare name matches more than one model/seed/source across different dbt packages. Same convention as `tovu lineage --package`)~"),
      dbt_option(
          "dbt_arg", "dbt-arg", "DBT_ARG", true,
          R"~(An extra argument to append to the underlying `dbt show` invocation -- repeat for multiple arguments, e.g. `--dbt-arg --vars --dbt-arg '{key: value}'`. Appended verbatim, after `--select`/`--limit`/`--output`; tovu never parses or validates these, dbt does. Mutually exclusive with `--dbt-args`. Same convention as `tovu lineage --dbt-arg`)~"),
      dbt_option(
          "dbt_args", "dbt-args", "DBT_ARGS", false,
          R"~(A single dbt-invocation-shaped string to split (shell-word-style) into individual arguments and append to the underlying `dbt show` invocation -- a convenience alternative to repeating `--dbt-arg`. Mutually exclusive with `--dbt-arg`)~"),
      dbt_option(
          "dbt_command", "dbt-command", "DBT_COMMAND", false,
          R"~(The executable/prefix tovu invokes for the `dbt show` subprocess -- ordinarily just `"dbt"`, resolved via `PATH`. Same convention as `tovu lineage --dbt-command`: overrides `tovu.yml`'s `dbt-command` when given; with neither set, defaults to `"dbt"`)~"),
  };
  // The same pass-through exclusion as in `check_like` and `lineage`.
  command.exclusions = {{"dbt_arg", "dbt_args"}};
  return command;
}

// Builds `update`, the only subcommand here with no `project_dir`, since it acts on the binary
// rather than on a dbt project.
CommandSpec update_command() {
  CommandSpec command;
  command.name = "update";
  command.about =
      R"~(Replaces the current `tovu` binary with a release fetched from GitHub Releases -- the only command that reaches the network at all, and only to download the binary itself; it never sends anything from your project (see issue #28; every other command stays fully offline))~";
  // Optional, so running `update` with no tag and no `--nightly` is valid and, per its help,
  // installs the latest stable release.
  command.positionals = {
      positional(
          "version", "VERSION", false,
          R"~(A specific release tag to install (e.g. `v0.1.1`), pinning to that exact release instead of the latest stable one. Mutually exclusive with `--nightly` (which is really just a shorthand for the tag `"nightly"`, always the current moving nightly build))~"),
  };
  command.options = {
      flag("nightly", "nightly",
           R"~(Installs the latest nightly build instead of the latest stable release)~"),
  };
  // Pairs a positional ID with an option ID, which shows that `exclusions` refers to IDs
  // regardless of whether an argument is positional or named.
  command.exclusions = {{"version", "nightly"}};
  return command;
}

// Assembles the root spec. The order of the `subcommands` list below is check, diff, lineage,
// show, update.
RootSpec make_root() {
  RootSpec root;
  root.name = "tovu";
  // `TOVU_VERSION` is a macro that must be defined when this file is compiled, or this line will
  // not build.
  root.version = TOVU_VERSION;
  root.about = "tovu: a change-review and CI engine for data transformation projects";
  // `check` and `diff` both come from `check_like`, so they carry identical options. Their
  // different exit behaviour is described only in `about`; nothing in this spec enforces it.
  root.subcommands = {
      check_like(
          "check",
          R"~(Runs the breaking-change gate: diffs the current project against a Baseline and exits non-zero if any Rule fires at `error` Severity)~"),
      check_like(
          "diff",
          R"~(Runs the identical engine as `check` -- Baseline resolution, diff, Rule evaluation, report rendering -- but always exits zero, regardless of what Severity outcomes are present. For local inspection during development; use `check` for CI gating)~"),
      lineage_command(),
      show_command(),
      update_command(),
  };
  return root;
}

}  // namespace

// The only entry point outside the anonymous namespace. The function-local static is built by
// `make_root` on the first call, and since C++11 that initialization runs once even with
// concurrent callers. Every later call returns a reference to the same object, which lives until
// program exit.
const RootSpec& build_cli_command() {
  static const RootSpec root = make_root();
  return root;
}

}  // namespace tovu::cli
