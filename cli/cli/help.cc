/*
 * Renders help pages, usage lines and usage errors from the command spec as plain strings, which
 * the parser returns instead of printing. Each argument becomes a Row via row_for or builtin_row,
 * and render_rows lays a list of rows out in one of two ways: aligned columns, or each help text
 * on its own indented line below its argument. Long help spreads default and value notes over
 * separate lines and lists each possible value with its description. Short help folds those notes
 * into bracketed runs after the help text.
 */
#include "cli/cli/help.h"

#include <algorithm>

#include "lib/text/text.h"

namespace tovu::cli {
namespace {

// Help lines are not wrapped; this width only decides when help moves below its argument.
constexpr std::size_t kTermWidth = 100;
constexpr std::string_view kNextLineIndent = "          ";

// Display width in characters, counting each UTF-8 sequence once.
std::size_t width(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are skipped, so the two-byte "é"
  // counts as 1.
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// One row of an "Arguments:" or "Options:" section.
struct Row {
  std::string lead;     // what is written before the alignment padding
  std::string display;  // the part that counts for alignment ("--state <STATE>")
  bool positional = false;
  std::string help;
  std::vector<std::string> spec_values;  // "[default: .]", "[possible values: ...]"
  const std::vector<PossibleValue>* described_values = nullptr;  // long help only
};

Row row_for(const ArgSpec& arg, bool use_long) {
  Row row;
  row.display = arg.display();
  row.positional = arg.positional();
  // Options get six spaces so their names line up under "--help" in the built-in "  -h, --help"
  // row, whose text before its display is also six characters.
  row.lead = (arg.positional() ? "  " : "      ") + row.display;
  row.help = arg.help;
  if (!arg.default_value.empty()) {
    row.spec_values.push_back("[default: " + std::string(arg.default_value) + "]");
  }
  if (!arg.possible_values.empty()) {
    if (use_long) {
      row.described_values = &arg.possible_values;
    } else {
      std::string names;
      for (const PossibleValue& value : arg.possible_values) {
        if (!names.empty()) names += ", ";
        names += value.name;
      }
      row.spec_values.push_back("[possible values: " + names + "]");
    }
  }
  return row;
}

Row builtin_row(std::string_view short_name, std::string_view long_name, std::string help) {
  Row row;
  row.display = "--" + std::string(long_name);
  // The short name lives only in the lead; alignment uses the display, so "  -h, " fills the place
  // that an option's six-space indent fills.
  row.lead = "  -" + std::string(short_name) + ", " + row.display;
  row.help = std::move(help);
  return row;
}

// Indents every line after the first; empty lines stay empty.
std::string indent_following_lines(std::string_view text, std::string_view indent) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // A newline followed by another newline, or by the end of the text, gets no indent, so blank
    // lines and a trailing newline carry no spaces.
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n') out += indent;
  }
  return out;
}

std::string render_rows(const std::vector<Row>& rows, bool use_long) {
  std::size_t longest = 2;
  for (const Row& row : rows) longest = std::max(longest, width(row.display));

  // One decision covers all rows. Long help always puts help below its argument, and in short help
  // a single crowded row moves every row below.
  bool next_line = use_long;
  if (!next_line) {
    // Move help below its argument when a row would leave too little room beside it.
    for (const Row& row : rows) {
      // Example: a longest display 15 wide gives an option row taken = 15 + 4 + 4 = 23. The move
      // also needs taken above 40, which is 40% of the width, so with longest 40 an option row
      // takes 48 and moves once its help and spec values exceed 52 characters.
      std::size_t taken = longest + 4 + (row.positional ? 0 : 4);
      std::size_t help_width = width(row.help);
      for (const std::string& v : row.spec_values) help_width += width(v);
      if (kTermWidth >= taken && taken * 10 > kTermWidth * 4 && help_width > kTermWidth - taken) {
        next_line = true;
      }
    }
  }

  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (i > 0) {
      out += "\n";
      if (next_line && use_long) out += "\n";
    }
    out += row.lead;
    std::string help = row.help;
    if (!row.spec_values.empty()) {
      if (!help.empty()) help += use_long ? "\n\n" : " ";
      for (std::size_t j = 0; j < row.spec_values.size(); ++j) {
        if (j > 0) help += use_long ? "\n" : " ";
        help += row.spec_values[j];
      }
    }
    std::string indent;
    if (next_line) {
      indent = std::string(kNextLineIndent);
      if (!help.empty()) out += "\n" + indent;
    } else {
      // Same-line help starts after the lead's prefix plus the longest display plus two spaces.
      // With the six-space option prefix and longest 15 that is column 23, and the same width
      // serves as padding after a short display and as the indent of continuation lines.
      indent = spaces(row.lead.size() - row.display.size() + longest + 2);
      if (!help.empty()) out += spaces(longest + 2 - width(row.display));
    }
    out += indent_following_lines(help, indent);
    if (row.described_values != nullptr && !row.described_values->empty()) {
      std::size_t name_width = 0;
      for (const PossibleValue& v : *row.described_values) {
        name_width = std::max(name_width, width(v.name));
      }
      if (!help.empty()) out += "\n\n" + indent;
      out += "Possible values:";
      for (const PossibleValue& v : *row.described_values) {
        out += "\n" + indent + "- " + std::string(v.name);
        if (!v.help.empty()) {
          // Names are padded to the longest one, so names "a" and "abc" give "- a:   ..." and "-
          // abc: ...".
          out += ": " + spaces(name_width - width(v.name)) + std::string(v.help);
        }
      }
    }
  }
  return out;
}

}  // namespace

std::string root_usage(std::string_view bin) { return std::string(bin) + " <COMMAND>"; }

std::string command_usage(const CommandSpec& command, std::string_view bin) {
  std::string usage = std::string(bin) + " " + std::string(command.name);
  // "[OPTIONS]" appears only when the command declares options, although the built-in -h row is
  // always listed.
  if (!command.options.empty()) usage += " [OPTIONS]";
  for (const ArgSpec& arg : command.positionals) usage += " " + arg.display();
  return usage;
}

std::string help_subcommand_usage(std::string_view bin) {
  return std::string(bin) + " help [COMMAND]...";
}

std::string render_root_help(const RootSpec& root, std::string_view bin) {
  std::string out = std::string(root.about) + "\n\n";
  out += "Usage: " + root_usage(bin) + "\n\n";
  out += "Commands:\n";
  // Starts at 4 because the built-in "help" entry, printed after the declared subcommands, shares
  // the column.
  std::size_t longest = 4;  // "help"
  for (const CommandSpec& sub : root.subcommands) longest = std::max(longest, sub.name.size());
  for (const CommandSpec& sub : root.subcommands) {
    out += "  " + std::string(sub.name) + spaces(longest + 2 - sub.name.size()) +
           std::string(sub.about) + "\n";
  }
  out += "  help" + spaces(longest + 2 - 4) + std::string(kHelpSubcommandAbout) + "\n\n";
  out += "Options:\n";
  std::vector<Row> rows = {builtin_row("h", "help", "Print help"),
                           builtin_row("V", "version", "Print version")};
  out += render_rows(rows, false) + "\n";
  return out;
}

std::string render_command_help(const CommandSpec& command, std::string_view bin, bool long_help) {
  const bool differs = command.has_long_help();
  // Long help is rendered only when it was asked for and the command has described values.
  // Otherwise --help gives the same page as -h, and the hint on the help row is left out.
  const bool use_long = long_help && differs;
  std::string out = std::string(command.about) + "\n\n";
  out += "Usage: " + command_usage(command, bin) + "\n\n";
  if (!command.positionals.empty()) {
    std::vector<Row> rows;
    for (const ArgSpec& arg : command.positionals) rows.push_back(row_for(arg, use_long));
    out += "Arguments:\n" + render_rows(rows, use_long) + "\n\n";
  }
  std::vector<Row> rows;
  for (const ArgSpec& arg : command.options) rows.push_back(row_for(arg, use_long));
  std::string help_help = "Print help";
  if (differs) {
    help_help += use_long ? " (see a summary with '-h')" : " (see more with '--help')";
  }
  rows.push_back(builtin_row("h", "help", help_help));
  out += "Options:\n" + render_rows(rows, use_long) + "\n";
  return out;
}

std::string render_help_subcommand_help(std::string_view bin) {
  std::string out = std::string(kHelpSubcommandAbout) + "\n\n";
  out += "Usage: " + help_subcommand_usage(bin) + "\n\n";
  out += "Arguments:\n  [COMMAND]...  Print help for the subcommand(s)\n";
  return out;
}

std::string render_usage_error(std::string_view message, const std::vector<std::string>& tips,
                               std::string_view usage) {
  std::string out = "error: " + std::string(message) + "\n";
  // Each tip is preceded by a blank line and ends with a newline.
  for (const std::string& tip : tips) out += "\n  tip: " + tip + "\n";
  out += "\nUsage: " + std::string(usage) + "\n\nFor more information, try '--help'.\n";
  return out;
}

}  // namespace tovu::cli
