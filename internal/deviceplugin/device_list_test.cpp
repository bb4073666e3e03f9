/*
 * Checks how IDs are built and found again: the form of a VXU's ID, its expansion into replicas,
 * and the bounds of the replicas setting.
 */
#include "internal/deviceplugin/device_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::deviceplugin {
namespace {

using ::testing::ElementsAre;

// A single partition adds no suffix, so {0, 1} gives the bare unique id. The longest ID checked is
// 18 characters of unique id, 3 of "-63" and 4 of "::63", 25 in all and well within 63.
TEST(VxuId, UniqueIdForAWholeDevicePartitionNumberForAPartition) {
  struct Case {
    int partition, partitions;
    std::string id;
  };
  for (const auto& c : {Case{0, 1, "0x12c"}, Case{0, 2, "0x12c-0"}, Case{3, 4, "0x12c-3"}}) {
    EXPECT_EQ(VxuId("0x12c", c.partition, c.partitions), c.id);
  }
  // The longest unique id with the longest replica suffix stays within the kubelet's bound.
  EXPECT_LE(VxuId("0xffffffffffffffff", 63, 64).size() + std::string("::63").size(),
            MaxDeviceIdLength);
}

std::vector<std::string> ids(const DeviceList& list) {
  std::vector<std::string> out;
  for (const auto& device : list.Advertised())
    out.push_back(device.id);
  return out;
}

// The exclusive VXU takes position 0 and the replicas of the shared one positions 1 to 3. "0xb::2"
// must lead back to VXU 1 and carry its health and NUMA node. The plain "0xb" is not found,
// because a VXU with several replicas is offered only through them.
TEST(DeviceList, ExclusiveOnceSharedAsReplicas) {
  const DeviceList list({Vxu{.id = "0xa", .index = 0, .exclusive = true, .healthy = true},
                         Vxu{.id = "0xb", .index = 1, .numaNode = 1, .healthy = false}},
                        3);
  EXPECT_THAT(ids(list), ElementsAre("0xa", "0xb::0", "0xb::1", "0xb::2"));
  const auto* replica = list.Find("0xb::2");
  ASSERT_NE(replica, nullptr);
  EXPECT_EQ(replica->vxu, 1u);
  EXPECT_EQ(replica->replica, 2);
  EXPECT_FALSE(replica->healthy);
  EXPECT_EQ(replica->numaNode, 1);
  EXPECT_EQ(list.Find("0xb"), nullptr);
  EXPECT_EQ(list.Find("0xb::3"), nullptr);
}

// Neither VXU is exclusive here; the plain IDs come from the replica count of 1 alone.
TEST(DeviceList, OneReplicaIsThePlainId) {
  const DeviceList list({Vxu{.id = "0xa", .index = 0}, Vxu{.id = "0xb", .index = 1}}, 1);
  EXPECT_THAT(ids(list), ElementsAre("0xa", "0xb"));
}

// Both ends are accepted and their outer neighbours refused. 1 << 40 has only zeros in its low 32
// bits, so it shows that the value is checked at full width.
TEST(CheckReplicas, Bounds) {
  EXPECT_EQ(CheckReplicas(1).value(), 1);
  EXPECT_EQ(CheckReplicas(MaxReplicas).value(), MaxReplicas);
  for (const std::int64_t wrong :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{MaxReplicas + 1}, std::int64_t{1} << 40}) {
    auto checked = CheckReplicas(wrong);
    ASSERT_FALSE(checked) << wrong;
    EXPECT_THAT(checked.error().Text(), ::testing::HasSubstr("replicas must be from 1 to 64"));
  }
}

}  // namespace
}  // namespace vxu::deviceplugin
