/*
 * Runs Config::Write against real files in a temporary directory and checks both its result and
 * what is left on disk. The cases follow the branches of Write: an empty path goes to standard
 * output, empty output removes the file, and anything else replaces the file or the target of a
 * link. The failure case changes process-wide limits and restores them before it asserts.
 */
#include "pkg/config/engine/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "internal/testsupport/temp_tree.h"

namespace vxu::engine {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadText;
using testsupport::WriteText;

class EngineWriteTest : public ::testing::Test {
 protected:
  // Declared before dir_, whose initializer reads its root.
  testsupport::TempTree tmp_;
  const fs::path dir_ = tmp_.Root();
};

TEST_F(EngineWriteTest, WritesTheBytesAsTheyAreAndCreatesMissingDirectories) {
  const auto path = dir_ / "etc" / "engine" / "daemon.json";
  auto written = Config{path}.Write("{}");
  ASSERT_TRUE(written) << written.error().Text();
  EXPECT_EQ(*written, 2);
  EXPECT_EQ(ReadText(path), "{}");
  EXPECT_EQ(fs::status(dir_ / "etc").permissions() & fs::perms::all,
            fs::perms(0755) & ~fs::perms(::umask(::umask(0))));
}

TEST_F(EngineWriteTest, ReplacingTheFileKeepsItsPermissionBits) {
  const auto path = dir_ / "config.toml";
  WriteText(path, "old");
  // Write passes 0666 for files it creates, so 0600 can only come from the replaced file.
  fs::permissions(path, fs::perms(0600));
  ASSERT_TRUE(Config{path}.Write("new = 1\n"));
  EXPECT_EQ(ReadText(path), "new = 1\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));
}

TEST_F(EngineWriteTest, AFailedWriteLeavesTheOldFile) {
  const auto path = dir_ / "config.toml";
  WriteText(path, "old content");
  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process; ignored, the oversized write returns an error instead.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit drops, to 4 bytes against 29 of output, so it can be raised again
  // afterwards.
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto written = Config{path}.Write("new content that does not fit");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadText(path), "old content");
  // One entry means just config.toml remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "the temporary file is removed";
}

TEST_F(EngineWriteTest, ASymbolicLinkIsFollowedAndKept) {
  const auto target = dir_ / "managed.json";
  const auto link = dir_ / "daemon.json";
  WriteText(target, "old");
  // The link text is relative, so it resolves against the link's own directory.
  fs::create_symlink("managed.json", link);
  ASSERT_TRUE(Config{link}.Write("new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(target), "new");
}

TEST_F(EngineWriteTest, EmptyOutputRemovesTheFile) {
  const auto path = dir_ / "config.toml";
  WriteText(path, "old");
  auto written = Config{path}.Write("");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 0);
  EXPECT_FALSE(fs::exists(path));

  // The file is already gone, so unlink fails and the second removal is an error.
  auto again = Config{path}.Write("");
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().Text(), ::testing::StartsWith("unable to remove empty file: "));
}

TEST_F(EngineWriteTest, EmptyPathWritesToStandardOutputWithALineBreak) {
  ::testing::internal::CaptureStdout();
  auto written = Config{""}.Write("{\n    \"a\": 1\n}");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(written);
  // The 14 bytes are those passed in; the added line break is not counted.
  EXPECT_EQ(*written, 14);
  EXPECT_EQ(out, "{\n    \"a\": 1\n}\n");
}

}  // namespace
}  // namespace vxu::engine
