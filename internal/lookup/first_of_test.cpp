/*
 * Checks the order and error rules of FirstOf with stub members whose answers are fixed
 * beforehand, so no file system is involved.
 */
#include "internal/lookup/first_of.h"

#include <gtest/gtest.h>

namespace vxu::lookup {
namespace {

using Paths = std::vector<std::string>;

class FixedLocator : public Locator {
 public:
  explicit FixedLocator(Result<Paths> answer) : answer_(std::move(answer)) {}
  Result<Paths> Locate(const std::string&) const override {
    ++calls;
    return answer_;
  }
  // Counts the calls so a test can tell that a member was never asked; mutable because Locate is
  // const.
  mutable int calls = 0;

 private:
  Result<Paths> answer_;
};

TEST(FirstOf, FirstNonEmptyAnswerWinsAfterFailuresAndEmptyLists) {
  auto failing = std::make_shared<FixedLocator>(Fail(Error("one failed")));
  auto empty = std::make_shared<FixedLocator>(Paths{});
  auto finding = std::make_shared<FixedLocator>(Paths{"/a", "/b"});
  auto later = std::make_shared<FixedLocator>(Paths{"/c"});
  // Neither the error nor the empty list ends the search. The third member's answer does, and its
  // predecessor's error disappears from the result.
  const FirstOf locator({failing, empty, finding, later});
  EXPECT_EQ(locator.Locate("x").value(), (Paths{"/a", "/b"}));
  EXPECT_EQ(later->calls, 0);
}

TEST(FirstOf, ReportsJoinedErrorsOnlyWhenNothingWasFound) {
  const Error first("first failed");
  const Error second("second failed");
  // The empty answer between the two failures neither turns the result into a success nor adds a
  // line to the joined text.
  const FirstOf failing({std::make_shared<FixedLocator>(Fail(first)),
                         std::make_shared<FixedLocator>(Paths{}),
                         std::make_shared<FixedLocator>(Fail(second))});
  auto got = failing.Locate("x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "first failed\nsecond failed");
  // Joining keeps the identity of both errors, so callers can still test for either one.
  EXPECT_TRUE(Is(got.error(), first));
  EXPECT_TRUE(Is(got.error(), second));

  const FirstOf quiet(
      {std::make_shared<FixedLocator>(Paths{}), std::make_shared<FixedLocator>(Paths{})});
  auto none = quiet.Locate("x");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Without members there are no errors to join, so the result is an empty list, not a failure.
  EXPECT_TRUE(FirstOf({}).Locate("x").value().empty());
}

}  // namespace
}  // namespace vxu::lookup
