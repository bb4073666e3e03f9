#include "internal/base/read_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vxu {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ReadRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("read_file_test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_ / name;
    std::ofstream(path) << content;
    return path;
  }

  fs::path dir_;
};

TEST_F(ReadRegularFileTest, ReadsRegularFilesAndLinksToThemUpToTheLimit) {
  const std::string path = write("a.yaml", "kind: a/b\n");
  fs::create_symlink(path, dir_ / "link.yaml");
  EXPECT_EQ(ReadRegularFile(path, 10).value(), "kind: a/b\n");
  EXPECT_EQ(ReadRegularFile(dir_ / "link.yaml", 1 << 20).value(), "kind: a/b\n");
  EXPECT_EQ(ReadRegularFile(write("empty.yaml", ""), 0).value(), "");
  EXPECT_EQ(ReadRegularFile(path, 9).error().Text(), "larger than 9 bytes");
}

// None of these may block or read without end: the test would hang or run out of memory.
TEST_F(ReadRegularFileTest, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.yaml").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.yaml");
  fs::create_directory(dir_ / "dir.yaml");
  for (const char* name : {"fifo.yaml", "zero.yaml", "dir.yaml"}) {
    auto content = ReadRegularFile(dir_ / name, 1 << 20);
    ASSERT_FALSE(content) << name;
    EXPECT_EQ(content.error().Text(), "not a regular file") << name;
  }
  EXPECT_THAT(ReadRegularFile(dir_ / "missing.yaml", 1).error().Text(),
              HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace vxu
