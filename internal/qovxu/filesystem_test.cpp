#include "internal/qovxu/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "internal/lookup/testing_dir.h"

namespace vxu::qovxu {
namespace {

class DefaultFSTest : public ::testing::Test {
 protected:
  lookup::testing::TempTree tree_;
  const std::filesystem::path dir_{tree_.root()};
  DefaultFS fs_;
};

TEST_F(DefaultFSTest, ReadFileAndStat) {
  const std::string path = tree_.file("a/file");
  std::ofstream(path) << "contents\n";
  auto content = fs_.ReadFile(path);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "contents\n");
  auto info = fs_.Stat(dir_.string() + "/a/");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->IsDir());
  EXPECT_EQ(info->Name, "a");
  info = fs_.Stat(path);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->IsDir());
  EXPECT_EQ(info->Size, 9);

  const std::string missing = dir_.string() + "/missing";
  EXPECT_EQ(fs_.ReadFile(missing).error().Text(),
            "open " + missing + ": No such file or directory");
  EXPECT_EQ(fs_.Stat(missing).error().Text(), "stat " + missing + ": No such file or directory");
}

TEST_F(DefaultFSTest, GlobOrdersEachDirectoryLexically) {
  for (const auto& name : {"b/properties", "a/properties", "a-1/properties", "c/other"}) {
    tree_.file(name);
  }
  auto matches = fs_.Glob(dir_.string() + "/*/properties");
  ASSERT_TRUE(matches);
  const std::string d = dir_.string();
  EXPECT_EQ(*matches, (std::vector<std::string>{d + "/a/properties", d + "/a-1/properties",
                                                d + "/b/properties"}));
  auto none = fs_.Glob(d + "/nothing/*");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(fs_.Glob(d + "/[a"));
}

TEST_F(DefaultFSTest, GetDeviceStatRunsStat) {
  auto mode = fs_.GetDeviceStat(tree_.file("node"), "%F %s");
  ASSERT_TRUE(mode) << mode.error().Text();
  EXPECT_EQ(*mode, "regular file 1");

  ::testing::internal::CaptureStdout();
  auto failed = fs_.GetDeviceStat(dir_.string() + "/missing", "%t");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "exit status 1");
  EXPECT_EQ(printed, "stat failed for " + dir_.string() + "/missing: Error exit status 1\n");
}

}  // namespace
}  // namespace vxu::qovxu
