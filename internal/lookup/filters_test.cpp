#include "internal/lookup/filters.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/testsupport/temp_tree.h"

namespace vxu::lookup {
namespace {

TEST(Filters, AcceptAndRejectByKind) {
  testsupport::TempTree tree;
  const std::string plain = tree.WriteFile("plain", "x");
  const std::string tool = tree.WriteFile("tool", "x", 0700);
  const std::string dir = tree.MakeDir("dir");
  const std::string dirLink = tree.Symlink("dir-link", dir);
  const std::string nullLink = tree.Symlink("null-link", "/dev/null");
  const std::string missing = tree.Path("missing");
  struct Case {
    const char* name;
    Result<> (*filter)(const std::string&);
    std::string path;
    bool accepted;
  } cases[] = {
      {"file accepts a file", AssertFile, plain, true},
      {"file rejects a directory", AssertFile, dirLink, false},
      {"directory accepts a link to one", AssertDirectory, dirLink, true},
      {"directory rejects a file", AssertDirectory, plain, false},
      {"char device accepts /dev/null", AssertCharDevice, "/dev/null", true},
      {"char device rejects a link to a device", AssertCharDevice, nullLink, false},
      {"executable needs an execute bit", AssertExecutable, plain, false},
      {"executable accepts mode 0700", AssertExecutable, tool, true},
      {"executable rejects a directory", AssertExecutable, dir, false},
      {"missing path", AssertFile, missing, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.filter(c.path).has_value(), c.accepted) << c.name;
}

TEST(Filters, ErrorTexts) {
  testsupport::TempTree tree;
  const std::string plain = tree.WriteFile("plain", "x");
  const std::string dir = tree.MakeDir("dir");
  EXPECT_EQ(AssertFile(dir).error().Text(), fmt::format("specified path '{}' is a directory", dir));
  EXPECT_EQ(AssertDirectory(plain).error().Text(),
            fmt::format("specified path '{}' is not a directory", plain));
  EXPECT_EQ(AssertCharDevice(plain).error().Text(), fmt::format("{} is not a char device", plain));
  EXPECT_EQ(AssertExecutable(plain).error().Text(),
            fmt::format("specified file '{}' is not executable", plain));
  EXPECT_EQ(AssertFile(tree.Path("nope")).error().Text(),
            fmt::format("error getting info for {0}: stat {0}: No such file or directory",
                        tree.Path("nope")));
}

TEST(Filters, DirectoryOfKnownTypeAnswersAsTheStatWould) {
  testsupport::TempTree tree;
  const std::string plain = tree.WriteFile("plain", "x");
  const std::string dirLink = tree.Symlink("dir-link", tree.MakeDir("dir"));
  const std::string fileLink = tree.Symlink("file-link", plain);
  EXPECT_TRUE(AssertDirectoryOfType("/nonexistent/dir", DT_DIR));
  EXPECT_EQ(AssertDirectoryOfType(plain, DT_REG).error().Text(),
            AssertDirectory(plain).error().Text());
  EXPECT_TRUE(AssertDirectoryOfType(dirLink, DT_LNK));
  EXPECT_FALSE(AssertDirectoryOfType(fileLink, DT_LNK));
  EXPECT_FALSE(AssertDirectoryOfType(plain, DT_UNKNOWN));
}

// A type from a listing answers like the lstat it spares; only an unknown type is stat'ed.
TEST(Filters, CharDeviceOfKnownTypeAnswersAsTheStatWould) {
  testsupport::TempTree tree;
  const std::string plain = tree.WriteFile("plain", "x");
  EXPECT_TRUE(AssertCharDeviceOfType("/nonexistent/node", DT_CHR));
  EXPECT_EQ(AssertCharDeviceOfType(plain, DT_REG).error().Text(),
            AssertCharDevice(plain).error().Text());
  EXPECT_EQ(AssertCharDeviceOfType(plain, DT_LNK).error().Text(),
            fmt::format("{} is not a char device", plain));
  EXPECT_TRUE(AssertCharDeviceOfType("/dev/null", DT_UNKNOWN));
  EXPECT_EQ(AssertCharDeviceOfType(plain, DT_UNKNOWN).error().Text(),
            AssertCharDevice(plain).error().Text());
}

// A regular file's mode from the lstat that found it answers without a stat; a link is followed.
TEST(Filters, ExecutableOfKnownModeAnswersAsTheStatWould) {
  testsupport::TempTree tree;
  const std::string plain = tree.WriteFile("plain", "x");
  const std::string toolLink = tree.Symlink("tool-link", tree.WriteFile("tool", "x", 0700));
  EXPECT_TRUE(AssertExecutableOfMode("/nonexistent/tool", S_IFREG | 0755));
  EXPECT_EQ(AssertExecutableOfMode(plain, S_IFREG | 0644).error().Text(),
            AssertExecutable(plain).error().Text());
  EXPECT_TRUE(AssertExecutableOfMode(toolLink, S_IFLNK | 0777));
  EXPECT_EQ(AssertExecutableOfMode(plain, 0).error().Text(),
            AssertExecutable(plain).error().Text());
}

}  // namespace
}  // namespace vxu::lookup
