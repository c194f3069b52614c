/*
 * Turns raw process arguments into per-command matches or a ready-to-print exit. parse_matches
 * handles the root level itself (help, version, the help subcommand and unknown names) and hands
 * everything after a known subcommand to a CommandParser. That parser walks the arguments once,
 * fills Matches through record, and remembers first-use order for the exclusion check run at the
 * end. Every error is rendered at once into a ParseExit with status 2 for standard error, while
 * help and version exit with status 0 on standard output; suggestions are names whose Jaro score
 * exceeds 0.7.
 */
#include "cli/cli/parser.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "cli/cli/help.h"
#include "lib/text/text.h"

namespace tovu::cli {
namespace {

// Jaro similarity as the usual string-similarity crates compute it; above 0.7 a name counts
// as "similar" for suggestions.
double jaro(std::string_view a, std::string_view b) {
  // Two empty strings count as identical and one empty string as unrelated, which also keeps
  // b.size() - 1 below from wrapping.
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Characters match only within half the longer length minus one positions of each other: for two
  // 4-character names the window is 1, and for lengths up to 3 it is 0.
  const std::size_t search_range =
      std::max(a.size(), b.size()) / 2 > 0 ? std::max(a.size(), b.size()) / 2 - 1 : 0;
  std::vector<bool> consumed(b.size(), false);
  std::size_t matches = 0, transpositions = 0, last_match = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > search_range ? i - search_range : 0;
    std::size_t hi = std::min(b.size() - 1, i + search_range);
    if (lo > hi) continue;
    for (std::size_t j = lo; j <= hi; ++j) {
      if (a[i] == b[j] && !consumed[j]) {
        consumed[j] = true;
        ++matches;
        // A match landing left of the previous one counts one transposition. Example "hlep"
        // against "help": all 4 letters match, and 'e' lands at 1 after 'l' landed at 2, giving
        // one transposition and a score of (1 + 1 + 3/4) / 3 ≈ 0.92.
        if (j < last_match) ++transpositions;
        last_match = j;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions)) / m) /
         3.0;
}

// Similar candidates, least similar first.
std::vector<std::string> similar(std::string_view typed,
                                 const std::vector<std::string_view>& candidates) {
  std::vector<std::pair<double, std::string>> scored;
  for (std::string_view candidate : candidates) {
    double score = jaro(typed, candidate);
    if (score > 0.7) scored.emplace_back(score, std::string(candidate));
  }
  // The sort is ascending, so the best suggestion comes last; stable_sort keeps the candidate
  // order among equal scores.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (auto& entry : scored) out.push_back(std::move(entry.second));
  return out;
}

// "a similar argument exists: '--x'" / "some similar arguments exist: '--x', '--y'".
std::vector<std::string> similar_tip(std::string_view what, const std::vector<std::string>& names,
                                     std::string_view prefix) {
  if (names.empty()) return {};
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list += ", ";
    list += "'" + std::string(prefix) + name + "'";
  }
  if (names.size() == 1) return {"a similar " + std::string(what) + " exists: " + list};
  return {"some similar " + std::string(what) + "s exist: " + list};
}

std::string lossy(std::string_view bytes) { return text::lossy_utf8(bytes); }

// A count is unsigned decimal digits, 0 to 4294967295: a sign ("+7", "-0") is refused like
// any other character that is not a digit.
std::optional<std::string> count_error(std::string_view value) {
  if (value.empty()) return "cannot parse integer from empty string";
  for (char c : value) {
    // Checking digits first means from_chars never stops early at a stray character, so "12a"
    // fails here and overflow is the only error from_chars can still report. Leading zeros as in
    // "007" pass.
    if (c < '0' || c > '9') return "invalid digit found in string";
  }
  std::uint64_t parsed = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // Values too large for 64 bits stop here, while smaller ones such as "4294967296" parse and are
  // refused by the range check that follows.
  if (ec == std::errc::result_out_of_range) return "number too large to fit in target type";
  if (parsed > 4294967295ULL) return std::to_string(parsed) + " is not in 0..=4294967295";
  return std::nullopt;
}

// "--name=value" for one of the parser's own flags (help, version): the flag takes no value.
std::optional<std::string> flag_value_error(std::string_view arg, std::string_view flag) {
  // Only the flag immediately followed by "=" counts: "--help" alone and "--helpx" return nothing,
  // while "--help=x" gives the message.
  if (arg.size() <= flag.size() || arg.compare(0, flag.size(), flag) != 0 ||
      arg[flag.size()] != '=') {
    return std::nullopt;
  }
  return "unexpected value '" + text::lossy_utf8(arg.substr(flag.size() + 1)) + "' for '" +
         std::string(flag) + "' found; no more were expected";
}

// Option names worth comparing with known ones: "---" names no option, so suggests none.
bool suggests(std::string_view name) { return !name.empty() && name.front() != '-'; }

class CommandParser {
 public:
  CommandParser(const CommandSpec& command, std::string bin)
      : command_(command), bin_(std::move(bin)), usage_(command_usage(command, bin_)) {}

  // Arguments are consumed left to right, and the first error or help request returns at once.
  // Exclusions and required positionals are checked only after every argument has been taken.
  ParseResult run(std::span<const std::string> rest) {
    ParseResult result;
    result.matches.command = &command_;
    std::size_t next_positional = 0;
    bool only_positionals = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const std::string& arg = rest[i];
      if (!only_positionals) {
        // After "--", every argument, "-h" and "--x" included, fills the next positional slot.
        if (arg == "--") {
          only_positionals = true;
          continue;
        }
        if (arg == "-h" || arg == "--help") {
          // -h gives the short help and --help the long one. Either wins over anything that
          // follows, but not over an error already met earlier.
          return exit_with(0, render_command_help(command_, bin_, arg == "--help"), false);
        }
        if (auto message = flag_value_error(arg, "--help")) return fail(*message);
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
          std::optional<ParseExit> failure = take_long(rest, i, result.matches);
          if (failure) return finished(std::move(*failure));
          continue;
        }
        // A lone "-" is not treated as an option and falls through to the positionals.
        if (arg.size() > 1 && arg[0] == '-') {
          return unexpected_argument(arg);
        }
      }
      if (next_positional >= command_.positionals.size()) {
        return fail("unexpected argument '" + lossy(arg) + "' found");
      }
      const ArgSpec& spec = command_.positionals[next_positional++];
      // Positional values must be valid UTF-8 whatever their kind; the kind-specific checks in
      // validate are not applied to positionals.
      if (!text::is_valid_utf8(arg)) return fail_invalid_utf8();
      record(spec, arg, result.matches);
    }
    // Exclusions are reported before missing required positionals.
    if (auto failure = check_exclusions(result.matches)) return finished(std::move(*failure));
    for (const ArgSpec& spec : command_.positionals) {
      if (spec.required && !result.matches.has(spec.id)) {
        return fail("the following required arguments were not provided:\n  " + spec.display());
      }
    }
    return result;
  }

 private:
  static ParseResult finished(ParseExit exit) {
    ParseResult result;
    result.exit = std::move(exit);
    return result;
  }
  static ParseResult exit_with(int status, std::string text, bool to_stderr) {
    return finished(ParseExit{status, std::move(text), to_stderr});
  }
  ParseExit error(std::string_view message, const std::vector<std::string>& tips = {}) const {
    return ParseExit{2, render_usage_error(message, tips, usage_), true};
  }
  ParseResult fail(std::string_view message, const std::vector<std::string>& tips = {}) const {
    return finished(error(message, tips));
  }
  ParseResult fail_invalid_utf8() const {
    return fail("invalid UTF-8 was detected in one or more arguments");
  }

  ParseResult unexpected_argument(const std::string& arg) const {
    std::vector<std::string> tips;
    // For "--name=value" only the name is compared, and only the name is shown in the message.
    if (arg.compare(0, 2, "--") == 0) {
      std::string_view name = std::string_view(arg).substr(2);
      name = name.substr(0, name.find('='));
      std::vector<std::string_view> longs;
      for (const ArgSpec& spec : command_.options) longs.push_back(spec.long_name);
      longs.push_back("help");
      // "help" is a candidate because every command accepts --help.
      if (suggests(name)) tips = similar_tip("argument", similar(name, longs), "--");
    }
    // The "-- value" hint is offered only when no similar option was found and the command takes
    // positionals.
    if (tips.empty() && !command_.positionals.empty()) {
      tips.push_back("to pass '" + lossy(arg) + "' as a value, use '-- " + lossy(arg) + "'");
    }
    std::string shown = arg.compare(0, 2, "--") == 0 ? arg.substr(0, arg.find('=')) : arg;
    return fail("unexpected argument '" + lossy(shown) + "' found", tips);
  }

  // One "--name", "--name=value" or "--name value" at rest[i]; advances i past a taken value.
  std::optional<ParseExit> take_long(std::span<const std::string> rest, std::size_t& i,
                                     Matches& matches) {
    const std::string& arg = rest[i];
    std::string_view body = std::string_view(arg).substr(2);
    std::size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    const ArgSpec* spec = command_.find_long(name);
    // An unknown name reuses the unexpected-argument message with its suggestions, keeping only
    // its exit.
    if (spec == nullptr) return unexpected_argument(arg).exit;

    // Repeats are refused before the value is looked at, so "--x a --x" reports the repeat rather
    // than a missing value.
    if (matches.has(spec->id) && !spec->multiple) {
      return error("the argument '" + spec->display() + "' cannot be used multiple times");
    }
    if (spec->kind == ValueKind::Flag) {
      if (eq != std::string_view::npos) {
        return error("unexpected value '" + lossy(body.substr(eq + 1)) + "' for '" +
                     spec->display() + "' found; no more were expected");
      }
      record(*spec, "", matches);
      return std::nullopt;
    }

    std::string value;
    if (eq != std::string_view::npos) {
      value = std::string(body.substr(eq + 1));
    } else {
      // A following argument that looks like an option is not a value (a lone "-" is),
      // except for the dbt pass-through options, whose values are dbt's own options.
      bool has_next = i + 1 < rest.size();
      // A lone "-" is taken as a value; "--" and any "-x" are taken only when allow_hyphen_values
      // is set.
      bool looks_like_option = has_next && rest[i + 1].size() > 1 && rest[i + 1][0] == '-';
      if (!has_next || (looks_like_option && !spec->allow_hyphen_values)) {
        return missing_value(*spec);
      }
      // Advances the caller's index, so the loop in run skips the value.
      value = rest[++i];
    }
    // "--name=" yields an empty value; only Path refuses it, reporting it as a missing value.
    if (auto failure = validate(*spec, value)) return failure;
    record(*spec, std::move(value), matches);
    return std::nullopt;
  }

  ParseExit missing_value(const ArgSpec& spec) const {
    std::string message = "a value is required for '" + spec.display() + "' but none was supplied";
    if (!spec.possible_values.empty()) message += "\n  " + possible_values_line(spec);
    return error(message);
  }

  static std::string possible_values_line(const ArgSpec& spec) {
    std::string names;
    for (const PossibleValue& value : spec.possible_values) {
      if (!names.empty()) names += ", ";
      names += value.name;
    }
    return "[possible values: " + names + "]";
  }

  std::optional<ParseExit> validate(const ArgSpec& spec, const std::string& value) const {
    switch (spec.kind) {
      case ValueKind::Flag: return std::nullopt;
      case ValueKind::Path:
        if (value.empty()) return missing_value(spec);
        return std::nullopt;
      case ValueKind::Text:
        if (!text::is_valid_utf8(value)) {
          return error("invalid UTF-8 was detected in one or more arguments");
        }
        return std::nullopt;
      case ValueKind::Count:
        if (auto reason = count_error(value)) {
          return error("invalid value '" + lossy(value) + "' for '" + spec.display() +
                       "': " + *reason);
        }
        return std::nullopt;
      case ValueKind::Choice: {
        for (const PossibleValue& possible : spec.possible_values) {
          // The comparison is exact and case-sensitive. On a miss the error lists every name and
          // adds a tip for the close ones.
          if (possible.name == value) return std::nullopt;
        }
        std::vector<std::string_view> names;
        for (const PossibleValue& possible : spec.possible_values) names.push_back(possible.name);
        return error("invalid value '" + lossy(value) + "' for '" + spec.display() + "'\n  " +
                         possible_values_line(spec),
                     similar_tip("value", similar(value, names), ""));
      }
    }
    return std::nullopt;
  }

  void record(const ArgSpec& spec, std::string value, Matches& matches) {
    // An id enters order_ only on its first occurrence; a flag stores one empty string per use.
    if (!matches.has(spec.id)) order_.push_back(spec.id);
    matches.values[spec.id].push_back(std::move(value));
  }

  // Names both arguments of a violated exclusion, the one given first leading.
  std::optional<ParseExit> check_exclusions(const Matches& matches) const {
    // Every pair of given ids is compared with every exclusion, in the order the ids were first
    // given. Example: with exclusion (a, b) and the argument of id b given before that of id a,
    // the message names b's display first.
    for (std::size_t first = 0; first < order_.size(); ++first) {
      for (std::size_t second = first + 1; second < order_.size(); ++second) {
        for (const auto& [a, b] : command_.exclusions) {
          if ((order_[first] == a && order_[second] == b) ||
              (order_[first] == b && order_[second] == a)) {
            return error("the argument '" + command_.find_id(order_[first])->display() +
                         "' cannot be used with '" + command_.find_id(order_[second])->display() +
                         "'");
          }
        }
      }
    }
    return std::nullopt;
  }

  const CommandSpec& command_;
  std::string bin_;
  std::string usage_;
  std::vector<std::string_view> order_;  // ids in the order first given
};

std::vector<std::string_view> subcommand_names(const RootSpec& root) {
  std::vector<std::string_view> names;
  for (const CommandSpec& sub : root.subcommands) names.push_back(sub.name);
  // "help" is always a candidate because the root accepts it as a subcommand.
  names.push_back("help");
  return names;
}

// `candidates` are the subcommand names the one typed may be compared with.
ParseExit unrecognized_subcommand(const std::vector<std::string_view>& candidates,
                                  const std::string& name, std::string_view usage) {
  return ParseExit{
      2,
      render_usage_error("unrecognized subcommand '" + lossy(name) + "'",
                         similar_tip("subcommand", similar(name, candidates), ""), usage),
      true};
}

// `help`, `help <subcommand>`: the long help of the named command on standard output.
ParseExit help_subcommand(const RootSpec& root, std::string_view bin,
                          std::span<const std::string> names) {
  // A bare "help" prints the root help to standard output with status 0, unlike an invocation with
  // no arguments.
  if (names.empty()) return ParseExit{0, render_root_help(root, bin), false};
  const std::string& name = names[0];
  std::string text;
  std::string usage;
  // `help -h` asks the help subcommand for its own help, as `help help` does.
  if (name == "help" || name == "-h" || name == "--help") {
    text = render_help_subcommand_help(bin);
    usage = help_subcommand_usage(bin);
  } else if (const CommandSpec* command = root.find(name)) {
    text = render_command_help(*command, bin, true);
    usage = command_usage(*command, bin);
  } else {
    return unrecognized_subcommand(subcommand_names(root), name, root_usage(bin));
  }
  // The subcommands have no subcommands of their own, so none is suggested.
  if (names.size() > 1) return unrecognized_subcommand({}, names[1], usage);
  return ParseExit{0, std::move(text), false};
}

}  // namespace

const std::string* Matches::one(std::string_view id) const {
  auto it = values.find(id);
  if (it == values.end() || it->second.empty()) return nullptr;
  // With repeated values the last one wins.
  return &it->second.back();
}

std::vector<std::string> Matches::all(std::string_view id) const {
  auto it = values.find(id);
  // Returns a copy of the values, empty when the id was not given.
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

std::string program_name(std::span<const std::string> args) {
  // Falls back to "tovu" when args[0] is missing or empty and, below, for a path ending in '/';
  // "/usr/bin/tovu" gives "tovu".
  if (args.empty() || args[0].empty()) return "tovu";
  std::string_view path = args[0];
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.empty()) return "tovu";
  return lossy(path);
}

ParseExit root_usage_error(const RootSpec& root, std::string_view bin, std::string_view message) {
  return ParseExit{2, render_usage_error(message, {}, root_usage(bin)), true};
}

ParseResult parse_matches(const RootSpec& root, std::span<const std::string> args) {
  ParseResult result;
  const std::string bin = program_name(args);
  const auto exit_with = [&](ParseExit exit) {
    result.exit = std::move(exit);
    return result;
  };
  // With no subcommand the root help goes to standard error with status 2, as a usage error.
  if (args.size() < 2) return exit_with(ParseExit{2, render_root_help(root, bin), true});

  const std::string& first = args[1];
  if (first == "-h" || first == "--help") {
    return exit_with(ParseExit{0, render_root_help(root, bin), false});
  }
  if (first == "-V" || first == "--version") {
    return exit_with(
        ParseExit{0, std::string(root.name) + " " + std::string(root.version) + "\n", false});
  }
  for (std::string_view flag : {"--help", "--version"}) {
    if (auto message = flag_value_error(first, flag)) {
      return exit_with(ParseExit{2, render_usage_error(*message, {}, root_usage(bin)), true});
    }
  }
  // Any other dash argument at the root is unexpected, and suggestions come only from help and
  // version.
  if (first.size() > 1 && first[0] == '-') {
    std::vector<std::string> tips;
    std::string shown = first;
    if (first.compare(0, 2, "--") == 0) {
      shown = first.substr(0, first.find('='));
      if (suggests(shown.substr(2))) {
        tips = similar_tip("argument", similar(shown.substr(2), {"help", "version"}), "--");
      }
    }
    return exit_with(
        ParseExit{2,
                  render_usage_error("unexpected argument '" + lossy(shown) + "' found", tips,
                                     root_usage(bin)),
                  true});
  }
  // Everything after "help" is treated as a name to look up, including dash arguments other than
  // -h and --help.
  if (first == "help") return exit_with(help_subcommand(root, bin, args.subspan(2)));
  const CommandSpec* command = root.find(first);
  if (command == nullptr) {
    return exit_with(unrecognized_subcommand(subcommand_names(root), first, root_usage(bin)));
  }
  // The parser gets only the arguments after the subcommand name; a successful result's
  // matches.command points into root.
  return CommandParser(*command, bin).run(args.subspan(2));
}

}  // namespace tovu::cli
