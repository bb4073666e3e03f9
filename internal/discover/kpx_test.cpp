#include "internal/discover/kpx.h"

#include <gtest/gtest.h>

#include "internal/logger/recorder.h"

namespace vxu::discover {
namespace {

using Env = std::map<std::string, std::string>;

std::vector<Hook> hooksOf(const std::optional<Env>& env) {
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
  EXPECT_TRUE(hasReleaseHook(hooksOf(Env{{"VXU_VISIBLE_DEVICES", "0"}})));
  EXPECT_FALSE(hasReleaseHook(hooksOf(Env{{"VXU_VISIBLE_DEVICES", ""}})));
  EXPECT_FALSE(hasReleaseHook(hooksOf(Env{{"ZMR_VISIBLE_DEVICES", "0"}})));
  EXPECT_FALSE(hasReleaseHook(hooksOf(std::nullopt)));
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
