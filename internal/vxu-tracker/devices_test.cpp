#include "internal/vxu-tracker/devices.h"

#include <gtest/gtest.h>

#include "internal/vxu-tracker/testing_host.h"

namespace vxu::vxutracker {
namespace {

// Two PCI devices of two partitions each, enumerated the tracker's way: each device's PCI
// directory holds the nodes of its first partition, so PCI device 1 is VXU 2.
const std::vector<qovxu::DeviceInfo> partitionedHost{
    {{"/dev/dri/card0", "/dev/dri/renderD128"}, "dpx_nps1"},
    {{"/dev/dri/card1", "/dev/dri/renderD129"}, "dpx_nps1"},
    {{"/dev/dri/card2", "/dev/dri/renderD130"}, "dpx_nps1"},
    {{"/dev/dri/card3", "/dev/dri/renderD131"}, "dpx_nps1"},
};

const DeviceNodes pci0{"0000:03:00.0", {"/dev/dri/card0", "/dev/dri/renderD128"}};
const DeviceNodes pci1{"0000:04:00.0", {"/dev/dri/card2", "/dev/dri/renderD130"}};

TEST(IndicesHolding, PCIDevicesByTheNodesTheTrackerRecords) {
  struct Case {
    const char* name;
    std::vector<DeviceNodes> devices;
    HeldIndices want;
  };
  const Case cases[] = {
      {"the second PCI device is VXU 2", {pci1}, {{2}, {}}},
      {"ascending, each once", {pci1, pci0, pci1}, {{0, 2}, {}}},
      {"a render node alone is enough", {{"b", {"/dev/dri/renderD130"}}}, {{2}, {}}},
      {"a controlD node is not a tracked node",
       {{"b", {"/dev/dri/controlD64", "/dev/dri/card0"}}},
       {{0}, {}}},
      {"a device the tracker does not list",
       {{"ffff:00:00.0", {"/dev/dri/card9"}}, pci0},
       {{0}, {"ffff:00:00.0"}}},
      {"a device without DRM nodes", {{"ffff:00:00.0", {}}}, {{}, {"ffff:00:00.0"}}},
      {"nothing given", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IndicesHolding(partitionedHost, c.devices), c.want) << c.name;
  }
}

TEST(DeviceSnapshot, CopiesShareOneReadingAndNoDeviceReadsNothing) {
  auto host = testing::HostWith(3);
  const DeviceSnapshot devices(testing::DevicesOf(host));
  EXPECT_EQ(devices.IndicesOf({}).value(), HeldIndices{});
  EXPECT_EQ(host->enumerations, 0);

  const DeviceSnapshot copy = devices;
  EXPECT_EQ(copy.IndicesOf({{"b", {"/dev/dri/renderD130"}}}).value(), (HeldIndices{{2}, {}}));
  host->vxus.clear();  // read already: the copies keep seeing the host as it was
  EXPECT_EQ(devices.Read()->vxus.size(), 3u);
  EXPECT_EQ(host->enumerations, 1);

  host->enumerationFails = true;
  const auto failed = DeviceSnapshot(testing::DevicesOf(host)).IndicesOf({pci0});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "Failed to get VXU info, Error: no such file or directory");
}

}  // namespace
}  // namespace vxu::vxutracker
