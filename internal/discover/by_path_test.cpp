#include "internal/discover/by_path.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/discover/discover_fake_test.h"
#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::discover {
namespace {

class ByPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file locator only accepts links whose target exists, as on a real host.
    for (const char* node : {"card0", "card1", "renderD128"})
      tree.WriteFile(std::string("dev/dri/") + node);
    tree.Symlink("dev/dri/by-path/pci-0000:03:00.0-card", "../card0");
    tree.Symlink("dev/dri/by-path/pci-0000:03:00.0-render", "../renderD128");
    tree.Symlink("dev/dri/by-path/pci-0000:04:00.0-card", "../card1");
  }
  std::string link(const char* name) const {
    return tree.Path(std::string("dev/dri/by-path/") + name);
  }

  testsupport::TempTree tree;
  const std::string root = tree.Root();
  std::shared_ptr<logger::Recorder> logger = std::make_shared<logger::Recorder>();
  std::shared_ptr<FakeDiscover> devices = std::make_shared<FakeDiscover>();
};

TEST_F(ByPath, LinksOfSelectedNodesOnlyInOneHook) {
  devices->devices = std::vector<Device>{{"/dev/dri/card0", "/dev/dri/card0"},
                                         {"/dev/dri/renderD128", "/dev/dri/renderD128"}};
  const DrmDevicesByPath discoverer(logger, "/usr/bin/vxu-ctk", root, devices);
  const auto hooks = discoverer.Hooks();
  ASSERT_TRUE(hooks);
  ASSERT_EQ(hooks->size(), 1u);
  EXPECT_EQ(hooks->front().Args,
            (std::vector<std::string>{"vxu-ctk", "hook", "create-symlinks", "--link",
                                      "../card0::" + link("pci-0000:03:00.0-card"), "--link",
                                      "../renderD128::" + link("pci-0000:03:00.0-render")}));
}

// The devices of one host share one reading of the links: a link made after it is not seen, so
// the directory is not searched again for every device.
TEST_F(ByPath, DevicesSharingTheLinksReadThemOnce) {
  const auto links = std::make_shared<const ByPathLinks>(logger, root);
  const auto hookOf = [&](const char* node) {
    auto nodes = std::make_shared<FakeDiscover>();
    nodes->devices = std::vector<Device>{{node, node}};
    return DrmDevicesByPath(logger, "/usr/bin/vxu-ctk", root, nodes, links).Hooks().value();
  };
  EXPECT_EQ(hookOf("/dev/dri/card1").at(0).Args.back(),
            "../card1::" + link("pci-0000:04:00.0-card"));
  tree.Symlink("dev/dri/by-path/pci-0000:04:00.0-other", "../card1");
  EXPECT_EQ(hookOf("/dev/dri/card1").at(0).Args.size(), 5u);
  EXPECT_EQ(hookOf("/dev/dri/card0").at(0).Args.back(),
            "../card0::" + link("pci-0000:03:00.0-card"));
  EXPECT_EQ(links->Get().size(), 3u);
}

TEST_F(ByPath, NoMatchingOrNoDevicesGiveNoHook) {
  devices->devices = std::vector<Device>{{"/dev/dri/card7", "/dev/dri/card7"}};
  EXPECT_TRUE(DrmDevicesByPath(logger, "/usr/bin/vxu-ctk", root, devices).Hooks()->empty());
  devices->devices = std::vector<Device>{};
  EXPECT_TRUE(DrmDevicesByPath(logger, "/usr/bin/vxu-ctk", root, devices).Hooks()->empty());
}

TEST_F(ByPath, MissingLinksAreAWarningAndFailingDevicesAnError) {
  devices->devices = std::vector<Device>{{"/dev/dri/card0", "/dev/dri/card0"}};
  EXPECT_TRUE(DrmDevicesByPath(logger, "/h", tree.Path("absent"), devices).Hooks()->empty());
  EXPECT_EQ(logger->Messages(logger::Level::Warn).size(), 1u);

  devices->devices = Fail(Error("boom"));
  EXPECT_EQ(DrmDevicesByPath(logger, "/h", root, devices).Hooks().error().Text(),
            "failed to discover devices for by-path symlinks: boom");
}

}  // namespace
}  // namespace vxu::discover
