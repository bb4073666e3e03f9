/*
 * Tests the shared search through a table of prepared answers, and the device and PCI variants
 * against real files in a temporary tree. The table's call counter tells a remembered result from
 * a new search, and recorded log messages show why a candidate was left out. Tests that use the
 * tree fixture are skipped without root rights.
 */
#include "internal/discover/mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::discover {
namespace {

using Mounts = std::vector<Mount>;
// The order matters, since mounts are compared with their options as lists.
const std::vector<std::string> readOnly{"ro", "nosuid", "nodev", "bind"};

// Answers each pattern from a table and counts the questions.
struct TableLocator : lookup::Locator {
  std::map<std::string, Result<std::vector<std::string>>> answers;
  // Mutable because Locate is const.
  mutable int calls = 0;
  Result<std::vector<std::string>> Locate(const std::string& pattern) const override {
    ++calls;
    const auto found = answers.find(pattern);
    // A pattern missing from the table gives an empty success, so "not found" and "failed" can be
    // tested apart.
    return found == answers.end() ? std::vector<std::string>{} : found->second;
  }
};

TEST(Mounts, SelectsEachHostPathOnceRelativeToRoot) {
  auto locator = std::make_shared<TableLocator>();
  locator->answers["tarvex"] = std::vector<std::string>{"/run/drv/opt/tarvex"};
  // Overlaps with the answer above, so one host path is found through two candidates.
  locator->answers["t*"] = std::vector<std::string>{"/run/drv/opt/tarvex", "/run/drv/tmp"};
  locator->answers["broken"] = Fail(Error("not found"));
  auto logger = std::make_shared<logger::Recorder>();

  // The root's final slash is deliberate input: container paths below must still begin with a
  // slash.
  const auto discoverer =
      NewMounts(logger, locator, "/run/drv/", {"tarvex", "t*", "broken", "gone"});
  const auto found = discoverer->Mounts();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (Mounts{{"/run/drv/opt/tarvex", "/opt/tarvex", readOnly},
                            {"/run/drv/tmp", "/tmp", readOnly}}));
  // A failed lookup and an empty one have different texts, and neither makes the query fail.
  const auto warnings = logger->Messages(logger::Level::Warn);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Could not locate broken: not found", "Missing gone"}));
  const auto debug = logger->Messages(logger::Level::Debug);
  EXPECT_NE(std::find(debug.begin(), debug.end(), "Skipping duplicate mount /run/drv/opt/tarvex"),
            debug.end());

  // Taken after the first query, so the comparison does not depend on how many lookups that one
  // made.
  const int asked = locator->calls;
  EXPECT_EQ(discoverer->Mounts()->size(), 2u);
  EXPECT_EQ(locator->calls, asked) << "a non-empty result is remembered";
}

TEST(Mounts, RootSlashKeepsPathsAndEmptyResultIsNotRemembered) {
  auto locator = std::make_shared<TableLocator>();
  // The empty root becomes "/", for which paths are kept whole.
  const auto discoverer = NewMounts(std::make_shared<logger::Recorder>(), locator, "", {"x"});
  EXPECT_TRUE(discoverer->Mounts()->empty());
  // Changed between two queries on the same discoverer: the new path shows up only because the
  // earlier empty result was not stored.
  locator->answers["x"] = std::vector<std::string>{"/opt/x"};
  EXPECT_EQ(*discoverer->Mounts(), (Mounts{{"/opt/x", "/opt/x", readOnly}}));
}

TEST(Mounts, NoLookupIsAnError) {
  const LocatedMounts discoverer(std::make_shared<logger::Recorder>(), nullptr, "/", {"x"});
  EXPECT_EQ(discoverer.Mounts().error().Text(), "no lookup defined");
}

class DeviceTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (::geteuid() != 0)
      GTEST_SKIP() << "making device nodes needs root";
    tree.MakeDir("dev/dri");
    for (const char* node : {"dev/kfd", "dev/dri/card1"}) {
      ASSERT_EQ(::mknod(tree.Path(node).c_str(), S_IFCHR | 0666, ::makedev(226, 1)), 0);
    }
    tree.Symlink("dev/dri/card9", "card1");  // a link is not a device node
  }
  testsupport::TempTree tree;
  // Declared after the tree, because members are initialized in order and this one reads it.
  const std::string root = tree.Root();
};

TEST_F(DeviceTree, CharDevicesUnderADriverRootKeepContainerPaths) {
  auto logger = std::make_shared<logger::Recorder>();
  // The tree has no "/dev/mkfd"; its absence must not fail the query or add an entry. card9
  // matches the card pattern but is a link, so it is left out as well.
  const auto devices =
      NewCharDeviceDiscoverer(logger, root, {"/dev/kfd", "/dev/dri/card*", "/dev/mkfd"});
  const auto found = devices->Devices();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<Device>{{tree.Path("dev/kfd"), "/dev/kfd"},
                                         {tree.Path("dev/dri/card1"), "/dev/dri/card1"}}));
  // A device discoverer shares the search with mounts but must not report its nodes as mounts too.
  EXPECT_TRUE(devices->Mounts()->empty());
}

TEST_F(DeviceTree, PciMountsFollowTheBusLinkOneStep) {
  const std::string sysDevice = tree.MakeDir("sys/devices/pci0000:00/0000:03:00.0");
  // The relative target starts from "bus", so one step up leads to the tree's root and then to
  // sysDevice.
  tree.Symlink("bus/0000:03:00.0", "../sys/devices/pci0000:00/0000:03:00.0");
  tree.MakeDir("bus/0000:04:00.0");  // not a link: skipped
  auto locator = std::make_shared<TableLocator>();
  locator->answers["0000:03:00.0"] = std::vector<std::string>{tree.Path("bus/0000:03:00.0")};
  locator->answers["0000:04:00.0"] = std::vector<std::string>{tree.Path("bus/0000:04:00.0")};
  auto logger = std::make_shared<logger::Recorder>();

  // Built directly so that the table can stand in for the real /sys/bus/pci/devices.
  const PciMounts discoverer(logger, locator, "/", {"0000:03:00.0", "0000:04:00.0"});
  const auto found = discoverer.Mounts();
  ASSERT_TRUE(found);
  // With root "/" the container path equals the host path, and both name the link's target rather
  // than the link.
  EXPECT_EQ(*found, (Mounts{{sysDevice, sysDevice, {"rbind", "rprivate"}}}));
  EXPECT_EQ(logger->Messages(logger::Level::Warn),
            std::vector<std::string>{"Failed to evaluate symlink " + tree.Path("bus/0000:04:00.0") +
                                     "; ignoring"});
}

}  // namespace
}  // namespace vxu::discover
