#include "internal/discover/kpx.h"

#include <gtest/gtest.h>

#include "internal/logger/recorder.h"

namespace vxu::discover {
namespace {

using Env = Environment;

std::vector<Hook> hooksOf(const Env* env) {
  auto logger = std::make_shared<logger::Recorder>();
  const auto driver = lookup::root::New({lookup::root::WithLogger(logger)});
  const auto common = NewCommonKPXDiscoverer(logger, "/usr/bin/vxu-ctk", *driver, true, env, "c1");
  EXPECT_TRUE(common);
  return common ? common.value()->Hooks().value() : std::vector<Hook>{};
}

bool hasReleaseHook(const std::vector<Hook>& hooks) {
  const Hook release{"poststop", "/usr/bin/vxu-ctk", {"vxu-ctk", "vxu-tracker", "release", "c1"}};
  return std::find(hooks.begin(), hooks.end(), release) != hooks.end();
}

TEST(CommonKPXDiscoverer, ReleaseHookOnlyWhenVisibleDevicesAreRequested) {
  const Env withDevices{{"VXU_VISIBLE_DEVICES", "0"}};
  const Env emptyDevices{{"VXU_VISIBLE_DEVICES", ""}};
  const Env otherVariable{{"ZMR_VISIBLE_DEVICES", "0"}};
  EXPECT_TRUE(hasReleaseHook(hooksOf(&withDevices)));
  EXPECT_FALSE(hasReleaseHook(hooksOf(&emptyDevices)));
  EXPECT_FALSE(hasReleaseHook(hooksOf(&otherVariable)));
  EXPECT_FALSE(hasReleaseHook(hooksOf(nullptr)));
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
