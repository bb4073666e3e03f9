#include "pkg/q7100smi/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace vxu::q7100smi {
namespace {

using ::testing::HasSubstr;

TEST(DefaultRunCmd, CollectsBothOutputsWithoutAShell) {
  // Enough on both outputs to fill either pipe while the other is being read.
  preparedCommand command{.args = {"/bin/sh", "-c",
                                   "head -c 200000 /dev/zero | tr '\\0' o; "
                                   "head -c 200000 /dev/zero | tr '\\0' e >&2; echo \"$0\"",
                                   "a b;c"}};
  ASSERT_TRUE(defaultRunCmd(command));
  EXPECT_EQ(command.Stdout.size(), 200000u + 6);
  EXPECT_TRUE(command.Stdout.ends_with("a b;c\n"));
  EXPECT_EQ(command.Stderr, std::string(200000, 'e'));
}

TEST(DefaultRunCmd, ReportsHowTheProgramFailed) {
  struct testCase {
    std::vector<std::string> args;
    std::string error;
  };
  for (const auto& [args, error] : std::vector<testCase>{
           {{"/bin/sh", "-c", "echo out; exit 3"}, "error running command: exit status 3"},
           {{"/bin/sh", "-c", "kill -9 $$"}, "error running command: signal: killed"},
           {{"/nonexistent/qo-smi"},
            "error running command: fork/exec /nonexistent/qo-smi: No such file or directory"},
       }) {
    preparedCommand command{.args = args};
    const auto ran = defaultRunCmd(command);
    ASSERT_FALSE(ran) << args.back();
    EXPECT_EQ(ran.error().Text(), error);
  }
}

// A tool that hangs, leaves a process holding its output or floods it ends the run with an error
// well before the process would have finished.
TEST(DefaultRunCmd, EndsWhatDoesNotFinish) {
  using namespace std::chrono_literals;
  struct testCase {
    std::string script;
    std::string error;
  };
  for (const auto& [script, error] : std::vector<testCase>{
           {"sleep 30", "error running command: timed out after 300ms"},
           {"exec 2>&-; sleep 5 & echo started",
            "error running command: output still open 200ms after exit"},
           {"head -c 100000 /dev/zero; sleep 30",
            "error running command: output larger than 4096 bytes"},
       }) {
    preparedCommand command{.args = {"/bin/sh", "-c", script},
                            .deadline = 300ms,
                            .closeGrace = 200ms,
                            .maxOutputBytes = 4096};
    const auto started = std::chrono::steady_clock::now();
    const auto ran = defaultRunCmd(command);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << script;
    ASSERT_FALSE(ran) << script;
    EXPECT_EQ(ran.error().Text(), error);
  }
}

TEST(DefaultRunCmd, StandardInputIsEmpty) {
  preparedCommand command{.args = {"/bin/sh", "-c", "cat; echo done"}};
  ASSERT_TRUE(defaultRunCmd(command));
  EXPECT_EQ(command.Stdout, "done\n");
}

}  // namespace
}  // namespace vxu::q7100smi
