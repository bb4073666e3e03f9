/*
 * Checks that a sentinel error is found through wrapping and joining by identity, and that
 * formatting it as plain text loses that link.
 */
#include "internal/base/error.h"

#include <gtest/gtest.h>

namespace vxu {
namespace {

const Error errSentinel("sentinel");

TEST(Error, WrapKeepsCauseAndPlainFormatDropsIt) {
  const Error wrapped = Wrapf("outer: {}", Wrapf("middle: {}", errSentinel));
  EXPECT_EQ(wrapped.Text(), "outer: middle: sentinel");
  EXPECT_TRUE(Is(wrapped, errSentinel));

  const Error flattened = Errorf("outer: {}", errSentinel);
  EXPECT_EQ(flattened.Text(), "outer: sentinel");
  EXPECT_FALSE(Is(flattened, errSentinel));
  EXPECT_FALSE(Is(Error("sentinel"), errSentinel)) << "equal text is not the same error";
}

TEST(Error, JoinPrintsOneMemberPerLineAndFindsMembers) {
  EXPECT_FALSE(Error::Join({}).has_value());
  // The sentinel sits two levels down, as a cause of the second member, so Is must follow both
  // kinds of link.
  const auto joined = Error::Join({Error("first"), Wrapf("second: {}", errSentinel)});
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->Text(), "first\nsecond: sentinel");
  EXPECT_TRUE(Is(*joined, errSentinel));
}

}  // namespace
}  // namespace vxu
