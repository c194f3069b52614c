/*
 * Tests try_parse_cli directly, so no process exits. parse_ok and parse_exit prepend a program
 * path and fail the test when the other outcome comes back, and golden reads expected help texts
 * from the test data directory. The cases cover defaults, every option of each subcommand, error
 * messages with their usage lines, value-set listings, suggestions, help and version text, the
 * program name taken from argv[0], and non-UTF-8 path bytes.
 */
#include "cli/cli/cli.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tovu::cli {
namespace {

// Prepends a program path, since try_parse_cli treats args[0] as the program and never as a
// subcommand.
std::vector<std::string> argv_of(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "/usr/local/bin/tovu");
  return rest;
}

// On an unexpected exit the failure is recorded and an update command is returned in place of a
// real result.
Cli parse_ok(std::vector<std::string> rest) {
  auto result = try_parse_cli(argv_of(rest));
  if (auto* exit = std::get_if<ParseExit>(&result)) {
    ADD_FAILURE() << "unexpected exit " << exit->status << ":\n" << exit->text;
    return Cli{UpdateCommand{}};
  }
  return std::get<Cli>(result);
}

// The counterpart of parse_ok: a successful parse is recorded as a failure and yields a default
// ParseExit.
ParseExit parse_exit(std::vector<std::string> rest) {
  auto result = try_parse_cli(argv_of(rest));
  if (auto* exit = std::get_if<ParseExit>(&result)) return *exit;
  ADD_FAILURE() << "parsed, expected an exit";
  return {};
}

// Reads the whole golden file into one string; a file that cannot be opened yields empty text,
// which then fails the comparison.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(TOVU_TESTDATA_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// With no options every optional stays absent, project_dir is ".", format is text and every flag
// is off.
TEST(ParseCli, CheckDefaults) {
  Cli cli = parse_ok({"check"});
  ASSERT_TRUE(std::holds_alternative<CheckCommand>(cli.command));
  const CheckArgs& a = std::get<CheckCommand>(cli.command).args;
  EXPECT_FALSE(a.state);
  EXPECT_EQ(a.project_dir, ".");
  EXPECT_FALSE(a.against);
  EXPECT_EQ(a.format, OutputFormat::Text);
  EXPECT_FALSE(a.no_color);
  EXPECT_TRUE(a.dbt_arg.empty());
  EXPECT_FALSE(a.dbt_args);
  EXPECT_FALSE(a.dbt_command);
  EXPECT_FALSE(a.check_relations);
  EXPECT_FALSE(a.defer_target);
  EXPECT_FALSE(a.defer_state);
  EXPECT_FALSE(a.log_level);
  EXPECT_FALSE(a.purge_logs);
  EXPECT_FALSE(a.allow_stale_manifest);
}

// Values that look like options are still taken as values: "--target" after --dbt-arg, "-odd
// wrapper" after --dbt-command, and a lone "-". --project-dir=proj exercises the equals form.
TEST(ParseCli, CheckEveryOption) {
  Cli cli = parse_ok({"check",
                      "--state",
                      "base/manifest.json",
                      "--project-dir=proj",
                      "--against",
                      "",
                      "--format",
                      "json",
                      "--no-color",
                      "--dbt-arg",
                      "--target",
                      "--dbt-arg",
                      "ci",
                      "--dbt-command",
                      "-odd wrapper",
                      "--check-relations",
                      "--defer-target",
                      "prod",
                      "--defer-state",
                      "-",
                      "--log-level",
                      "debug",
                      "--purge-logs",
                      "0",
                      "--allow-stale-manifest"});
  const CheckArgs& a = std::get<CheckCommand>(cli.command).args;
  EXPECT_EQ(a.state, std::filesystem::path("base/manifest.json"));
  EXPECT_EQ(a.project_dir, "proj");
  EXPECT_EQ(a.against, "");  // an empty --against is an empty text, not absent
  EXPECT_EQ(a.format, OutputFormat::Json);
  EXPECT_TRUE(a.no_color);
  EXPECT_EQ(a.dbt_arg, (std::vector<std::string>{"--target", "ci"}));
  EXPECT_EQ(a.dbt_command, "-odd wrapper");
  EXPECT_TRUE(a.check_relations);
  EXPECT_EQ(a.defer_target, "prod");
  EXPECT_EQ(a.defer_state, std::filesystem::path("-"));  // a lone "-" is a value
  EXPECT_EQ(a.log_level, config::LogLevel::Debug);
  EXPECT_EQ(a.purge_logs, 0u);
  EXPECT_TRUE(a.allow_stale_manifest);
}

// diff fills the same record as check, and 4294967295, the uint32 maximum, is accepted for
// --purge-logs.
TEST(ParseCli, DiffTakesTheCheckRecord) {
  Cli cli = parse_ok({"diff", "--dbt-args", "--target ci", "--purge-logs", "4294967295"});
  ASSERT_TRUE(std::holds_alternative<DiffCommand>(cli.command));
  const CheckArgs& a = std::get<DiffCommand>(cli.command).args;
  EXPECT_EQ(a.dbt_args, "--target ci");
  EXPECT_EQ(a.purge_logs, 4294967295u);
}

// Lineage's target is optional; "+orders.id" shows that a leading '+' stays part of the target.
TEST(ParseCli, Lineage) {
  const LineageArgs none = std::get<LineageCommand>(parse_ok({"lineage"}).command).args;
  EXPECT_FALSE(none.target);
  EXPECT_EQ(none.project_dir, ".");

  const LineageArgs a =
      std::get<LineageCommand>(
          parse_ok({"lineage", "+orders.id", "--html", "out.html", "--compile", "--package", "p",
                    "--dbt-args", "--target-path /tmp/x", "--dbt-command", "uv run dbt",
                    "--log-level", "mirror", "--purge-logs", "7", "--project-dir", "proj"})
              .command)
          .args;
  EXPECT_EQ(a.target, "+orders.id");
  EXPECT_EQ(a.html, std::filesystem::path("out.html"));
  EXPECT_FALSE(a.text);
  EXPECT_TRUE(a.compile);
  EXPECT_EQ(a.package, "p");
  EXPECT_EQ(a.dbt_args, "--target-path /tmp/x");
  EXPECT_EQ(a.dbt_command, "uv run dbt");
  EXPECT_EQ(a.log_level, config::LogLevel::Mirror);
  EXPECT_EQ(a.purge_logs, 7u);
  EXPECT_EQ(a.project_dir, "proj");

  // --text given before the positional still leaves "orders" as the target.
  const LineageArgs t =
      std::get<LineageCommand>(parse_ok({"lineage", "--text", "orders"}).command).args;
  EXPECT_TRUE(t.text);
  EXPECT_EQ(t.target, "orders");
}

// A --limit of 0 is kept as 0 by the parser; raising it to 1 happens later, in the show command.
TEST(ParseCli, Show) {
  const ShowArgs a =
      std::get<ShowCommand>(parse_ok({"show", "orders", "--limit", "0", "--output", "json",
                                      "--dbt-arg", "--vars", "--dbt-arg", "{key: value}"})
                                .command)
          .args;
  EXPECT_EQ(a.target, "orders");
  EXPECT_EQ(a.limit, 0u);
  EXPECT_EQ(a.output, ShowOutputFormat::Json);
  EXPECT_EQ(a.dbt_arg, (std::vector<std::string>{"--vars", "{key: value}"}));
  EXPECT_EQ(a.project_dir, ".");

  // After "--" a dash-led word is the positional target. With no --limit the limit stays absent,
  // so config or the default can supply it.
  const ShowArgs d = std::get<ShowCommand>(parse_ok({"show", "--", "-odd"}).command).args;
  EXPECT_EQ(d.target, "-odd");
  EXPECT_EQ(d.output, ShowOutputFormat::Text);
  EXPECT_FALSE(d.limit);
}

// A version positional and --nightly are each accepted on their own.
TEST(ParseCli, Update) {
  const UpdateArgs v = std::get<UpdateCommand>(parse_ok({"update", "v0.1.1"}).command).args;
  EXPECT_EQ(v.version, "v0.1.1");
  EXPECT_FALSE(v.nightly);
  const UpdateArgs n = std::get<UpdateCommand>(parse_ok({"update", "--nightly"}).command).args;
  EXPECT_FALSE(n.version);
  EXPECT_TRUE(n.nightly);
}

// Each case checks the error's first line word for word, and that the subcommand's usage line
// followed by the help hint appears in the text.
TEST(ParseCli, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line, after "error: "
    std::string usage;
  };
  // Among the cases: --dbt-args and --dbt-arg conflict in either order, with the first one given
  // named first. --format values are case-sensitive. "-1" after a space counts as a missing value
  // while "=-1" is an invalid digit. An empty --project-dir counts as missing. Repeated single
  // options and flags are refused. Help followed by two names fails on the second name under the
  // first one's usage.
  const std::vector<Case> cases = {
      {{"check", "--dbt-args", "--target ci", "--dbt-arg", "x"},
       "the argument '--dbt-args <DBT_ARGS>' cannot be used with '--dbt-arg <DBT_ARG>'",
       "tovu check [OPTIONS]"},
      {{"check", "--dbt-arg", "x", "--dbt-args", "y"},
       "the argument '--dbt-arg <DBT_ARG>' cannot be used with '--dbt-args <DBT_ARGS>'",
       "tovu check [OPTIONS]"},
      {{"check", "--format", "yaml"},
       "invalid value 'yaml' for '--format <FORMAT>'",
       "tovu check [OPTIONS]"},
      {{"check", "--format", "JSON"},
       "invalid value 'JSON' for '--format <FORMAT>'",
       "tovu check [OPTIONS]"},
      {{"check", "--purge-logs", "4294967296"},
       "invalid value '4294967296' for '--purge-logs <PURGE_LOGS>': 4294967296 is not in "
       "0..=4294967295",
       "tovu check [OPTIONS]"},
      {{"check", "--purge-logs", "ten"},
       "invalid value 'ten' for '--purge-logs <PURGE_LOGS>': invalid digit found in string",
       "tovu check [OPTIONS]"},
      {{"check", "--purge-logs", "-1"},
       "a value is required for '--purge-logs <PURGE_LOGS>' but none was supplied",
       "tovu check [OPTIONS]"},
      // A count is unsigned decimal digits: no sign.
      {{"check", "--purge-logs=-1"},
       "invalid value '-1' for '--purge-logs <PURGE_LOGS>': invalid digit found in string",
       "tovu check [OPTIONS]"},
      {{"check", "--purge-logs=-0"},
       "invalid value '-0' for '--purge-logs <PURGE_LOGS>': invalid digit found in string",
       "tovu check [OPTIONS]"},
      {{"check", "--purge-logs", "+5"},
       "invalid value '+5' for '--purge-logs <PURGE_LOGS>': invalid digit found in string",
       "tovu check [OPTIONS]"},
      {{"check", "--purge-logs", "99999999999999999999"},
       "invalid value '99999999999999999999' for '--purge-logs <PURGE_LOGS>': number too large "
       "to fit in target type",
       "tovu check [OPTIONS]"},
      {{"show", "a", "--limit", "+7"},
       "invalid value '+7' for '--limit <LIMIT>': invalid digit found in string",
       "tovu show [OPTIONS] <TARGET>"},
      {{"show", "a", "--limit", " 7"},
       "invalid value ' 7' for '--limit <LIMIT>': invalid digit found in string",
       "tovu show [OPTIONS] <TARGET>"},
      {{"check", "--project-dir", ""},
       "a value is required for '--project-dir <PROJECT_DIR>' but none was supplied",
       "tovu check [OPTIONS]"},
      {{"check", "--against", "main", "--against", "dev"},
       "the argument '--against <AGAINST>' cannot be used multiple times",
       "tovu check [OPTIONS]"},
      {{"check", "--no-color", "--no-color"},
       "the argument '--no-color' cannot be used multiple times",
       "tovu check [OPTIONS]"},
      {{"check", "--no-color=yes"},
       "unexpected value 'yes' for '--no-color' found; no more were expected",
       "tovu check [OPTIONS]"},
      {{"check", "--against"},
       "a value is required for '--against <AGAINST>' but none was supplied",
       "tovu check [OPTIONS]"},
      {{"check", "--against", "--no-color"},
       "a value is required for '--against <AGAINST>' but none was supplied",
       "tovu check [OPTIONS]"},
      {{"check", "--version"}, "unexpected argument '--version' found", "tovu check [OPTIONS]"},
      {{"check", "-V"}, "unexpected argument '-V' found", "tovu check [OPTIONS]"},
      {{"check", "extra"}, "unexpected argument 'extra' found", "tovu check [OPTIONS]"},
      {{"check", "--log-level", "info"},
       "invalid value 'info' for '--log-level <LOG_LEVEL>'",
       "tovu check [OPTIONS]"},
      {{"lineage", "a", "b"}, "unexpected argument 'b' found", "tovu lineage [OPTIONS] [TARGET]"},
      {{"lineage", "orders", "--html", "x.html", "--text"},
       "the argument '--html <HTML>' cannot be used with '--text'",
       "tovu lineage [OPTIONS] [TARGET]"},
      {{"lineage", "--text", "--html", "x.html"},
       "the argument '--text' cannot be used with '--html <HTML>'",
       "tovu lineage [OPTIONS] [TARGET]"},
      {{"show"},
       "the following required arguments were not provided:",
       "tovu show [OPTIONS] <TARGET>"},
      {{"show", "a", "--limit", "x"},
       "invalid value 'x' for '--limit <LIMIT>': invalid digit found in string",
       "tovu show [OPTIONS] <TARGET>"},
      {{"update", "v0.1.1", "--nightly"},
       "the argument '[VERSION]' cannot be used with '--nightly'",
       "tovu update [OPTIONS] [VERSION]"},
      {{"update", "--version", "v0.1.1"},
       "unexpected argument '--version' found",
       "tovu update [OPTIONS] [VERSION]"},
      {{"update", "a", "b"}, "unexpected argument 'b' found", "tovu update [OPTIONS] [VERSION]"},
      {{"Check"}, "unrecognized subcommand 'Check'", "tovu <COMMAND>"},
      {{"nosuch"}, "unrecognized subcommand 'nosuch'", "tovu <COMMAND>"},
      {{"--nosuch"}, "unexpected argument '--nosuch' found", "tovu <COMMAND>"},
      {{"-x"}, "unexpected argument '-x' found", "tovu <COMMAND>"},
      {{"help", "nosuch"}, "unrecognized subcommand 'nosuch'", "tovu <COMMAND>"},
      {{"help", "check", "check"}, "unrecognized subcommand 'check'", "tovu check [OPTIONS]"},
      {{"help", "lineage", "lineage"},
       "unrecognized subcommand 'lineage'",
       "tovu lineage [OPTIONS] [TARGET]"},
      {{"help", "update", "show"},
       "unrecognized subcommand 'show'",
       "tovu update [OPTIONS] [VERSION]"},
      // The parser's own flags take no value.
      {{"--version=1"},
       "unexpected value '1' for '--version' found; no more were expected",
       "tovu <COMMAND>"},
      {{"--help=x"},
       "unexpected value 'x' for '--help' found; no more were expected",
       "tovu <COMMAND>"},
      {{"check", "--help=x"},
       "unexpected value 'x' for '--help' found; no more were expected",
       "tovu check [OPTIONS]"},
      {{"check", "---"}, "unexpected argument '---' found", "tovu check [OPTIONS]"},
      {{"----x"}, "unexpected argument '----x' found", "tovu <COMMAND>"},
      {{"check", std::string("--against=\xff")},
       "invalid UTF-8 was detected in one or more arguments",
       "tovu check [OPTIONS]"},
  };
  // joined only labels a failure with the arguments of the case that broke.
  for (const Case& c : cases) {
    ParseExit exit = parse_exit(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(exit.status, 2) << joined;
    EXPECT_TRUE(exit.to_stderr) << joined;
    // The text up to the first newline must be exactly "error: " followed by the message.
    EXPECT_EQ(exit.text.substr(0, exit.text.find('\n')), "error: " + c.message) << joined;
    EXPECT_NE(exit.text.find("\nUsage: " + c.usage + "\n\nFor more information, try '--help'.\n"),
              std::string::npos)
        << joined << "\n"
        << exit.text;
  }
}

// An invalid value for an option with a fixed set of values lists the allowed ones in the error.
TEST(ParseCli, ValueSetErrorsListThePossibleValues) {
  EXPECT_NE(parse_exit({"check", "--format", "yaml"}).text.find("[possible values: text, json]"),
            std::string::npos);
  EXPECT_NE(
      parse_exit({"check", "--log-level", "info"}).text.find("[possible values: mirror, debug]"),
      std::string::npos);
  EXPECT_NE(parse_exit({"show", "x", "--output", "csv"}).text.find("[possible values: text, json]"),
            std::string::npos);
}

// Close misspellings of a subcommand or an option get a tip; an unrelated word such as "zzzzzz"
// gets none.
TEST(ParseCli, Suggestions) {
  EXPECT_NE(parse_exit({"chek"}).text.find("tip: a similar subcommand exists: 'check'"),
            std::string::npos);
  EXPECT_NE(parse_exit({"check", "--formt", "json"})
                .text.find("tip: a similar argument exists: '--format'"),
            std::string::npos);
  EXPECT_EQ(parse_exit({"zzzzzz"}).text.find("tip:"), std::string::npos);
  // Nothing to suggest: subcommands have no subcommands, a flag's value is not a new flag,
  // and "---" names no option.
  for (const auto& args : std::vector<std::vector<std::string>>{{"help", "check", "check"},
                                                                {"help", "lineage", "lineage"},
                                                                {"help", "update", "show"},
                                                                {"--version=1"},
                                                                {"--help=x"},
                                                                {"check", "--help=x"},
                                                                {"check", "---"},
                                                                {"---"},
                                                                {"diff", "---=x"}}) {
    // Every one of these is still a usage error with status 2, just without a tip.
    ParseExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 2) << args.back();
    EXPECT_EQ(exit.text.find("tip:"), std::string::npos) << exit.text;
  }
}

// No arguments prints the root help to standard error with status 2, while --help, -h and help
// print the same text to standard output with status 0.
TEST(ParseCli, HelpAndVersion) {
  ParseExit none = parse_exit({});
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(none.to_stderr);
  EXPECT_EQ(none.text, golden("root_help.txt"));

  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    ParseExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 0);
    EXPECT_FALSE(exit.to_stderr);
    EXPECT_EQ(exit.text, golden("root_help.txt"));
  }
  // The version text is "tovu", a space, the compiled-in TOVU_VERSION and a newline.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-V"}}) {
    ParseExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, "tovu " TOVU_VERSION "\n");
  }

  // -h gives the short check help, while --help and "help check" both give the long one.
  EXPECT_EQ(parse_exit({"check", "-h"}).text, golden("check_help_short.txt"));
  EXPECT_EQ(parse_exit({"check", "--help"}).text, golden("check_help_long.txt"));
  EXPECT_EQ(parse_exit({"help", "check"}).text, golden("check_help_long.txt"));
  // The help subcommand's own help, however it is asked for.
  const std::string help_help = parse_exit({"help", "help"}).text;
  // rfind starting at position 0 tests that the text begins with the given sentence.
  EXPECT_EQ(help_help.rfind("Print this message or the help of the given subcommand(s)", 0), 0u)
      << help_help;
  // Both help flags on the help subcommand give the same text as "help help", on standard output
  // with status 0.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"help", "-h"}, {"help", "--help"}}) {
    ParseExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 0);
    EXPECT_FALSE(exit.to_stderr);
    EXPECT_EQ(exit.text, help_help);
  }
  // Help wins wherever it appears, even after other options.
  EXPECT_EQ(parse_exit({"check", "--format", "json", "--help"}).text,
            golden("check_help_long.txt"));
  // show --help without a target still prints help, not the missing-target error.
  EXPECT_EQ(parse_exit({"show", "--help"}).text, golden("show_help_long.txt"));

  // diff shares check's options under its own about text and usage line.
  std::string diff_help = parse_exit({"diff", "-h"}).text;
  // diff's help begins with its own about text and carries its own usage line.
  EXPECT_EQ(diff_help.rfind("Runs the identical engine as `check`", 0), 0u);
  EXPECT_NE(diff_help.find("Usage: tovu diff [OPTIONS]\n"), std::string::npos);
}

// Fragments of help text that must appear verbatim, including their wrapping indentation, escaped
// quotes and trailing newlines.
TEST(ParseCli, HelpTextsAppearWordForWord) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"lineage", "--help"},
       "Answers \"what's upstream/downstream of this model?\" -- a structural query over the "
       "current project's compiled state, not a Baseline-vs-current diff. No `--state`, no "
       "git, no `dbt compile`\n"},
      {{"lineage", "--help"},
       "          Prints the old plain-text report to stdout instead of the default HTML "
       "export. A target is still required for `--text`, same as text output always required "
       "one\n"},
      {{"show", "-h"},
       "  <TARGET>  The model/seed/source to preview, in dbt's own selector syntax -- a single "
       "bare name only"},
      {{"show", "--help"},
       "          - json: A normalized `{\"columns\": [...], \"rows\": "
       "[...]}` JSON shape\n"},
      {{"show", "--help"}, "          Output format -- see [`ShowOutputFormat`]\n"},
      {{"update", "--help"},
       "      --nightly  Installs the latest nightly build instead of the latest stable "
       "release\n  -h, --help     Print help\n"},
      {{"check", "-h"}, "the default is \"keep everything.\"\n"},
      {{"check", "-h"},
       "`--dbt-args \"--target ci --vars '{\\\"key\\\": \\\"value\\\"}'\"`. Mutually exclusive "
       "with `--dbt-arg`\n"},
  };
  // Every one of these is a help request, so it must end with status 0.
  for (const Case& c : cases) {
    ParseExit exit = parse_exit(c.args);
    EXPECT_EQ(exit.status, 0);
    EXPECT_NE(exit.text.find(c.text), std::string::npos) << c.text << "\n---\n" << exit.text;
  }
}

// The usage line uses the file name of argv[0], so a binary invoked as /opt/bin/tovu-dev shows
// "tovu-dev".
TEST(ParseCli, UsageNamesTheInvokedFile) {
  auto result = try_parse_cli(std::vector<std::string>{"/opt/bin/tovu-dev", "show"});
  ASSERT_TRUE(std::holds_alternative<ParseExit>(result));
  EXPECT_NE(std::get<ParseExit>(result).text.find("Usage: tovu-dev show [OPTIONS] <TARGET>"),
            std::string::npos);
}

// A non-UTF-8 byte in a path value survives into project_dir; the same byte in the text option
// --against is a usage error in UsageErrors.
TEST(ParseCli, PathValuesKeepNonUtf8Bytes) {
  Cli cli = parse_ok({"check", std::string("--project-dir=dir\xff")});
  EXPECT_EQ(std::get<CheckCommand>(cli.command).args.project_dir.string(), "dir\xff");
}

}  // namespace
}  // namespace tovu::cli
