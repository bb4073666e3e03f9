#include "internal/qovxu/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vxu::qovxu {
namespace {

class DefaultFSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qovxu-fs.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    const auto path = dir_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << content;
    return path.string();
  }

  std::filesystem::path dir_;
  DefaultFS fs_;
};

TEST_F(DefaultFSTest, ReadFileAndStat) {
  const std::string path = write("a/file", "contents\n");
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
    write(name, "");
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
  const std::string path = write("node", "");
  auto mode = fs_.GetDeviceStat(path, "%F");
  ASSERT_TRUE(mode) << mode.error().Text();
  EXPECT_EQ(*mode, "regular empty file");

  ::testing::internal::CaptureStdout();
  auto failed = fs_.GetDeviceStat(dir_.string() + "/missing", "%t");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "exit status 1");
  EXPECT_EQ(printed, "stat failed for " + dir_.string() + "/missing: Error exit status 1\n");
}

}  // namespace
}  // namespace vxu::qovxu
