/*
 * Checks that TrimSpace strips both ends, keeps inner blanks and empties all-blank text.
 */
#include "internal/base/strings.h"

#include <gtest/gtest.h>

namespace vxu {
namespace {

TEST(TrimSpace, RemovesSurroundingWhiteSpaceOnly) {
  EXPECT_EQ(TrimSpace(" \tSPX \n"), "SPX");
  EXPECT_EQ(TrimSpace("a b\r\n"), "a b");
  EXPECT_EQ(TrimSpace("\n\v\f "), "");
}

}  // namespace
}  // namespace vxu
