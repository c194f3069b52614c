// Each test runs in a forked child (a death test): the handlers and what they record are
// process-wide.
#include "lib/process/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "lib/process/process.h"

namespace tovu::process {
namespace {

class Interrupt : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

Command shell(std::string script) { return Command{"sh", {"-c", std::move(script)}, {}}; }

TEST_F(Interrupt, WithNothingToWaitForOrRemoveTheProcessEndsAtOnce) {
  struct Case {
    int sig;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {SIGINT, 130, "^error: interrupted by signal 2\n$"},
      {SIGTERM, 143, "^error: interrupted by signal 15\n$"},
      {SIGHUP, 129, "^error: interrupted by signal 1\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          install_interrupt_handlers();
          ::raise(c.sig);
          std::fputs("still running\n", stderr);
          std::exit(0);
        },
        testing::ExitedWithCode(c.status), c.message)
        << c.sig;
  }
}

TEST_F(Interrupt, ASignalIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        install_interrupt_handlers();
        ::raise(SIGHUP);
        std::fputs("still running\n", stderr);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^still running\n$");
}

// While something must be removed, the signal is recorded: only clean-up children start, and the
// process ends with the first signal's status when the last hold goes.
TEST_F(Interrupt, HoldsDeferTheEndAndOnlyCleanUpRuns) {
  EXPECT_EXIT(
      {
        install_interrupt_handlers();
        InterruptHold outer;
        auto inner = std::make_optional<InterruptHold>();
        ::raise(SIGTERM);
        ::raise(SIGINT);  // a second signal changes nothing
        std::fprintf(stderr, "recorded %d\n", interrupt_signal());
        auto refused = run_captured(shell("echo must not run"));
        std::fprintf(stderr, "refused: %s\n",
                     !refused && refused.error() == std::errc::interrupted ? "yes" : "no");
        {
          const CleanupScope cleanup;
          auto removal = run_captured(shell("echo removing"));
          std::fprintf(stderr, "clean-up said: %s", removal ? removal->out.c_str() : "nothing\n");
        }
        InterruptHold moved = std::move(*inner);
        inner.reset();
        std::fputs("still held\n", stderr);
        outer = std::move(moved);  // drops one of the two
        std::fputs("held by one\n", stderr);
      },
      testing::ExitedWithCode(143),
      "^recorded 15\nrefused: yes\nclean-up said: removing\nstill held\nheld by one\n"
      "error: interrupted by signal 15\n$");
}

// The signal reaches the running child through this process; the child's own way of ending is
// waited for, and with nothing held the process ends right after.
TEST_F(Interrupt, TheRunningChildGetsTheSignalAndIsWaitedFor) {
  for (const bool held : {false, true}) {
    EXPECT_EXIT(
        {
          install_interrupt_handlers();
          std::optional<InterruptHold> hold;
          if (held) hold.emplace();
          // The child signals its parent once its trap is set, then waits.
          auto run = run_captured(
              shell("trap 'echo child got TERM; exit 7' TERM; kill -TERM $PPID; "
                    "i=0; while [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; echo never"));
          std::fprintf(stderr, "child said: %s exit %d\n", run ? run->out.c_str() : "",
                       run && run->status.code ? *run->status.code : -1);
        },
        testing::ExitedWithCode(143),
        held ? "^child said: child got TERM\n exit 7\nerror: interrupted by signal 15\n$"
             : "^error: interrupted by signal 15\n$");
  }
}

TEST(RunCapturedGroup, TheChildLeadsAProcessGroupOfItsOwn) {
  auto run = run_captured(shell("cut -d' ' -f5 /proc/$$/stat; echo $$"));
  ASSERT_TRUE(run.has_value());
  const std::string& out = run->out;
  const std::size_t line = out.find('\n');
  ASSERT_NE(line, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, line) + "\n", out.substr(line + 1));
  EXPECT_NE(out.substr(0, line), std::to_string(::getpgrp()));
}

}  // namespace
}  // namespace tovu::process
