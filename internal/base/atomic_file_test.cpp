#include "internal/base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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
  void TearDown() override { fs::remove_all(dir); }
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

TEST_F(AtomicFile, FailedWriteLeavesOldFileAndNoTemporary) {
  const fs::path target = dir / "keep.json";
  std::ofstream(target) << "old";
  // A file-size limit makes the write itself fail, for root as for anybody else.
  struct rlimit previous {};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = previous;
  tiny.rlim_cur = 2;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  const auto result = WriteFileAtomic(target, "new content");
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(result);
  EXPECT_NE(result.error().Text().find("write"), std::string::npos) << result.error().Text();
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(AtomicFile, MissingDirectoryIsAnError) {
  EXPECT_FALSE(WriteFileAtomic(dir / "absent" / "file", "x"));
}

}  // namespace
}  // namespace vxu
