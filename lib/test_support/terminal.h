// Running a program on a pseudo-terminal, as a user at a terminal runs it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::test_support {

struct TerminalOutcome {
  int status = -1;     // the exit code; -1 when the child was ended by a signal
  std::string output;  // every byte written to the terminal, line feeds as "\r\n"
};

// Keys typed at the terminal while the program runs, once `file` holds `text`. "\x03" is Ctrl-C:
// the terminal echoes "^C" and sends SIGINT to the program's process group.
struct TypedKeys {
  std::filesystem::path file;
  std::string text;
  std::string keys;
};

// Runs `argv` (looked up on PATH) in `cwd` with a new pseudo-terminal of `columns` columns as its
// standard input, output and error. A program still running after a generous bound is killed,
// failing the current test.
TerminalOutcome run_in_terminal(const std::vector<std::string>& argv,
                                const std::filesystem::path& cwd, unsigned short columns = 200,
                                std::optional<TypedKeys> typed = std::nullopt);

// The lines a terminal shows once `output` has been written to it: a carriage return moves back
// to the start of the line and later characters overwrite earlier ones. Trailing blanks are
// dropped, and so are empty lines at the end.
std::vector<std::string> screen_lines(std::string_view output);

}  // namespace tovu::test_support
