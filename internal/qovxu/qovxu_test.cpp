/*
 * Runs device enumeration against an in-memory sysfs and KFD topology, and checks the order of the
 * devices, the index map by unique id and the handling of failures. A typical case starts from a
 * host with only the driver loaded, adds DRM directories for devices and topology nodes that give
 * a render minor its unique id, then enumerates. The render minor ties the two halves together: a
 * directory counts as a device only when its minor appears in the topology. Devices and indices
 * come from separate passes over the same host, so they must agree.
 */
#include "internal/qovxu/qovxu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/qovxu/testing_memfs.h"

namespace vxu::qovxu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MemFS;

const std::string pciDir = "/sys/module/qovxu/drivers/pci:qovxu/";
const std::string platformDir = "/sys/devices/platform/";

// A host with the driver loaded and nothing else.
std::shared_ptr<MemFS> newHost() {
  auto fs = std::make_shared<MemFS>();
  // Enumeration begins with a Stat of the drivers directory and fails without it, so the cases
  // that expect a list start from this host.
  fs->Dir("/sys/module/qovxu/drivers/pci:qovxu");
  return fs;
}

void addDrm(MemFS& fs, const std::string& dir, const std::vector<std::string>& nodes) {
  // The nodes can be plain directories because enumeration looks only at their names under drm,
  // not at their content.
  fs.Dir(dir + "/drm");
  for (const auto& node : nodes)
    fs.Dir(dir + "/drm/" + node);
}

void addKfdNode(MemFS& fs, int node, const std::string& properties) {
  fs.File("/sys/class/kfd/kfd/topology/nodes/" + std::to_string(node) + "/properties", properties);
}

// The unique id is passed as decimal text, so that a case can also give one too large for an
// integer type.
void addKfdNode(MemFS& fs, int node, int renderMinor, const std::string& uniqueId) {
  addKfdNode(
      fs, node,
      fmt::format("cpu_cores_count 0\ndrm_render_minor {}\nunique_id {}\n", renderMinor, uniqueId));
}

TEST(GetQoVXUsWithFS, MissingModuleDirectoryIsTheStatError) {
  auto fs = std::make_shared<MemFS>();
  ::testing::internal::CaptureStdout();
  auto devices = GetQoVXUsWithFS(fs);
  // Only a failed search for PCI devices prints a message; a missing module directory is reported
  // through the result alone.
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), IsEmpty());
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().Text(), "stat /sys/module/qovxu/drivers/: No such file or directory");
  EXPECT_FALSE(GetUniqueIdToDeviceIndexMapWithFS(fs));
}

TEST(GetQoVXUsWithFS, ModuleWithoutDevicesGivesAnEmptyList) {
  auto devices = GetQoVXUsWithFS(newHost());
  ASSERT_TRUE(devices);
  EXPECT_THAT(*devices, IsEmpty());
}

TEST(GetQoVXUsWithFS, OnePciDeviceWithItsUniqueIdKeys) {
  auto fs = newHost();
  addDrm(*fs, pciDir + "0000:03:00.0", {"card0", "renderD128"});
  // This node cannot claim a directory, since enumeration accepts only render minors above 0.
  addKfdNode(*fs, 0, 0, "0");
  addKfdNode(*fs, 1, 128, "300");

  auto devices = GetQoVXUsWithFS(fs);
  ASSERT_TRUE(devices);
  EXPECT_THAT(*devices, ElementsAre(DeviceInfo{{"/dev/dri/card0", "/dev/dri/renderD128"}, ""}));
  auto indices = GetUniqueIdToDeviceIndexMapWithFS(fs);
  ASSERT_TRUE(indices);
  // Decimal 300 is 1*256 + 2*16 + 12, thus 12c, and the device's index is entered under both
  // spellings.
  EXPECT_EQ(*indices, (UniqueIdIndexMap{{"0x12c", {0}}, {"12c", {0}}}));
}

TEST(GetQoVXUsWithFS, PartitionTypeFromThePartitionFiles) {
  struct Case {
    std::optional<std::string> compute, memory;
    std::string want;
  };
  // Each file is trimmed and lower-cased, and the two are joined with an underscore. An absent
  // file reads as empty, so one mode alone keeps the underscore on its side, while a bare
  // underscore, from two absent or blank files, becomes the empty string.
  const std::vector<Case> cases = {
      {"SPX", "NPS1\n", "spx_nps1"},
      {std::nullopt, "NPS4", "_nps4"},
      {" CPX\t\n", std::nullopt, "cpx_"},
      {std::nullopt, std::nullopt, ""},
      {"", "\n", ""},
  };
  for (const auto& c : cases) {
    auto fs = newHost();
    const std::string dir = pciDir + "0000:03:00.0";
    addDrm(*fs, dir, {"card0", "renderD128"});
    if (c.compute)
      fs->File(dir + "/current_compute_partition", *c.compute);
    if (c.memory)
      fs->File(dir + "/current_memory_partition", *c.memory);
    addKfdNode(*fs, 1, 128, "300");
    auto devices = GetQoVXUsWithFS(fs);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].PartitionType, c.want)
        << c.compute.value_or("-") << "/" << c.memory.value_or("-");
  }
}

TEST(GetQoVXUsWithFS, PartitionsOfOneDeviceFollowTheirFirstAppearanceByRenderMinor) {
  auto fs = newHost();
  addDrm(*fs, pciDir + "0000:03:00.0", {"card0", "renderD128"});
  // The partition found first has the higher minor, 130 against 129, so the sort within unique id
  // 301 must swap them: qovxu_xcp_1 takes index 1 and qovxu_xcp_0 index 2.
  addDrm(*fs, platformDir + "qovxu_xcp_0", {"card2", "renderD130"});
  addDrm(*fs, platformDir + "qovxu_xcp_1", {"card1", "renderD129"});
  addKfdNode(*fs, 1, 128, "300");
  addKfdNode(*fs, 2, 129, "301");
  addKfdNode(*fs, 3, 130, "301");

  auto devices = GetQoVXUsWithFS(fs);
  ASSERT_TRUE(devices);
  EXPECT_THAT(*devices, ElementsAre(DeviceInfo{{"/dev/dri/card0", "/dev/dri/renderD128"}, ""},
                                    DeviceInfo{{"/dev/dri/card1", "/dev/dri/renderD129"}, ""},
                                    DeviceInfo{{"/dev/dri/card2", "/dev/dri/renderD130"}, ""}));
  auto indices = GetUniqueIdToDeviceIndexMapWithFS(fs);
  ASSERT_TRUE(indices);
  EXPECT_EQ(*indices,
            (UniqueIdIndexMap{{"0x12c", {0}}, {"12c", {0}}, {"0x12d", {1, 2}}, {"12d", {1, 2}}}));
  // Each device keeps the directory it was found in through the ordering.
  auto found = EnumerateWithFS(fs);
  ASSERT_TRUE(found);
  EXPECT_THAT(found->Directories, ElementsAre(pciDir + "0000:03:00.0", platformDir + "qovxu_xcp_1",
                                              platformDir + "qovxu_xcp_0"));
}

TEST(GetQoVXUsWithFS, GroupsFollowTheFirstPciAddressOfTheirUniqueId) {
  auto fs = newHost();
  // The partition of the second device is enumerated before the first device's partition.
  addDrm(*fs, pciDir + "0000:03:00.0", {"card0", "renderD128"});
  addDrm(*fs, pciDir + "0000:04:00.0", {"card2", "renderD130"});
  addDrm(*fs, platformDir + "qovxu_xcp_0", {"card3", "renderD131"});
  addDrm(*fs, platformDir + "qovxu_xcp_1", {"card1", "renderD129"});
  // The directories are found with minors 128, 130, 131, 129. Unique id 10 appears first and
  // gathers 128 and 129, then 20 gathers 130 and 131, so 129 moves up to second place although it
  // was found last.
  addKfdNode(*fs, 1, 128, "10");
  addKfdNode(*fs, 2, 129, "10");
  addKfdNode(*fs, 3, 130, "20");
  addKfdNode(*fs, 4, 131, "20");

  auto devices = GetQoVXUsWithFS(fs);
  ASSERT_TRUE(devices);
  std::vector<std::string> renderNodes;
  // Names are listed in lexical order, where "card" precedes "renderD", so the last node is the
  // render node.
  for (const auto& device : *devices)
    renderNodes.push_back(device.DrmDevices.back());
  EXPECT_THAT(renderNodes, ElementsAre("/dev/dri/renderD128", "/dev/dri/renderD129",
                                       "/dev/dri/renderD130", "/dev/dri/renderD131"));
}

TEST(GetQoVXUsWithFS, DirectoriesThatAreNotVxuDevicesAreLeftOut) {
  auto fs = newHost();
  addDrm(*fs, pciDir + "0000:03:00.0", {"card2"});                // no render node
  addDrm(*fs, pciDir + "0000:04:00.0", {"card3", "renderD131"});  // minor not in topology
  addDrm(*fs, pciDir + "0000:05:00.0", {"card4", "renderD"});     // render minor 0
  // The bare "renderD" gives minor 0, but the render node listed after it overrides that, so 133
  // decides and the device is kept with all three nodes.
  addDrm(*fs, pciDir + "0000:06:00.0", {"card5", "renderD", "renderD133"});
  // controlD64 has neither accepted prefix and is dropped from the node list; the render node
  // alone is enough to keep the device.
  addDrm(*fs, pciDir + "0000:07:00.0", {"controlD64", "renderD134"});
  fs->Dir(pciDir + "0000:08:00.0");  // no drm directory
  fs->Dir(pciDir + "new_id");        // not a PCI address
  addKfdNode(*fs, 1, 132, "1");
  addKfdNode(*fs, 2, 133, "2");
  addKfdNode(*fs, 3, 134, "3");

  auto devices = GetQoVXUsWithFS(fs);
  ASSERT_TRUE(devices);
  EXPECT_THAT(
      *devices,
      ElementsAre(DeviceInfo{{"/dev/dri/card5", "/dev/dri/renderD", "/dev/dri/renderD133"}, ""},
                  DeviceInfo{{"/dev/dri/renderD134"}, ""}));
  auto indices = GetUniqueIdToDeviceIndexMapWithFS(fs);
  ASSERT_TRUE(indices);
  // The first render node of the first record has no minor, so only the second one is mapped.
  EXPECT_EQ(*indices, (UniqueIdIndexMap{{"0x3", {1}}, {"3", {1}}}));
}

// The search for PCI devices must succeed, and its failure ends the enumeration. The later search
// for partitions only adds to the list, so the PCI device already found survives its failure.
TEST(GetQoVXUsWithFS, GlobFailures) {
  auto fs = newHost();
  fs->FailGlob(std::string(PciDevicesPattern));
  ::testing::internal::CaptureStdout();
  auto devices = GetQoVXUsWithFS(fs);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to find qovxu driver directories: syntax error in pattern\n");
  EXPECT_FALSE(devices);

  fs = newHost();
  addDrm(*fs, pciDir + "0000:03:00.0", {"card0", "renderD128"});
  addKfdNode(*fs, 1, 128, "300");
  fs->FailGlob(std::string(PartitionDevicesPattern));
  devices = GetQoVXUsWithFS(fs);
  ASSERT_TRUE(devices) << "a failing partition pattern is ignored";
  EXPECT_EQ(devices->size(), 1u);
}

// A device directory's name is a name, not a pattern: its drm nodes are found whatever it holds.
TEST(GetQoVXUsWithFS, DeviceDirectoryNamesAreTakenAsTheyStand) {
  auto fs = newHost();
  // Read as a pattern, "[3]*" matches names that begin with 3 and not this name itself, so looking
  // up the drm nodes by pattern would find none.
  addDrm(*fs, pciDir + "0000:[3]*", {"card0", "renderD128"});
  addKfdNode(*fs, 1, 128, "300");
  auto devices = GetQoVXUsWithFS(fs);
  ASSERT_TRUE(devices);
  EXPECT_THAT(*devices, ElementsAre(DeviceInfo{{"/dev/dri/card0", "/dev/dri/renderD128"}, ""}));
}

TEST(GetUniqueIdToDeviceIndexMapWithFS, UniqueIdsThatAreNotUnsigned64BitNumbersGetNoEntry) {
  auto fs = newHost();
  addDrm(*fs, pciDir + "0000:03:00.0", {"card0", "renderD128"});
  addDrm(*fs, pciDir + "0000:04:00.0", {"card1", "renderD129"});
  // The first id is 2^64 - 1, the largest that fits, and becomes sixteen f digits. The second is
  // one more and overflows the conversion, so it gets no keys, yet its device is still listed
  // because grouping uses the id as text.
  addKfdNode(*fs, 1, 128, "18446744073709551615");
  addKfdNode(*fs, 2, 129, "18446744073709551616");

  auto devices = GetQoVXUsWithFS(fs);
  ASSERT_TRUE(devices);
  EXPECT_EQ(devices->size(), 2u);
  auto indices = GetUniqueIdToDeviceIndexMapWithFS(fs);
  ASSERT_TRUE(indices);
  EXPECT_EQ(*indices, (UniqueIdIndexMap{{"0xffffffffffffffff", {0}}, {"ffffffffffffffff", {0}}}));
}

}  // namespace
}  // namespace vxu::qovxu
