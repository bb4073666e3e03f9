#include "internal/discover/by_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "internal/discover/testing_discover.h"
#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::discover {
namespace {

using testing::FakeDiscover;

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
  EXPECT_EQ(links->To({"card0", "card1", "renderD128"}).size(), 3u);
}

TEST_F(ByPath, NoMatchingOrNoDevicesGiveNoHook) {
  devices->devices = std::vector<Device>{{"/dev/dri/card7", "/dev/dri/card7"}};
  EXPECT_TRUE(DrmDevicesByPath(logger, "/usr/bin/vxu-ctk", root, devices).Hooks()->empty());
  devices->devices = std::vector<Device>{};
  EXPECT_TRUE(DrmDevicesByPath(logger, "/usr/bin/vxu-ctk", root, devices).Hooks()->empty());
}

// A log at info level, whose by-path links are checked only as devices ask for them.
class InfoRecorder : public logger::Recorder {
 public:
  bool Enabled(logger::Level level) const override { return level <= logger::Level::Info; }
};

// Whether links are checked up front (a log keeping debug lines, which the file locator writes for
// each) or as asked for, the same links are given and the same warnings written.
TEST_F(ByPath, UnreadableAndUnusableLinksAreWarnedAboutAsTheLocatorWould) {
  tree.WriteFile("dev/dri/by-path/pci-0000:05:00.0-card");            // a file, not a link
  tree.Symlink("dev/dri/by-path/pci-0000:06:00.0-card", "../card9");  // dangling
  tree.MakeDir("dev/dri/by-path/pci-0000:07:00.0-card");
  tree.Symlink("dev/dri/by-path/pci-0000:08:00.0-card", "..");  // to a directory
  devices->devices = std::vector<Device>{{"/dev/dri/card1", "/dev/dri/card1"},
                                         {"/dev/dri/card9", "/dev/dri/card9"}};
  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "debug" : "info");
    const std::shared_ptr<logger::Recorder> log =
        debug ? std::make_shared<logger::Recorder>() : std::make_shared<InfoRecorder>();
    const auto hooks = DrmDevicesByPath(log, "/usr/bin/vxu-ctk", root, devices).Hooks();
    ASSERT_TRUE(hooks);
    EXPECT_EQ(hooks->at(0).Args.back(), "../card1::" + link("pci-0000:04:00.0-card"));
    EXPECT_EQ(hooks->at(0).Args.size(), 5u);
    EXPECT_EQ(log->Messages(logger::Level::Warn),
              std::vector<std::string>{"Failed to evaluate symlink " +
                                       link("pci-0000:05:00.0-card") + "; ignoring"});
  }
}

// Links that are all dangling or directories are as good as none: locating them failed.
TEST_F(ByPath, NoUsableLinkIsAFailureToLocateThem) {
  for (const char* name :
       {"pci-0000:03:00.0-card", "pci-0000:03:00.0-render", "pci-0000:04:00.0-card"})
    std::filesystem::remove(link(name));
  tree.Symlink("dev/dri/by-path/pci-0000:06:00.0-card", "../card9");
  tree.MakeDir("dev/dri/by-path/pci-0000:07:00.0-card");
  devices->devices = std::vector<Device>{{"/dev/dri/card0", "/dev/dri/card0"}};
  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "debug" : "info");
    const std::shared_ptr<logger::Recorder> log =
        debug ? std::make_shared<logger::Recorder>() : std::make_shared<InfoRecorder>();
    EXPECT_TRUE(DrmDevicesByPath(log, "/h", root, devices).Hooks()->empty());
    EXPECT_EQ(log->Messages(logger::Level::Warn),
              std::vector<std::string>{"Failed to locate by-path links: pattern "
                                       "/dev/dri/by-path/pci-*-* not found; ignoring"});
  }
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
