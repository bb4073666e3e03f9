#include "internal/lookup/first_of.h"

#include <gtest/gtest.h>

namespace vxu::lookup {
namespace {

using Paths = std::vector<std::string>;

class fixed : public Locator {
 public:
  explicit fixed(Result<Paths> answer) : answer_(std::move(answer)) {}
  Result<Paths> Locate(const std::string&) const override {
    ++calls;
    return answer_;
  }
  mutable int calls = 0;

 private:
  Result<Paths> answer_;
};

TEST(FirstOf, FirstNonEmptyAnswerWinsAfterFailuresAndEmptyLists) {
  auto failing = std::make_shared<fixed>(Fail(Error("one failed")));
  auto empty = std::make_shared<fixed>(Paths{});
  auto finding = std::make_shared<fixed>(Paths{"/a", "/b"});
  auto later = std::make_shared<fixed>(Paths{"/c"});
  const firstOf locator({failing, empty, finding, later});
  EXPECT_EQ(locator.Locate("x").value(), (Paths{"/a", "/b"}));
  EXPECT_EQ(later->calls, 0);
}

TEST(FirstOf, ReportsJoinedErrorsOnlyWhenNothingWasFound) {
  const Error first("first failed");
  const Error second("second failed");
  const firstOf failing({std::make_shared<fixed>(Fail(first)), std::make_shared<fixed>(Paths{}),
                         std::make_shared<fixed>(Fail(second))});
  auto got = failing.Locate("x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "first failed\nsecond failed");
  EXPECT_TRUE(Is(got.error(), first));
  EXPECT_TRUE(Is(got.error(), second));

  const firstOf quiet({std::make_shared<fixed>(Paths{}), std::make_shared<fixed>(Paths{})});
  auto none = quiet.Locate("x");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(firstOf({}).Locate("x").value().empty());
}

}  // namespace
}  // namespace vxu::lookup
