/*
 * Checks the switchable logger through the text it leaves in real files and through a recorder
 * that stands for the logger in use before Update. Entries for the files are held in memory, so a
 * test has to flush, reset, update again or destroy the logger before it can expect them on disk.
 * The last tests call the opening of log files directly, for the modes, descriptor flags and
 * errors that the logger depends on.
 */
#include "internal/runtime/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "internal/logger/recorder.h"
#include "internal/runtime/log_file.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::runtime {
namespace {

using testsupport::TempTree;

// Goes through the shim's real command line parser, so the tests depend on how it reads the flags
// as well.
oci::LogOptions logOptions(std::vector<std::string> args) {
  return oci::ParseShimCommand(std::move(args)).log;
}

class SwitchableLogger : public ::testing::Test {
 protected:
  // Declared before the logger, whose initializer copies this pointer; members are initialized in
  // declaration order.
  std::shared_ptr<logger::Recorder> initial = std::make_shared<logger::Recorder>();
  // The member shares its name with the namespace. Lookup before "::" ignores variables, so
  // logger::Level in the tests still means the namespace.
  Logger logger{initial};
  TempTree tree;
};

TEST_F(SwitchableLogger, UpdateWritesToBothFilesAndResetGoesBack) {
  const std::string configLog = tree.Path("var/log/runtime.log");
  const std::string argsLog = tree.Path("engine/log.json");
  // One format serves both files, so the configured log is JSON too, although the flag came with
  // the other file.
  logger.Update(configLog, "info",
                logOptions({"runc", "--log", argsLog, "--log-format", "json", "create"}));
  logger.Infof("hello {}", "there");
  logger.Debugf("not at info level");
  ASSERT_TRUE(logger.Reset());
  logger.Info("after reset");

  for (const auto& path : {configLog, argsLog}) {
    const std::string text = testsupport::ReadText(path);
    // A single line shows that the debug entry was dropped and that the entry after Reset went
    // elsewhere. It also has to hold before parsing, since a second object would make parse throw.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << path << ": " << text;
    const auto entry = nlohmann::json::parse(text);
    EXPECT_EQ(entry["msg"], "hello there");
    EXPECT_EQ(entry["level"], "info");
  }
  EXPECT_TRUE(initial->Has(logger::Level::Info, "after reset"));
  EXPECT_FALSE(initial->Has(logger::Level::Info, "hello there"));
}

TEST_F(SwitchableLogger, FileEntriesAreHeldUntilFlushResetOrTheEnd) {
  const std::string log = tree.Path("runtime.log");
  {
    Logger ending(initial);
    ending.Update(log, "info", logOptions({"runc", "state", "c1"}));
    ending.Info("one");
    EXPECT_EQ(testsupport::ReadText(log), "");
    ending.Flush();
    EXPECT_NE(testsupport::ReadText(log).find("msg=\"one\""), std::string::npos);
    // The earlier Flush wrote only what was held then; later entries are held again.
    ending.Info("two");
    EXPECT_EQ(testsupport::ReadText(log).find("two"), std::string::npos);
  }
  // Written at the end, before the logger closed the file.
  EXPECT_NE(testsupport::ReadText(log).find("msg=\"two\""), std::string::npos);

  logger.Update(log, "info", logOptions({"runc", "state", "c1"}));
  logger.Info("three");
  // A second Update flushes the current logger before replacing its files, so "three" arrives
  // without a Reset.
  logger.Update(tree.Path("other.log"), "info", logOptions({"runc", "state", "c1"}));
  EXPECT_NE(testsupport::ReadText(log).find("msg=\"three\""), std::string::npos);
}

// Without --debug, the configured "error" level would drop this entry.
TEST_F(SwitchableLogger, TextFormatAndDebugFlagOverrideTheConfiguredLevel) {
  const std::string log = tree.Path("runtime.log");
  logger.Update(log, "error", logOptions({"runc", "--debug", "state", "c1"}));
  logger.Debugf("visible {}", 1);
  ASSERT_TRUE(logger.Reset());
  EXPECT_NE(testsupport::ReadText(log).find(R"(level=debug msg="visible 1")"), std::string::npos);
}

// With no file opened the new logger has no outputs at all, not even standard error, and Reset has
// nothing to close.
TEST_F(SwitchableLogger, VersionFlagOpensNoFile) {
  logger.Update(tree.Path("config.log"), "info",
                logOptions({"runc", "--version", "--log", tree.Path("x.log")}));
  logger.Info("discarded");
  ASSERT_TRUE(logger.Reset());
  EXPECT_FALSE(std::filesystem::exists(tree.Path("config.log")));
  EXPECT_FALSE(std::filesystem::exists(tree.Path("x.log")));
}

// The parent of x.log is a regular file, so making the directory fails and the error starts with
// mkdir. The other file still opens and receives both warnings, the file's first because Update
// logs it first.
TEST_F(SwitchableLogger, UnopenableFileAndUnknownLevelAreWarningsInTheOtherFile) {
  const std::string blocker = tree.WriteFile("not-a-dir");
  const std::string log = tree.Path("runtime.log");
  logger.Update(blocker + "/x.log", "verbose", logOptions({"runc", "--log", log, "create"}));
  ASSERT_TRUE(logger.Reset());
  const std::string text = testsupport::ReadText(log);
  const size_t fileWarning = text.find("msg=\"Failed to open log file :mkdir " + blocker);
  const size_t levelWarning = text.find("level=warning msg=\"invalid log-level 'verbose'\"");
  ASSERT_NE(fileWarning, std::string::npos) << text;
  ASSERT_NE(levelWarning, std::string::npos) << text;
  EXPECT_LT(fileWarning, levelWarning);
}

// Without an Update there is no previous logger to return to, so Reset takes logger::Default() and
// drops the one given to the constructor.
TEST_F(SwitchableLogger, ResetWithoutUpdateFallsBackToTheDefault) {
  Logger fresh(initial);
  EXPECT_TRUE(fresh.Reset());
  fresh.Info("to the default logger");
  EXPECT_FALSE(initial->Has(logger::Level::Info, "to the default logger"));
}

TEST_F(SwitchableLogger, ResetReportsCloseFailuresFirstAsCause) {
  const std::string first = tree.Path("a.log");
  const std::string second = tree.Path("b.log");
  // Nothing is logged before Reset, so its flush has no entries for the closed descriptors and
  // only the closes fail.
  logger.Update(first, "info", logOptions({"runc", "--log", second}));
  // Closing the descriptors behind the logger's back makes its own close fail.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    // With the error code a link that cannot be read gives an empty path, which matches neither
    // file, instead of an exception.
    const auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target == first || target == second)
      ::close(std::stoi(entry.path().filename()));
  }
  const auto reset = logger.Reset();
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().Text(), "close: Bad file descriptor: close: Bad file descriptor");
  ASSERT_EQ(reset.error().Causes().size(), 1u);
  // Reset returns to the earlier logger even when closing fails.
  logger.Info("back");
  EXPECT_TRUE(initial->Has(logger::Level::Info, "back"));
}

// The umask is fixed so that the modes can be compared exactly: 022 removes no bit from 0755 or
// 0644, while an inherited 077 would turn 0644 into 0600. The doubled slash checks that an empty
// path element does not disturb the making of parents.
TEST(CreateLogFile, NothingToOpenParentsMadeCloseOnExec) {
  TempTree tree;
  EXPECT_EQ(CreateLogFile("").value(), std::nullopt);
  EXPECT_EQ(CreateLogFile("/dev/null").value(), std::nullopt);
  ::umask(022);
  const auto fd = CreateLogFile(tree.Path("a/b//c.log"));
  ASSERT_TRUE(fd && *fd);
  EXPECT_TRUE(::fcntl((*fd)->Get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl((*fd)->Get(), F_GETFL) & O_APPEND);
  struct stat info {};
  ASSERT_EQ(::stat(tree.Path("a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat(tree.Path("a/b/c.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// mkdir reports that "a" exists, which is tolerated at first; the directory check afterwards turns
// it into "Not a directory", naming the parent and not the log file.
TEST(CreateLogFile, ParentThatIsAFileFailsAsMakingTheParentDoes) {
  TempTree tree;
  testsupport::WriteText(tree.Path("a"), "");
  const auto fd = CreateLogFile(tree.Path("a/c.log"));
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().Text(), "mkdir " + tree.Path("a") + ": Not a directory");
}

}  // namespace
}  // namespace vxu::runtime
