#include "internal/discover/list.h"

#include <gtest/gtest.h>

#include "internal/discover/testing_discover.h"

namespace vxu::discover {
namespace {

using testing::FakeDiscover;

TEST(List, ConcatenatesInMemberOrder) {
  auto first = std::make_shared<FakeDiscover>();
  first->devices = std::vector<Device>{{"/dev/kfd", "/dev/kfd"}};
  auto second = std::make_shared<FakeDiscover>();
  // The last device has different host and container paths, so a swap of the two would show in the
  // comparison.
  second->devices = std::vector<Device>{{"/dev/dri/card0", "/dev/dri/card0"}, {"/a", "/b"}};
  const auto devices = NewList({first, second})->Devices();
  ASSERT_TRUE(devices);
  EXPECT_EQ(*devices,
            (std::vector<Device>{
                {"/dev/kfd", "/dev/kfd"}, {"/dev/dri/card0", "/dev/dri/card0"}, {"/a", "/b"}}));
  // A list without members succeeds with nothing.
  EXPECT_TRUE(NewList({})->Mounts()->empty());
}

TEST(List, FirstFailureNamesItsPositionAndStops) {
  auto good = std::make_shared<FakeDiscover>();
  auto bad = std::make_shared<FakeDiscover>();
  bad->mounts = Fail(Error("no lookup defined"));
  bad->gids = Fail(Error("boom"));
  auto never = std::make_shared<FakeDiscover>();

  // The good member succeeds with an empty list at position 0, so the failing one is named as
  // position 1.
  const auto mounts = NewList({good, bad, never})->Mounts();
  ASSERT_FALSE(mounts);
  EXPECT_EQ(mounts.error().Text(), "error discovering mounts for discoverer 1: no lookup defined");
  EXPECT_EQ(never->calls, 0);
  // The label differs in case from "mounts" above: each operation passes its own text, and callers
  // match it.
  EXPECT_EQ(NewList({bad})->AdditionalGIDs().error().Text(),
            "error discovering AdditionalGIDs for discoverer 0: boom");
}

TEST(FirstOf, FirstSuccessWinsEvenWhenEmpty) {
  auto failing = std::make_shared<FakeDiscover>();
  failing->hooks = Fail(Error("first failed"));
  auto empty = std::make_shared<FakeDiscover>();
  auto never = std::make_shared<FakeDiscover>();
  never->hooks = std::vector<Hook>{{"poststop", "/x", {"x"}}};

  // The null is removed, the failing member is passed over, and the empty success ends the search
  // before the last member, whose hook would otherwise appear.
  const auto hooks = NewFirstOf({nullptr, failing, empty, never})->Hooks();
  ASSERT_TRUE(hooks);
  EXPECT_TRUE(hooks->empty());
  EXPECT_EQ(never->calls, 0);
}

TEST(FirstOf, AllFailingJoinsTheirErrors) {
  auto a = std::make_shared<FakeDiscover>();
  a->mounts = Fail(Error("a failed"));
  auto b = std::make_shared<FakeDiscover>();
  b->mounts = Fail(Error("b failed"));
  const auto mounts = NewFirstOf({a, b})->Mounts();
  ASSERT_FALSE(mounts);
  // The joined text has one error per line, in member order.
  EXPECT_EQ(mounts.error().Text(), "a failed\nb failed");
  // Having no members is a success with no devices, unlike having only failing ones.
  EXPECT_TRUE(NewFirstOf({})->Devices()->empty());
}

}  // namespace
}  // namespace vxu::discover
