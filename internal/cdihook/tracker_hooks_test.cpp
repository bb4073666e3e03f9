/*
 * Drives the reserve and release functions behind the tracker hooks against a real tracker whose
 * files live in a temporary tree and whose host has two devices. Tests prepare a state through the
 * tracker or by editing its state file, call the functions for containers "a" and "b", and read
 * the holders back from that file.
 */
#include "internal/cdihook/tracker_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/testsupport/temp_tree.h"
#include "internal/vxu-tracker/testing_host.h"

namespace vxu::cdihook {
namespace {

using Ids = std::vector<std::string>;
using vxutracker::ExclusiveAccess;
using vxutracker::SharedAccess;

class TrackerHooksTest : public ::testing::Test {
 protected:
  // An enabled tracker of two devices with the given accessibility and holders.
  void enabledWith(vxutracker::AccessMode device0, Ids holders0 = {}) {
    // Enable comes first because it creates the state that is then edited. Device 1 keeps the
    // settings Enable gave it.
    ASSERT_TRUE(tracker.Enable());
    auto state = vxutracker::StateFile(stateFile()).Read();
    ASSERT_TRUE(state);
    state->VXUsStatus[0].Accessibility = device0;
    state->VXUsStatus[0].ContainerIds = std::move(holders0);
    ASSERT_TRUE(vxutracker::StateFile(stateFile()).Write(*state));
  }
  Ids holders(int index) {
    auto state = vxutracker::StateFile(stateFile()).Read();
    // A fatal assertion cannot be used in a function that returns a value, so a failed read is
    // recorded and yields no holders.
    EXPECT_TRUE(state);
    return state ? state->VXUsStatus.at(index).ContainerIds : Ids{};
  }
  // Must name the file that the tracker below uses, since the helpers read and write it directly.
  std::string stateFile() const { return tree.Path("vxu-tracker.json"); }

  // Declared before the tracker, whose initializer needs the tree's root.
  testsupport::TempTree tree;
  std::string said;
  vxutracker::Tracker tracker{vxutracker::TrackerFiles::In(tree.Root()),
                              vxutracker::testing::DevicesOf(vxutracker::testing::HostWith(2)),
                              [this](std::string_view line) { said += line; }};
};

TEST_F(TrackerHooksTest, TrackerNeverUsedOrDisabledIsLeftAlone) {
  EXPECT_TRUE(ReserveForContainer(tracker, "a", {0}));
  EXPECT_TRUE(ReleaseContainer(tracker, "a"));
  // Even asking for the status must create neither the state file nor the lock.
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
  EXPECT_FALSE(std::filesystem::exists(tree.Path("vxu-tracker.lock")));

  ASSERT_TRUE(tracker.Init());
  const std::string disabled = testsupport::ReadText(stateFile());
  EXPECT_TRUE(ReserveForContainer(tracker, "a", {0, 1}));
  EXPECT_TRUE(ReleaseContainer(tracker, "a"));
  EXPECT_EQ(testsupport::ReadText(stateFile()), disabled);
}

// The same device through two CDI names ("0" and "all"), or reserved by the shim already, and
// the release hooks of the shim and of the specification both running.
TEST_F(TrackerHooksTest, ExclusiveDeviceIsHeldOnceAndReleasedHarmlesslyTwice) {
  enabledWith(ExclusiveAccess);
  ASSERT_TRUE(ReserveForContainer(tracker, "a", {0}));
  // Device 0 is already held, so both mentions of it drop out and only device 1 is reserved.
  ASSERT_TRUE(ReserveForContainer(tracker, "a", {0, 1, 0}));
  EXPECT_EQ(holders(0), Ids{"a"});
  EXPECT_EQ(holders(1), Ids{"a"});

  ASSERT_TRUE(ReleaseContainer(tracker, "a"));
  ASSERT_TRUE(ReleaseContainer(tracker, "a"));
  EXPECT_EQ(holders(0), Ids{});
  EXPECT_EQ(holders(1), Ids{});
  EXPECT_TRUE(ReserveForContainer(tracker, "b", {0}));
}

TEST_F(TrackerHooksTest, RefusalGivesTheTrackersReasonAndLeavesTheContainerHoldingNothing) {
  enabledWith(ExclusiveAccess, {"a"});
  // Gives "b" a device before the refusal, to show that a refusal releases everything the
  // container holds, not just what that call asked for.
  ASSERT_TRUE(ReserveForContainer(tracker, "b", {1}));
  const auto refused = ReserveForContainer(tracker, "b", {0});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with(
      "VXUs [0] are exclusive and already in use\nVXU 0 is held by container a;"))
      << refused.error().Text();
  EXPECT_EQ(holders(0), Ids{"a"});
  EXPECT_EQ(holders(1), Ids{});
}

TEST_F(TrackerHooksTest, SharedDeviceTakesEveryContainerOnce) {
  enabledWith(SharedAccess, {"a"});
  ASSERT_TRUE(ReserveForContainer(tracker, "b", {0}));
  ASSERT_TRUE(ReserveForContainer(tracker, "b", {0}));
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(holders(0), (Ids{"a", "b"}));
}

}  // namespace
}  // namespace vxu::cdihook
