/*
 * Checks which IDs are picked, and in which order, from small hand-made lists. One helper builds
 * five VXUs on two NUMA nodes, the other makes the call and fails the test on an error; the
 * refusals call the function directly to look at the message. Exact order is compared where it
 * shows which pass chose an ID.
 */
#include "internal/deviceplugin/preference.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::deviceplugin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// VXUs 0-3: "a" and "b" on NUMA node 1, "c" and "d" on node 0; "e" unhealthy on node 0.
DeviceList numaList(int replicas = 1) {
  std::vector<Vxu> vxus;
  int index = 0;
  for (const auto& [id, node] : {std::pair{"a", 1}, {"b", 1}, {"c", 0}, {"d", 0}}) {
    vxus.push_back(Vxu{.id = id, .index = index++, .numaNode = node, .healthy = true});
  }
  vxus.push_back(Vxu{.id = "e", .index = index, .numaNode = 0, .healthy = false});
  return DeviceList(std::move(vxus), replicas);
}

std::vector<std::string> prefer(const DeviceList& list, std::vector<std::string> available,
                                std::vector<std::string> must, int size) {
  auto preferred = PreferredAllocation(list, available, must, size);
  EXPECT_TRUE(preferred) << preferred.error().Text();
  return preferred.value_or(std::vector<std::string>{});
}

TEST(PreferredAllocation, OneNumaNodeThenLowestIndices) {
  const auto list = numaList();
  // Given out of index order, to show that the choice does not follow the order of the available
  // IDs.
  const std::vector<std::string> all{"d", "e", "c", "b", "a"};
  EXPECT_THAT(prefer(list, all, {}, 1), ElementsAre("a"));
  EXPECT_THAT(prefer(list, all, {}, 2), ElementsAre("a", "b"));
  // Node 1 has only "b" left, node 0 has both: one node wins over lower indices.
  EXPECT_THAT(prefer(list, {"d", "c", "b"}, {}, 2), ElementsAre("c", "d"));
  // No node can hold three: the rest comes from the other node, unhealthy "e" last of all.
  EXPECT_THAT(prefer(list, all, {}, 3), ElementsAre("a", "b", "c"));
  // Both nodes have two usable devices, and the tie goes to node 1 through the index 0 of "a"; "e"
  // is no candidate and comes from the final fill.
  EXPECT_THAT(prefer(list, all, {}, 5), ElementsAre("a", "b", "c", "d", "e"));
}

TEST(PreferredAllocation, MustIncludeIsKeptAndChoosesTheNode) {
  const auto list = numaList();
  // Without "d" as must-include, "a" and "b" would win; "d" moves the choice to node 0.
  EXPECT_THAT(prefer(list, {"a", "b", "c", "d"}, {"d"}, 2), ElementsAre("d", "c"));
  // Kept even when the plugin does not know it.
  EXPECT_THAT(prefer(list, {"a", "b", "zz"}, {"zz"}, 2), ElementsAre("zz", "a"));
  EXPECT_THAT(prefer(list, {"a", "b"}, {"b", "a"}, 2), UnorderedElementsAre("a", "b"));
}

TEST(PreferredAllocation, DistinctVxusBeforeASecondReplica) {
  const auto list = numaList(2);
  EXPECT_THAT(prefer(list, {"a::0", "a::1", "b::0", "b::1"}, {}, 2), ElementsAre("a::0", "b::0"));
  // "a::1" already takes VXU "a", so "a::0" is passed over for "b::0".
  EXPECT_THAT(prefer(list, {"a::0", "a::1", "b::0", "b::1"}, {"a::1"}, 2),
              ElementsAre("a::1", "b::0"));
  // Two VXUs cannot give three distinct ones, so "a::1" comes in the pass that allows repeats.
  EXPECT_THAT(prefer(list, {"a::0", "a::1", "b::0"}, {}, 3), ElementsAre("a::0", "b::0", "a::1"));
}

TEST(PreferredAllocation, RefusesImpossibleRequests) {
  // Five VXUs with one replica set the limit of 5 that the six IDs of the last case exceed;
  // repeated IDs count.
  const auto list = numaList();
  struct Case {
    std::vector<std::string> available, must;
    std::int64_t size;
    std::string message;
  };
  for (const auto& c : {
           Case{{"a"}, {}, 0, "allocation size 0 is not from 1 to the 1 available IDs"},
           Case{{"a"}, {}, -1, "allocation size -1"},
           Case{{"a"}, {}, 2, "allocation size 2"},
           Case{{"a", "b"}, {"a", "b"}, 1, "2 must-include IDs for an allocation of 1"},
           Case{{std::string(64, 'x')}, {}, 1, "available ID longer than 63 characters"},
           Case{std::vector<std::string>(6, "a"), {}, 1, "6 available IDs, more than the 5"},
       }) {
    auto preferred = PreferredAllocation(list, c.available, c.must, c.size);
    // Ends the test on an unexpected success, as there is then no error to read below.
    ASSERT_FALSE(preferred) << c.message;
    EXPECT_THAT(preferred.error().Text(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace vxu::deviceplugin
