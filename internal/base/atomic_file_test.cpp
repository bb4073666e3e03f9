#include "internal/base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vxu {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("atomic-file-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    ::chmod(dir.c_str(), 0755);
    fs::remove_all(dir);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  fs::path dir;
};

TEST_F(AtomicFile, ReplacesContentKeepingModeAndLeavesNoTemporary) {
  const fs::path target = dir / "config.json";
  std::ofstream(target) << "old content that is longer";
  ::chmod(target.c_str(), 0600);

  ASSERT_TRUE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(read(target), "new");
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(AtomicFile, NewFileGetsRequestedModeUnderUmask) {
  const mode_t old = ::umask(022);
  ASSERT_TRUE(WriteFileAtomic(dir / "new.json", "x", 0666));
  ::umask(old);
  struct stat st {};
  ::stat((dir / "new.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644);
}

TEST_F(AtomicFile, FailedWriteLeavesOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  const fs::path target = dir / "keep.json";
  std::ofstream(target) << "old";
  ::chmod(dir.c_str(), 0555);
  const auto result = WriteFileAtomic(target, "new");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().Text().find("create temporary file in"), std::string::npos);
  EXPECT_EQ(read(target), "old");
}

TEST_F(AtomicFile, MissingDirectoryIsAnError) {
  EXPECT_FALSE(WriteFileAtomic(dir / "absent" / "file", "x"));
}

}  // namespace
}  // namespace vxu
