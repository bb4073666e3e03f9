#include "internal/modifier/tracked_devices.h"

#include <gtest/gtest.h>

namespace vxu::modifier {
namespace {

// Two PCI devices of two partitions each, enumerated the tracker's way: each device's PCI
// directory holds the nodes of its first partition, so PCI device 1 is VXU 2.
const std::vector<qovxu::DeviceInfo> partitionedHost{
    {{"/dev/dri/card0", "/dev/dri/renderD128"}, "dpx_nps1"},
    {{"/dev/dri/card1", "/dev/dri/renderD129"}, "dpx_nps1"},
    {{"/dev/dri/card2", "/dev/dri/renderD130"}, "dpx_nps1"},
    {{"/dev/dri/card3", "/dev/dri/renderD131"}, "dpx_nps1"},
};

const InjectedDevice pci0{"0000:03:00.0", {"/dev/dri/card0", "/dev/dri/renderD128"}};
const InjectedDevice pci1{"0000:04:00.0", {"/dev/dri/card2", "/dev/dri/renderD130"}};

TEST(TrackedDevicesOf, InjectedPCIDevicesByTheNodesTheTrackerRecords) {
  struct Case {
    const char* name;
    std::vector<InjectedDevice> injected;
    TrackedDevices want;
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
      {"nothing injected", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trackedDevicesOf(partitionedHost, c.injected), c.want) << c.name;
  }
}

TEST(TrackedDevicesOf, NothingSelectedReadsNothing) {
  // Would fail on a machine without the driver if it enumerated anything.
  EXPECT_EQ(TrackedDevicesOf({}).value(), TrackedDevices{});
}

}  // namespace
}  // namespace vxu::modifier
