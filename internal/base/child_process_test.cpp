#include "internal/base/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vxu {
namespace {

TEST(RunChild, CollectsBothOutputsWithoutAShell) {
  // Enough on both outputs to fill either pipe while the other is being read.
  ChildCommand command{.args = {"/bin/sh", "-c",
                                "head -c 200000 /dev/zero | tr '\\0' o; "
                                "head -c 200000 /dev/zero | tr '\\0' e >&2; echo \"$0\"",
                                "a b;c"}};
  ASSERT_TRUE(RunChild(command));
  // The 6 extra bytes are "a b;c" and the newline from echo. That argument reaches the script as
  // $0, so its blank and semicolon arrive unsplit.
  EXPECT_EQ(command.Stdout.size(), 200000u + 6);
  EXPECT_TRUE(command.Stdout.ends_with("a b;c\n"));
  EXPECT_EQ(command.Stderr, std::string(200000, 'e'));
}

TEST(RunChild, ReportsHowTheProgramFailed) {
  struct TestCase {
    std::vector<std::string> args;
    std::string error;
  };
  for (const auto& [args, error] : std::vector<TestCase>{
           {{"/bin/sh", "-c", "echo out; exit 3"}, "exit status 3"},
           {{}, "exec: no command"},
           {{"/bin/sh", "-c", "kill -9 $$"}, "signal: killed"},
           {{"/nonexistent/qo-smi"}, "fork/exec /nonexistent/qo-smi: No such file or directory"},
       }) {
    ChildCommand command{.args = args};
    const auto ran = RunChild(command);
    ASSERT_FALSE(ran) << error;
    EXPECT_EQ(ran.error().Text(), error);
  }
}

// A program that hangs, leaves a process holding its output or floods it ends the run with an error
// well before the process would have finished.
TEST(RunChild, EndsWhatDoesNotFinish) {
  using namespace std::chrono_literals;
  struct TestCase {
    std::string script;
    std::string error;
  };
  // The second script closes standard error first, so the background sleep holds only standard
  // output; the shell exits at once and the 200ms grace runs out before the 300ms deadline. The
  // third passes 4096 bytes before its sleep starts.
  for (const auto& [script, error] : std::vector<TestCase>{
           {"sleep 30", "timed out after 300ms"},
           {"exec 2>&-; sleep 5 & echo started", "output still open 200ms after exit"},
           {"head -c 100000 /dev/zero; sleep 30", "output larger than 4096 bytes"},
       }) {
    ChildCommand command{.args = {"/bin/sh", "-c", script},
                         .deadline = 300ms,
                         .closeGrace = 200ms,
                         .maxOutputBytes = 4096};
    const auto started = std::chrono::steady_clock::now();
    const auto ran = RunChild(command);
    // The shortest sleep is 5s, so staying under 2s shows that RunChild did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << script;
    ASSERT_FALSE(ran) << script;
    EXPECT_EQ(ran.error().Text(), error);
  }
}

// Whether the process is gone, or is a zombie that nothing runs in any more.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  const size_t name = line.rfind(')');
  return name != std::string::npos && line.compare(name + 1, 3, " Z ") == 0;
}

// What a program started, still running when the run is cut short, ends with it: a child that
// waits on it past the deadline, and one that holds an output open after the program's exit.
TEST(RunChild, EndsWhatTheProgramStarted) {
  using namespace std::chrono_literals;
  for (const std::string script : {"sleep 30 & echo $!; wait", "exec 2>&-; sleep 30 & echo $!"}) {
    ChildCommand command{.args = {"/bin/sh", "-c", script}, .deadline = 300ms, .closeGrace = 200ms};
    ASSERT_FALSE(RunChild(command)) << script;
    const pid_t started = std::stoi(command.Stdout);
    const auto giveUp = std::chrono::steady_clock::now() + 2s;
    while (!ended(started) && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended(started)) << script;
  }
}

TEST(RunChild, StandardInputIsEmpty) {
  ChildCommand command{.args = {"/bin/sh", "-c", "cat; echo done"}};
  ASSERT_TRUE(RunChild(command));
  EXPECT_EQ(command.Stdout, "done\n");
}

}  // namespace
}  // namespace vxu
