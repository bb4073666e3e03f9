/*
 * Pins down that Resolve takes a single step and returns a link's text unchanged, and that a
 * missing path is an error.
 */
#include "internal/lookup/symlinks/symlinks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/lookup/testing_dir.h"

namespace vxu::lookup::symlinks {
namespace {

TEST(Resolve, OneStepAndTargetAsStored) {
  testing::TempTree tree;
  const std::string plain = tree.file("lib/libx.so.1.2");
  const std::string first = tree.link("lib/libx.so.1", "libx.so.1.2");
  const std::string second = tree.link("lib/libx.so", "../lib/libx.so.1");
  // A path that is not a link comes back as it is.
  EXPECT_EQ(Resolve(plain).value(), plain);
  EXPECT_EQ(Resolve(first).value(), "libx.so.1.2");
  // Neither joined to the link's directory nor followed on to libx.so.1.2.
  EXPECT_EQ(Resolve(second).value(), "../lib/libx.so.1");
  // The target need not exist; only the link itself is read.
  EXPECT_EQ(Resolve(tree.link("dangling", "/nowhere")).value(), "/nowhere");
}

TEST(Resolve, MissingPathIsAnError) {
  const auto got = Resolve("/nonexistent/path");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Text().starts_with("failed to get file info: "));
}

}  // namespace
}  // namespace vxu::lookup::symlinks
