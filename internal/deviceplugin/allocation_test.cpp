/*
 * Checks allocation from request to answer against one small host list: what each strategy
 * produces, how replicas and partitions collapse, and the exact text of each refusal. The cases
 * call AllocateContainer, so they cover RequestedVxus and the CDI naming through it. A last test
 * takes strategy names through both directions of their table.
 */
#include "internal/deviceplugin/allocation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::deviceplugin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// VXU 0 and 1: the partitions of 0x12c; VXU 2: 0x12d, exclusive; VXU 3: 0x12e, unhealthy; and a
// device that has left the host. Shared devices have two replicas.
DeviceList hostList() {
  // With two replicas this advertises nine IDs: two each for the four shared VXUs and one for the
  // exclusive 0x12d. The refusal of ten IDs below depends on that count. The last VXU has no
  // index, as for a device no longer enumerated.
  return DeviceList(
      {Vxu{.id = "0x12c-0", .uniqueId = "0x12c", .index = 0, .healthy = true},
       Vxu{.id = "0x12c-1", .uniqueId = "0x12c", .index = 1, .healthy = true},
       Vxu{.id = "0x12d", .uniqueId = "0x12d", .index = 2, .exclusive = true, .healthy = true},
       Vxu{.id = "0x12e", .uniqueId = "0x12e", .index = 3, .healthy = false},
       Vxu{.id = "0x12f", .uniqueId = "0x12f", .healthy = false}},
      2);
}

TEST(AllocateContainer, EachStrategyNamesTheDevicesTheWayItsConsumerReadsThem) {
  // Requested in the opposite of index order, 2 before 0, so the expected "0,2" also shows the
  // sorting.
  const std::vector<std::string> ids{"0x12d", "0x12c-0::1"};
  struct Case {
    Strategy strategy;
    ContainerAllocation expected;
  };
  for (const auto& c : {
           Case{Strategy::Envvar, {.envs = {{"VXU_VISIBLE_DEVICES", "0,2"}}}},
           Case{Strategy::CdiAnnotations,
                {.annotations = {{"cdi.k8s.io/vxu-device-plugin",
                                  "qo.com/kpx=kpx-0x12c,qo.com/kpx=kpx-0x12d"}}}},
           Case{Strategy::CdiCri, {.cdiDevices = {"qo.com/kpx=kpx-0x12c", "qo.com/kpx=kpx-0x12d"}}},
       }) {
    // The temporary list lives until the end of this statement, which is enough because the
    // allocation keeps no pointers into it.
    auto allocation = AllocateContainer(hostList(), ids, {.strategy = c.strategy});
    ASSERT_TRUE(allocation) << allocation.error().Text();
    // Compares the whole struct, so a strategy that also filled another strategy's field would
    // fail.
    EXPECT_EQ(*allocation, c.expected) << StrategyName(c.strategy);
  }
}

TEST(AllocateContainer, ReplicasAndPartitionsOfOneDeviceAreGivenOnce) {
  // Three distinct IDs, two VXUs, one device: the indices come out as "0,1" because partitions
  // count separately there, while the CDI strategy gives a single name.
  const std::vector<std::string> ids{"0x12c-1::0", "0x12c-0::0", "0x12c-1::1"};
  auto envvar = AllocateContainer(hostList(), ids, {});
  ASSERT_TRUE(envvar);
  EXPECT_EQ(envvar->envs.at("VXU_VISIBLE_DEVICES"), "0,1");
  // CDI names whole devices: both partitions are one name.
  auto cdi =
      AllocateContainer(hostList(), ids, {.strategy = Strategy::CdiCri, .cdiKind = "x.io/k"});
  ASSERT_TRUE(cdi);
  EXPECT_THAT(cdi->cdiDevices, ElementsAre("x.io/k=kpx-0x12c"));
}

// Messages are compared in full, so quoting, list form and cutting are fixed too. The 65-character
// ID is shown as its first 63 characters and dots, and control characters appear escaped. Ten
// copies of "0x12d" fail on the count, before repetition is looked at.
TEST(AllocateContainer, RefusesWhatTheListDoesNotOfferNamingIt) {
  const std::string tooLong(64, 'a');
  struct Case {
    std::vector<std::string> ids;
    std::string message;
  };
  for (const auto& c : {
           Case{{}, "no device IDs in the request"},
           Case{{"0x12d", "nope", "0x12c-0::0"}, R"(unknown device IDs: ["nope"])"},
           Case{{"0x12c-0"}, R"(unknown device IDs: ["0x12c-0"])"},    // shared: replicas only
           Case{{"0x12d::0"}, R"(unknown device IDs: ["0x12d::0"])"},  // exclusive: no replicas
           Case{{"0x12e::0", "0x12f::1"}, R"(unhealthy device IDs: ["0x12e::0" "0x12f::1"])"},
           Case{{"0x12d", "0x12d"}, R"(device IDs requested more than once: ["0x12d"])"},
           Case{{tooLong + "b"},
                "device IDs longer than 63 characters: [\"" + tooLong.substr(0, 63) + "\"...]"},
           Case{{"a\n\x1b[31m"}, R"(unknown device IDs: ["a\n\x1b[31m"])"},
           Case{std::vector<std::string>(10, "0x12d"),
                "request for 10 devices, more than the 9 this plugin advertises"},
       }) {
    auto allocation = AllocateContainer(hostList(), c.ids, {});
    ASSERT_FALSE(allocation) << c.message;
    EXPECT_EQ(allocation.error().Text(), c.message);
  }
}

// Going from strategy to name and back catches an entry missing from the table, since "invalid"
// doesn't parse. The capitalised "Envvar" shows that case matters.
TEST(ParseStrategy, NamesAndTheError) {
  for (const auto strategy : {Strategy::Envvar, Strategy::CdiAnnotations, Strategy::CdiCri})
    EXPECT_EQ(ParseStrategy(StrategyName(strategy)).value(), strategy);
  auto wrong = ParseStrategy("Envvar");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().Text(), HasSubstr(R"(unknown allocation strategy "Envvar")"));
}

}  // namespace
}  // namespace vxu::deviceplugin
