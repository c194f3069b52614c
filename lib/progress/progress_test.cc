#include "lib/progress/progress.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <thread>
#include <utility>

#include "lib/process/interrupt.h"
#include "lib/process/process.h"
#include "lib/test_support/terminal.h"

namespace tovu::progress {
namespace {

using namespace std::chrono_literals;

// Collects what progress writes through a pipe.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  int write_end() const { return fds_[1]; }
  std::string drain() {
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0)
      text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(Progress, DurationsAsShown) {
  struct Case {
    std::chrono::nanoseconds duration;
    bool whole_seconds;
    const char* shown;
  } cases[] = {
      {0ns, false, "0.0 s"},         {49ms, false, "0.0 s"},     {1990ms, false, "1.9 s"},
      {9999ms, false, "9.9 s"},      {10s, false, "10 s"},       {41500ms, false, "41 s"},
      {59999ms, false, "59 s"},      {60s, false, "1 min 00 s"}, {125s, false, "2 min 05 s"},
      {3725s, false, "62 min 05 s"}, {1990ms, true, "1 s"},      {0ns, true, "0 s"},
      {61s, true, "1 min 01 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_duration(c.duration, c.whole_seconds), c.shown) << c.duration.count();
  }
}

// Each step's label and outcome, with the durations taken out.
std::string without_durations(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\((\d+ min )?\d+(\.\d)? s\))"), "(T)");
}

TEST(Progress, LinesNameEachStepAsItStartsAndEnds) {
  Pipe pipe;
  {
    Progress progress(Style::Lines, pipe.write_end());
    {
      Step step(progress, "finding the merge-base of HEAD and main");
      step.done("merge-base of HEAD and main is 3f2a9c1");
    }
    { Step step(progress, "dbt deps"); }  // left unfinished: an error cut it short
    {
      Step step(progress, "dbt compile");
      step.failed();
      step.done();  // a finished step stays finished
    }
    auto shown =
        run_step(progress, "dbt show of \x1b[31mred\n", [] { return std::optional<int>(1); });
    EXPECT_EQ(shown, 1);
  }
  EXPECT_EQ(without_durations(pipe.drain()),
            "tovu: finding the merge-base of HEAD and main ...\n"
            "tovu: merge-base of HEAD and main is 3f2a9c1 (T)\n"
            "tovu: dbt deps ...\n"
            "tovu: dbt deps failed (T)\n"
            "tovu: dbt compile ...\n"
            "tovu: dbt compile failed (T)\n"
            "tovu: dbt show of ?[31mred? ...\n"
            "tovu: dbt show of ?[31mred? done (T)\n");
}

// The status line ticks while a child runs, or from a thread of its own while work runs in this
// process, and is blanked out when its step ends, along with the two columns of a "^C" echo.
TEST(Progress, StatusLineTicksAndLeavesNothing) {
  const std::function<bool()> child = [] {
    return process::run_captured({"sleep", {"1.3"}, {}}).has_value();
  };
  const std::function<bool()> in_process = [] {
    std::this_thread::sleep_for(1300ms);
    return true;
  };
  for (const auto& [ticking, work] :
       {std::pair{Ticking::WhileAChildRuns, child}, std::pair{Ticking::OnAThread, in_process}}) {
    Pipe pipe;
    {
      Progress progress(Style::StatusLine, pipe.write_end());
      EXPECT_TRUE(run_step(progress, "Baseline: dbt compile", ticking, work));
    }
    const std::string written = pipe.drain();
    EXPECT_EQ(written.find('\n'), std::string::npos) << written;
    EXPECT_NE(written.find("\rBaseline: dbt compile ... 0 s"), std::string::npos) << written;
    EXPECT_NE(written.find("\rBaseline: dbt compile ... 1 s"), std::string::npos) << written;
    EXPECT_TRUE(test_support::screen_lines(written).empty()) << written;
    const std::string blanked =
        "\r" + std::string(std::string_view("Baseline: dbt compile ... 1 s").size() + 2, ' ') +
        "\r";
    EXPECT_TRUE(written.ends_with(blanked)) << written;
  }
}

// A run interrupted while its status line is on screen ends with the line blanked and the message
// at column 0, also when the handler ends it at once (no child, nothing to remove).
TEST(Progress, AnInterruptedRunBlanksTheStatusLine) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        process::install_interrupt_handlers();
        Progress progress(Style::StatusLine, STDERR_FILENO);
        Step step(progress, "loading", Ticking::OnAThread);
        ::raise(SIGINT);
        std::this_thread::sleep_for(10s);
      },
      testing::ExitedWithCode(130),
      "^\rloading \\.\\.\\. 0 s\r {17}\rerror: interrupted by signal 2\n$");
}

TEST(Progress, StatusLineFitsTheTerminalAndNothingIsWrittenToAClosedStream) {
  Pipe pipe;
  Progress progress(Style::StatusLine, pipe.write_end());
  const std::string long_label(300, 'x');
  { Step step(progress, long_label); }
  const std::string written = pipe.drain();
  // A pipe has no width: the line stays whole.
  EXPECT_NE(written.find(long_label + " ... 0 s"), std::string::npos);
  Progress closed(Style::Lines, pipe.write_end());  // now closed: writes fail quietly
  Step step(closed, "dbt compile");
  step.done();
}

}  // namespace
}  // namespace tovu::progress
