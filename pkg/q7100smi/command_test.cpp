#include "pkg/q7100smi/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(DefaultRunCmd, StandardInputIsEmpty) {
  preparedCommand command{.args = {"/bin/sh", "-c", "cat; echo done"}};
  ASSERT_TRUE(defaultRunCmd(command));
  EXPECT_EQ(command.Stdout, "done\n");
}

}  // namespace
}  // namespace vxu::q7100smi
