#include "internal/discover/filter.h"

#include <gtest/gtest.h>

#include "internal/discover/testing_discover.h"
#include "internal/logger/recorder.h"

namespace vxu::discover {
namespace {

using testing::FakeDiscover;

TEST(Filtered, KeepsSelectedContainerPathsAndLogsTheRest) {
  auto inner = std::make_shared<FakeDiscover>();
  // The third device carries the selected path only as its host path. It is skipped all the same,
  // which shows that the container path alone decides.
  inner->devices = std::vector<Device>{{"/host/dev/dri/card0", "/dev/dri/card0"},
                                       {"/host/dev/dri/card1", "/dev/dri/card1"},
                                       {"/dev/dri/card1", "/dev/dri/renderD128"}};
  auto logger = std::make_shared<logger::Recorder>();
  const auto devices =
      NewFiltered(logger, inner, SelectDeviceByPath({"/dev/dri/card1"}))->Devices();
  ASSERT_TRUE(devices);
  EXPECT_EQ(*devices, (std::vector<Device>{{"/host/dev/dri/card1", "/dev/dri/card1"}}));
  EXPECT_EQ(logger->Messages(logger::Level::Info),
            (std::vector<std::string>{"Skipping device {/host/dev/dri/card0 /dev/dri/card0}",
                                      "Skipping device {/dev/dri/card1 /dev/dri/renderD128}"}));
}

TEST(Filtered, WithoutFilterOrOnErrorPassesInnerThrough) {
  auto inner = std::make_shared<FakeDiscover>();
  inner->devices = std::vector<Device>{{"/a", "/a"}};
  auto logger = std::make_shared<logger::Recorder>();
  EXPECT_EQ(NewFiltered(logger, inner, std::nullopt)->Devices()->size(), 1u);
  inner->devices = Fail(Error("inner failed"));
  // An empty selection would drop every device of a successful result, but the inner error comes
  // back before the filter is used.
  EXPECT_EQ(NewFiltered(logger, inner, SelectDeviceByPath({}))->Devices().error().Text(),
            "inner failed");
}

}  // namespace
}  // namespace vxu::discover
