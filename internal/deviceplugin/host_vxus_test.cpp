/*
 * Runs the reading of the host against an in-memory file system laid out like the driver's sysfs
 * and KFD directories, with node health decided by a set of missing paths. The fixture holds both,
 * so a test can change them between readings and pass an earlier result back as the previous list.
 * Warnings pile up in the fixture over all its readings. The tests follow devices through loss and
 * return, and check IDs, NUMA nodes, exclusivity and the leaving out of a device.
 */
#include "internal/deviceplugin/host_vxus.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "internal/qovxu/testing_memfs.h"

namespace vxu::deviceplugin {
namespace {

using qovxu::testing::MemFS;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string pciDir = "/sys/module/qovxu/drivers/pci:qovxu/";
const std::string platformDir = "/sys/devices/platform/";

// Unique id 300 (0x12c) on NUMA node 1 with two partitions, the second a platform device without
// NUMA information; unique id 301 (0x12d), a whole device on a host without NUMA (-1).
std::shared_ptr<MemFS> twoDeviceHost() {
  auto fs = std::make_shared<MemFS>();
  // Card n has render minor 128 + n, and the KFD node's properties carry the same minor, which
  // ties the unique id to the card's directory.
  const auto device = [&](const std::string& dir, int card, int kfdNode, const char* uniqueId) {
    fs->Dir(fmt::format("{}/drm/card{}", dir, card));
    fs->Dir(fmt::format("{}/drm/renderD{}", dir, 128 + card));
    fs->File(fmt::format("/sys/class/kfd/kfd/topology/nodes/{}/properties", kfdNode),
             fmt::format("drm_render_minor {}\nunique_id {}\n", 128 + card, uniqueId));
  };
  device(pciDir + "0000:03:00.0", 0, 1, "300");
  fs->File(pciDir + "0000:03:00.0/numa_node", "1\n");
  device(pciDir + "0000:04:00.0", 1, 2, "301");
  fs->File(pciDir + "0000:04:00.0/numa_node", "-1\n");
  // Card 2 is created last yet gets index 1, next to card 0 of the same unique id; card 1 becomes
  // index 2.
  device(platformDir + "qovxu_xcp_0", 2, 3, "300");
  return fs;
}

struct Fixture {
  std::shared_ptr<MemFS> fs = twoDeviceHost();
  std::set<std::string> missingNodes;
  std::vector<std::string> warnings;

  std::vector<Vxu> read(const std::vector<Vxu>& previous = {}, const TrackerSharing& sharing = {}) {
    // Every path counts as a character device unless a test lists it as missing, so the machine's
    // own /dev plays no part.
    const HostView host{.fs = fs, .isCharDevice = [this](const std::string& node) {
                          return !missingNodes.contains(node);
                        }};
    return ReadHostVxus(host, sharing, previous,
                        [this](std::string_view message) { warnings.emplace_back(message); });
  }
};

TEST(HostVxus, StableIdsIndicesNodesAndNumaNodes) {
  Fixture host;
  const auto vxus = host.read();
  ASSERT_EQ(vxus.size(), 3u);
  // Index order groups the partitions of one device: 0x12c's two come first.
  EXPECT_EQ(vxus[0], (Vxu{.id = "0x12c-0",
                          .uniqueId = "0x12c",
                          .index = 0,
                          .nodes = {"/dev/dri/card0", "/dev/dri/renderD128"},
                          .numaNode = 1,
                          .healthy = true}));
  EXPECT_EQ(vxus[1].id, "0x12c-1");
  EXPECT_EQ(vxus[1].index, 1);
  EXPECT_EQ(vxus[1].numaNode, 1);  // from its PCI device
  EXPECT_EQ(vxus[2].id, "0x12d");
  EXPECT_EQ(vxus[2].numaNode, std::nullopt);
  EXPECT_TRUE(host.warnings.empty());
}

TEST(HostVxus, MissingNodeIsUnhealthyAndALostDeviceStaysListedUnhealthy) {
  Fixture host;
  const auto before = host.read();
  // renderD129 belongs to card 1, which is VXU 2 here, so only that one turns unhealthy.
  host.missingNodes.insert("/dev/dri/renderD129");
  auto vxus = host.read(before);
  EXPECT_FALSE(vxus[2].healthy);
  EXPECT_TRUE(vxus[0].healthy);

  // The driver lets go of every device: they stay, unhealthy and without an index.
  host.fs = std::make_shared<MemFS>();
  vxus = host.read(before);
  ASSERT_EQ(vxus.size(), 3u);
  for (const auto& vxu : vxus) {
    EXPECT_FALSE(vxu.healthy) << vxu.id;
    EXPECT_EQ(vxu.index, std::nullopt) << vxu.id;
  }
  // One message over all three readings: the missing node above lowers health without a warning.
  EXPECT_THAT(host.warnings, ElementsAre(HasSubstr("failed to enumerate the host's VXUs")));

  // And come back healthy with their IDs.
  host.fs = twoDeviceHost();
  host.missingNodes.clear();
  // The previous list now holds the lost entries; their IDs are enumerated again, so none of them
  // is appended a second time.
  vxus = host.read(vxus);
  EXPECT_EQ(vxus, before);
}

// VXUs 0 and 2 exclusive, 1 shared.
vxutracker::TrackerStatus trackerStatus(bool enabled, std::string uuidOf2, bool devicesValid) {
  // The upper-case digits differ from the "0x12c" of the enumeration, so a match has to disregard
  // case.
  return vxutracker::TrackerStatus{
      .initialized = true,
      .enabled = enabled,
      .devicesValid = devicesValid,
      .devices = {{.index = 0, .uuid = "0x12C", .accessibility = vxutracker::ExclusiveAccess},
                  {.index = 1, .uuid = "0x12C", .accessibility = vxutracker::SharedAccess},
                  {.index = 2, .uuid = uuidOf2, .accessibility = vxutracker::ExclusiveAccess}}};
}

TEST(HostVxus, ExclusiveWhereTheEnabledTrackerSaysSoForTheSameDevice) {
  struct Case {
    bool enabled;
    std::string uuidOf2;
    bool devicesValid;
    std::vector<bool> exclusive;
  };
  for (const auto& c : {
           Case{true, "0x12D", true, {true, false, true}},
           Case{true, "", true, {true, false, true}},  // the tracker did not know the unique id
           Case{true, "0x999", true, {true, false, false}},    // recorded for another device
           Case{false, "0x12D", true, {false, false, false}},  // a disabled tracker refuses nobody
           Case{true, "0x12D", false, {false, false, false}},  // its record is no longer the host's
       }) {
    Fixture host;
    const auto sharing =
        TrackerSharing::FromStatus(trackerStatus(c.enabled, c.uuidOf2, c.devicesValid));
    // Stale needs an enabled tracker with an invalid record: of these cases only the last
    // qualifies.
    EXPECT_EQ(sharing.Stale(), c.enabled && !c.devicesValid);
    std::vector<bool> exclusive;
    // There is no previous list, so the three flags come in VXU-index order 0, 1, 2.
    for (const auto& vxu : host.read({}, sharing))
      exclusive.push_back(vxu.exclusive);
    EXPECT_EQ(exclusive, c.exclusive) << c.enabled << " " << c.uuidOf2 << " " << c.devicesValid;
  }
}

TEST(HostVxus, DeviceWithoutUsableUniqueIdIsLeftOutWithAWarning) {
  Fixture host;
  // KFD node 2 is card 1's; the number does not fit in 64 bits, so no unique id comes of it.
  host.fs->File("/sys/class/kfd/kfd/topology/nodes/2/properties",
                "drm_render_minor 129\nunique_id 99999999999999999999999\n");
  const auto vxus = host.read();
  ASSERT_EQ(vxus.size(), 2u);
  EXPECT_THAT(host.warnings, ElementsAre(HasSubstr("VXU 2 (/dev/dri/card1, /dev/dri/renderD129) "
                                                   "has no unique id")));
}

}  // namespace
}  // namespace vxu::deviceplugin
