#include "internal/modifier/copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vxu::modifier {
namespace {

namespace fs = std::filesystem;

class CopyTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("copy-" + std::to_string(::getpid()));
    fs::create_directories(dir / "src/lib/sub");
    std::ofstream(dir / "src/lib/libx.so") << "library";
    ::chmod((dir / "src/lib/libx.so").c_str(), 04751);
    fs::create_symlink("libx.so", dir / "src/lib/libx.so.1");
    fs::create_symlink("/etc/passwd", dir / "src/lib/absolute");
    ::chmod((dir / "src/lib/sub").c_str(), 0700);
  }
  void TearDown() override { fs::remove_all(dir); }
  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
  }
  fs::path dir;
};

TEST_F(CopyTree, KeepsContentModesAndLinkTexts) {
  ASSERT_TRUE(CopyDirectory(dir / "src", dir / "dst/opt/tarvex"));
  std::ifstream copied(dir / "dst/opt/tarvex/lib/libx.so");
  std::string content((std::istreambuf_iterator<char>(copied)), {});
  EXPECT_EQ(content, "library");
  EXPECT_EQ(modeOf(dir / "dst/opt/tarvex/lib/libx.so") & 07777, 04751u);
  EXPECT_EQ(modeOf(dir / "dst/opt/tarvex/lib/sub") & 07777, 0700u);
  EXPECT_EQ(fs::read_symlink(dir / "dst/opt/tarvex/lib/libx.so.1"), "libx.so");
  EXPECT_EQ(fs::read_symlink(dir / "dst/opt/tarvex/lib/absolute"), "/etc/passwd");
}

TEST_F(CopyTree, ReplacesAnExistingDestinationDirectoryOrLink) {
  fs::create_directories(dir / "dst/old");
  std::ofstream(dir / "dst/old/stale") << "x";
  ASSERT_TRUE(CopyDirectory(dir / "src", dir / "dst/old"));
  EXPECT_FALSE(fs::exists(dir / "dst/old/stale"));
  EXPECT_TRUE(fs::exists(dir / "dst/old/lib/libx.so"));

  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", dir / "dst/linked");
  ASSERT_TRUE(CopyDirectory(dir / "src", dir / "dst/linked"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "dst/linked")));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "the link's target is never written";
}

TEST_F(CopyTree, SourceThatIsALinkBecomesTheSameLink) {
  fs::create_symlink("src", dir / "via-link");
  ASSERT_TRUE(CopyDirectory(dir / "via-link", dir / "dst/tarvex"));
  EXPECT_EQ(fs::read_symlink(dir / "dst/tarvex"), "src");
}

TEST_F(CopyTree, DeviceNodesKeepTheirNumberAndPipesFail) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "making device nodes needs root";
  ASSERT_EQ(::mknod((dir / "src/lib/node").c_str(), S_IFCHR | 0620, ::makedev(226, 129)), 0);
  ASSERT_TRUE(CopyDirectory(dir / "src", dir / "dst"));
  struct stat info {};
  ASSERT_EQ(::lstat((dir / "dst/lib/node").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, ::makedev(226, 129));

  ASSERT_EQ(::mkfifo((dir / "src/pipe").c_str(), 0600), 0);
  const auto failed = CopyDirectory(dir / "src", dir / "dst2");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Text().find("lchown"), std::string::npos) << failed.error().Text();
}

TEST_F(CopyTree, RemoveRefusesOtherKinds) {
  std::ofstream(dir / "plain") << "x";
  EXPECT_EQ(RemoveSymlinkOrDirectory(dir / "plain").error().Text(),
            "source is neither a symlink nor a directory: " + (dir / "plain").string());
  EXPECT_NE(
      RemoveSymlinkOrDirectory(dir / "absent").error().Text().find("failed to lstat source: "),
      std::string::npos);
}

}  // namespace
}  // namespace vxu::modifier
