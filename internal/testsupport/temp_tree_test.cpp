/*
 * Takes one tree through its whole life and checks, once its scope has ended, that nothing is left
 * on disk.
 */
#include "internal/testsupport/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace vxu::testsupport {
namespace {

TEST(TempTree, MakesWhatItIsAskedAndRemovesAllOfItEvenLockedDirectories) {
  std::string root;
  {
    TempTree tree;
    root = tree.Root();
    EXPECT_EQ(tree.WriteFile("a/b/file", "text", 0600), root + "/a/b/file");
    EXPECT_EQ(ReadText(tree.Path("a/b/file")), "text");
    EXPECT_EQ(ModeOf(tree.Path("a/b/file")), 0600u);
    tree.Symlink("a/link", "b/file");
    EXPECT_EQ(ReadText(tree.Path("a/link")), "text");
    tree.WriteFile("locked/inner/file");
    // The directory exists by now, so this only strips its mode; the file inside had to be written
    // first.
    tree.MakeDir("locked", 0);
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace vxu::testsupport
