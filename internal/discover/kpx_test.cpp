#include "internal/discover/kpx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "internal/logger/recorder.h"

namespace vxu::discover {
namespace {

std::vector<Hook> hooksOf(const std::optional<std::string>& releaseContainerID) {
  auto logger = std::make_shared<logger::Recorder>();
  const auto driver = lookup::root::New({.logger = logger});
  const auto common =
      NewCommonKPXDiscoverer(logger, "/usr/bin/vxu-ctk", *driver, true, releaseContainerID);
  EXPECT_TRUE(common);
  return common ? common.value()->Hooks().value() : std::vector<Hook>{};
}

std::vector<Hook> poststopHooks(const std::vector<Hook>& hooks) {
  std::vector<Hook> poststop;
  std::ranges::copy_if(hooks, std::back_inserter(poststop),
                       [](const Hook& hook) { return hook.Lifecycle == "poststop"; });
  return poststop;
}

TEST(CommonKPXDiscoverer, ReleaseHookOnlyForAContainerWithReservations) {
  const Hook release{"poststop", "/usr/bin/vxu-ctk", {"vxu-ctk", "vxu-tracker", "release", "c1"}};
  EXPECT_EQ(poststopHooks(hooksOf("c1")), std::vector<Hook>{release});
  EXPECT_TRUE(poststopHooks(hooksOf(std::nullopt)).empty());
}

TEST(DRMNodesDiscoverer, BusWithoutDrmDirectorySelectsNothing) {
  auto logger = std::make_shared<logger::Recorder>();
  const auto nodes = NewDRMNodesDiscoverer(logger, {"ffff:ff:1f.7"}, "/");
  ASSERT_TRUE(nodes);
  EXPECT_TRUE(nodes.value()->Devices()->empty());
  EXPECT_EQ(logger->Messages(logger::Level::Info).front(),
            "selected drm nodes from bus ffff:ff:1f.7: []");
}

}  // namespace
}  // namespace vxu::discover
