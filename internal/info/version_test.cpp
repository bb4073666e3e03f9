/*
 * Compares the version text with one put together from the same build constants, so it holds
 * whether or not the build carries a revision.
 */
#include "internal/info/version.h"

#include <gtest/gtest.h>

#include "internal/info/build_version.h"

namespace vxu::info {
namespace {

TEST(GetVersionString, VersionRevisionThenExtraLines) {
  const std::string text = GetVersionString({"spec: 1.2.1"});
  std::string want = build::version;
  if (std::string_view(build::revision).size() > 0)
    want += std::string("\ncommit: ") + build::revision;
  EXPECT_EQ(text, want + "\nspec: 1.2.1");
  EXPECT_EQ(GetVersionString(), want);
}

}  // namespace
}  // namespace vxu::info
