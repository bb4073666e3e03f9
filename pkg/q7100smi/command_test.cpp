#include "pkg/q7100smi/command.h"

#include <gtest/gtest.h>

namespace vxu::q7100smi {
namespace {

// How a run fails is RunChild's to say (its own tests); the tool's runner puts it in context.
TEST(DefaultRunCmd, RunsTheCommandAndSaysAFailureWasRunningIt) {
  ChildCommand command{.args = {"/bin/sh", "-c", "echo out; echo err >&2"}};
  ASSERT_TRUE(DefaultRunCmd(command));
  EXPECT_EQ(command.Stdout, "out\n");
  EXPECT_EQ(command.Stderr, "err\n");

  ChildCommand failing{.args = {"/bin/sh", "-c", "exit 3"}};
  const auto ran = DefaultRunCmd(failing);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().Text(), "error running command: exit status 3");
  EXPECT_EQ(ChildCommand{}.deadline, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vxu::q7100smi
