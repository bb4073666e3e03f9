/*
 * Checks the two readers of symbolic links against links made in a temporary tree. Resolve hands a
 * path that is no link back unchanged, while ReadLink fails on it; both return the stored text, so
 * a target need not exist.
 */
#include "internal/symlinks/symlinks.h"

#include <gtest/gtest.h>

#include "internal/base/system_error.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::symlinks {
namespace {

TEST(Resolve, OneStepAndTargetAsStored) {
  testsupport::TempTree tree;
  const std::string plain = tree.WriteFile("lib/libx.so.1.2", "x");
  const std::string first = tree.Symlink("lib/libx.so.1", "libx.so.1.2");
  // Points at a link, not at the file: getting "../lib/libx.so.1" back shows that only one step is
  // taken.
  const std::string second = tree.Symlink("lib/libx.so", "../lib/libx.so.1");
  EXPECT_EQ(Resolve(plain).value(), plain);
  EXPECT_EQ(Resolve(first).value(), "libx.so.1.2");
  EXPECT_EQ(Resolve(second).value(), "../lib/libx.so.1");
  EXPECT_EQ(Resolve(tree.Symlink("dangling", "/nowhere")).value(), "/nowhere");
}

TEST(Resolve, MissingPathIsAnError) {
  const auto got = Resolve("/nonexistent/path");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "failed to get file info: lstat /nonexistent/path: No such file or directory");
  EXPECT_TRUE(IsNotExist(got.error()));
}

TEST(ReadLink, TargetAsStoredAndNoLinkIsAnError) {
  testsupport::TempTree tree;
  const std::string plain = tree.WriteFile("dev/dri/card0", "x");
  EXPECT_EQ(ReadLink(tree.Symlink("dev/dri/by-path/pci-card", "../card0")).value(), "../card0");
  // Around and beyond the first buffer's 256 bytes, which a full read may have cut short.
  for (const size_t length : {255, 256, 700}) {
    // 255 bytes leave one byte of the buffer free and are accepted; 256 fill it and are read again
    // into 512; 700 fill that too and need 1024.
    const std::string longTarget(length, 'x');
    EXPECT_EQ(ReadLink(tree.Symlink("long" + std::to_string(length), longTarget)).value(),
              longTarget);
  }
  EXPECT_EQ(ReadLink(plain).error().Text(), "readlink " + plain + ": Invalid argument");
  EXPECT_TRUE(IsNotExist(ReadLink(tree.Path("missing")).error()));
}

}  // namespace
}  // namespace vxu::symlinks
