/*
 * Runs the merged-device transform on small specifications built in memory, covering the normal
 * merge, a name that is taken, a name that is refused, and a specification with no devices.
 */
#include "pkg/q7100cdi/transform/merged_device.h"

#include <gtest/gtest.h>

namespace vxu::q7100cdi::transform {
namespace {

cdi::Spec twoDevices() {
  cdi::Spec spec;
  spec.containerEdits.deviceNodes = {{.path = "/dev/kfd"}};
  // Listed in reverse so that a test can see the sorting; "/dev/kfd" is both a common node and one
  // of device "1", which gives the normaliser something to remove.
  spec.devices = {{.name = "1"}, {.name = "0"}};
  spec.devices[0].containerEdits.deviceNodes = {{.path = "/dev/dri/card1"}, {.path = "/dev/kfd"}};
  spec.devices[1].containerEdits.deviceNodes = {{.path = "/dev/dri/card0"}};
  spec.devices[1].containerEdits.additionalGids = {44};
  return spec;
}

TEST(MergedDevice, AddsAllWithEveryDevicesEditsSimplifiedAndSorted) {
  auto spec = twoDevices();
  const auto merge = NewMergedDevice();
  ASSERT_TRUE(merge);
  ASSERT_TRUE(merge.value()->Transform(&spec));
  ASSERT_EQ(spec.devices.size(), 3u);
  EXPECT_EQ(spec.devices[2].name, "all");
  // Merging gives card1, kfd and card0; kfd goes because the common edits have it, and the other
  // two are sorted.
  EXPECT_EQ(spec.devices[2].containerEdits.deviceNodes,
            (std::vector<cdi::DeviceNode>{{.path = "/dev/dri/card0"}, {.path = "/dev/dri/card1"}}));
  EXPECT_EQ(spec.devices[2].containerEdits.additionalGids, std::vector<uint32_t>{44});
  EXPECT_EQ(spec.devices[0].name, "0");
}

TEST(MergedDevice, ExistingNameAndInvalidName) {
  auto spec = twoDevices();
  spec.devices[0].name = "all";
  const auto before = spec;
  EXPECT_TRUE(NewMergedDevice({.skipIfExists = true}).value()->Transform(&spec));
  // Skipping leaves out the normalisation too: "all" still stands before "0".
  EXPECT_EQ(spec, before);
  EXPECT_EQ(NewMergedDevice().value()->Transform(&spec).error().Text(),
            R"(device "all" already exists)");

  const auto invalid = NewMergedDevice({.name = "-bad"});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Text().rfind(R"(invalid device name "-bad": )", 0), 0u)
      << invalid.error().Text();
}

TEST(MergedDevice, NoDevicesGivesAnEmptyMergedDevice) {
  cdi::Spec spec;
  ASSERT_TRUE(NewMergedDevice().value()->Transform(&spec));
  ASSERT_EQ(spec.devices.size(), 1u);
  EXPECT_TRUE(spec.devices[0].containerEdits.IsEmpty());
}

}  // namespace
}  // namespace vxu::q7100cdi::transform
