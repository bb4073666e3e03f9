/*
 * Checks the tool's life from path check to answers, mostly with a script file that exists only to
 * pass the check and a fake runner that supplies the output. The fixture holds the temporary tree,
 * the recorded log and what the fake runner saw, so a test can tell whether, how often and with
 * which arguments a command was run. Two tests run real scripts through DefaultRunCmd, and the
 * last one exercises the search for the tool.
 */
#include "pkg/q7100smi/q7100smi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::q7100smi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Index 1 is listed before 0, so the sorted answers below cannot come from the order of the lines.
constexpr std::string_view report =
    "VXU[1]\t\t: Unique ID: 0x22\n"
    "VXU[1]\t\t: PCI Bus: 0000:04:00.0\n"
    "VXU[0]\t\t: Unique ID: 0x11\n"
    "VXU[0]\t\t: PCI Bus: 0000:03:00.0\n";

class SmiCommandTest : public ::testing::Test {
 protected:
  // The default mode makes the file executable, as NewSmiCommand demands; under a fake runner the
  // body is not executed.
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    return tree.WriteFile(name, "#!/bin/sh\n" + body, mode);
  }
  // A runner that records the command line and answers with `output`.
  CommandRunner fakeRunner(std::string output, Result<> result = {}) {
    // The lambda writes to the fixture through this, so it must not outlive the test. Output is
    // filled in before the result is returned, so that a failing run has output to report too.
    return [this, output = std::move(output), result](ChildCommand& command) {
      ++runs;
      args = command.args;
      command.Stdout = output;
      command.Stderr = "warning text";
      return result;
    };
  }

  testsupport::TempTree tree;
  std::shared_ptr<logger::Recorder> logger = std::make_shared<logger::Recorder>();
  std::vector<std::string> args;
  int runs = 0;
};

TEST_F(SmiCommandTest, RunsTheToolOnceAndAnswersFromItsReport) {
  const auto smi = NewSmiCommand(logger, script("qo-smi", ""), fakeRunner(std::string(report)));
  ASSERT_TRUE(smi) << smi.error().Text();
  EXPECT_EQ((*smi)->DeviceGetCount(), 2);
  EXPECT_THAT((*smi)->DeviceGetIndexs(), ElementsAre("0", "1"));
  const auto device = (*smi)->DeviceGetHandleByIndex("1");
  ASSERT_TRUE(device) << device.error().Text();
  EXPECT_EQ((*device)->GetUUID(), "0x22");
  EXPECT_EQ((*device)->GetPCIBusID(), "0000:04:00.0");
  EXPECT_TRUE((*smi)->IsValid());
  // One run serves the count, the index list, the handle and IsValid.
  EXPECT_EQ(runs, 1);
  EXPECT_THAT(args, ElementsAre(tree.Path("qo-smi"), "--showuniqueid", "--showbus",
                                "--showproductname", "--showserial"));
}

TEST_F(SmiCommandTest, UnknownIndexDoesNotExist) {
  const auto smi = NewSmiCommand(logger, script("qo-smi", ""), fakeRunner(std::string(report)));
  ASSERT_TRUE(smi);
  const auto device = (*smi)->DeviceGetHandleByIndex("2");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().Text(), "2 device not exist");
}

TEST_F(SmiCommandTest, PathWithABlankIsACommandAndAnArgument) {
  // The path check sees the one file whose name holds the blank; the split happens only when the
  // command line is built.
  const std::string path = script("bin/qo smi", "");
  ASSERT_TRUE(NewSmiCommand(logger, path, fakeRunner("")));
  EXPECT_THAT(args, ElementsAre(tree.Path("bin/qo"), "smi", "--showuniqueid", "--showbus",
                                "--showproductname", "--showserial"));
}

TEST_F(SmiCommandTest, RejectsWhatIsNotAnExecutableFile) {
  const auto missing = NewSmiCommand(logger, tree.Path("none"), fakeRunner(""));
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error().Text(),
      fmt::format("invalid path '{0}': stat {0}: No such file or directory", tree.Path("none")));

  // The plain file has no execute bit; the directory is refused for its type.
  for (const std::string& path : {script("plain", "", 0644), tree.MakeDir("folder")}) {
    const auto rejected = NewSmiCommand(logger, path, fakeRunner(""));
    ASSERT_FALSE(rejected) << path;
    EXPECT_EQ(rejected.error().Text(),
              fmt::format("specified path '{}' is not an executable file", path));
  }
  // Each path was rejected before the runner was called.
  EXPECT_EQ(runs, 0);
}

TEST_F(SmiCommandTest, FailingRunIsReportedWithTheToolsOutput) {
  const Error cause("error running command: exit status 3");
  const std::string path = script("qo-smi", "");
  const auto smi = NewSmiCommand(logger, path, fakeRunner("partial", Fail(cause)));
  ASSERT_FALSE(smi);
  const std::string failure = fmt::format(
      "exec failed: {} --showuniqueid --showbus --showproductname --showserial | stdout: partial "
      "| stderr: warning text: error running command: exit status 3",
      path);
  // The logged text lacks this prefix, which NewSmiCommand adds after buildDevices has logged.
  EXPECT_EQ(smi.error().Text(), "failed to get devices: " + failure);
  // The cause is still found through both wrappings.
  EXPECT_TRUE(Is(smi.error(), cause));
  EXPECT_THAT(logger->Messages(logger::Level::Error), ElementsAre(failure));
}

TEST_F(SmiCommandTest, RealRunOfAScriptAndAToolThatGoesMissing) {
  // The script exits with 9 unless its first and fourth arguments are the expected options, so
  // reordering those fails the run. Its last line writes to standard error, which is not parsed.
  const std::string path = script("qo-smi",
                                  "[ \"$1 $4\" = '--showuniqueid --showserial' ] || exit 9\n"
                                  "echo 'VXU[0] : Unique ID: 0xfeed'\necho ignored >&2\n");
  const auto smi = NewSmiCommand(logger, path, DefaultRunCmd);
  ASSERT_TRUE(smi) << smi.error().Text();
  EXPECT_EQ((*smi->get()->DeviceGetHandleByIndex("0"))->GetUUID(), "0xfeed");

  std::filesystem::remove(path);
  EXPECT_FALSE((*smi)->IsValid());
  EXPECT_THAT(
      logger->Messages(logger::Level::Error),
      ElementsAre(fmt::format("invalid path: '{0}': stat {0}: No such file or directory", path)));
  // The report was read once; the answers stay.
  EXPECT_EQ((*smi)->DeviceGetCount(), 1);
}

// A run that exits with 0 but names no device is a success with an empty list, not an error.
TEST_F(SmiCommandTest, ToolReportingNothingUsableHasNoDevices) {
  const auto smi = NewSmiCommand(logger, script("qo-smi", "echo 'no devices'\n"), DefaultRunCmd);
  ASSERT_TRUE(smi) << smi.error().Text();
  EXPECT_EQ((*smi)->DeviceGetCount(), 0);
  EXPECT_TRUE((*smi)->DeviceGetIndexs().empty());
}

TEST(NewSmiCommand, MissingToolIsALocatingError) {
  for (const char* dir : {"/usr/local/tarvex/bin", "/opt/tarvex/bin", "/usr/bin", "/bin"}) {
    // On a host that has the tool, the search could succeed and run it, so the expected error
    // would not appear.
    if (std::filesystem::exists(std::string(dir) + "/qo-smi"))
      GTEST_SKIP() << "this machine has a qo-smi in " << dir;
  }
  const auto smi = NewSmiCommand(std::make_shared<logger::Recorder>());
  ASSERT_FALSE(smi);
  EXPECT_EQ(smi.error().Text(), "error locating binary: no binary found from qo-smi");
}

}  // namespace
}  // namespace vxu::q7100smi
